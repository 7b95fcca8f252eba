/*
 * Pins a journal event to a plot by two corner positions and derives everything else from them at
 * the moment of use. The constructor fixes the corners in time and in axis-rect height; spanRect
 * turns them into pixels, and stripRect cuts the top off that. Drawing and hit testing both go
 * through these two, so what is painted and what the mouse finds follow the same zoom and the same
 * minimum width.
 */
#include "journalwindow/event_mark.h"

#include <QFontMetricsF>

#include <algorithm>

namespace journalwindow {

EventMark::EventMark(QCustomPlot* plot, QCPAxisRect* rect, const journal::Event& event,
                     std::int64_t endMs, int row, bool band, bool label)
    : QCPAbstractItem(plot), start(createPosition(QStringLiteral("start"))),
      end(createPosition(QStringLiteral("end"))), event_(event), endMs_(endMs), row_(row),
      band_(band), label_(label) {
    setClipAxisRect(rect);
    setSelectable(false);
    // Time is a plot coordinate, so the mark moves with zoom and drag; height is a ratio of the
    // axis rect, 0 at the top and 1 at the bottom, so scrolling the left axis leaves it in place.
    for (QCPItemPosition* p : {start, end}) {
        p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        p->setAxisRect(rect);
        p->setTypeX(QCPItemPosition::ptPlotCoords);
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    start->setCoords(static_cast<double>(event.startMs) / 1000.0, 0.0);
    // The axis counts seconds, the event milliseconds. An end before the start collapses onto it,
    // and spanRect then widens the mark.
    end->setCoords(static_cast<double>(std::max(endMs, event.startMs)) / 1000.0, 1.0);
}

// Apart from one another and from the heat map's black-red-yellow.
QColor EventMark::KindColour(journal::EventKind kind) {
    switch (kind) {
    case journal::EventKind::SwarmPreparation:
        return QColor(0xff, 0x7f, 0x0e);
    case journal::EventKind::Queenless:
        return QColor(0xe3, 0x77, 0xc2);
    case journal::EventKind::Toot:
        return QColor(0x17, 0xbe, 0xcf);
    case journal::EventKind::Quack:
        return QColor(0x2c, 0xa0, 0x2c);
    case journal::EventKind::Silence:
        return QColor(0x7f, 0x7f, 0x7f);
    case journal::EventKind::Disturbance:
        break;
    }
    return QColor(0x1f, 0x77, 0xb4);
}

QRectF EventMark::spanRect() const {
    const QPointF a = start->pixelPosition(), b = end->pixelPosition();
    double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    // Widened evenly about the middle: edges at 100 and 102 px become 98 and 104.
    if (right - left < kMinWidthPx) {
        const double centre = (left + right) / 2.0;
        left = centre - kMinWidthPx / 2.0;
        right = centre + kMinWidthPx / 2.0;
    }
    return QRectF(QPointF(left, std::min(a.y(), b.y())), QPointF(right, std::max(a.y(), b.y())));
}

QRectF EventMark::stripRect() const {
    const QRectF span = spanRect();
    return QRectF(span.left(), span.top(), span.width(), std::min(kStripPx, span.height()));
}

// Only where the mark is drawn: a span cut off by the axis rect is not hit beside it.
bool EventMark::hits(const QPointF& at) const {
    return visible() && clipRect().contains(at.toPoint()) && stripRect().contains(at);
}

double EventMark::selectTest(const QPointF& pos, bool onlySelectable, QVariant*) const {
    // The constructor makes the item unselectable, so a search limited to selectable items passes
    // it by.
    if (onlySelectable && !selectable()) return -1.0;
    // QCustomPlot reads the result as a distance in pixels, negative meaning no hit.
    return hits(pos) ? 0.0 : -1.0;
}

void EventMark::draw(QCPPainter* painter) {
    const QRectF span = spanRect();
    if (!span.intersects(QRectF(clipRect()))) return;
    const QColor colour = KindColour(event_.kind);
    if (band_) {
        QColor light = colour;
        light.setAlpha(40);
        painter->fillRect(span, light);
    }
    painter->setPen(QPen(colour, 1.0, Qt::DashLine));
    painter->drawLine(QLineF(span.topLeft(), span.bottomLeft()));
    painter->drawLine(QLineF(span.topRight(), span.bottomRight()));
    // Opaque: the kind's colour reads the same over any level.
    const QColor strong = colour;
    const QRectF strip = stripRect();
    if (label_) {
        // The name may run past a short event's strip, on the strip's colour.
        const QString name = QString::fromLatin1(journal::EventKindName(event_.kind));
        QFont type = mParentPlot->font();
        // A font sized in pixels reports -1 points; the floor of 6 covers that too.
        type.setPointSizeF(std::max(6.0, type.pointSizeF() - 1.0));
        painter->setFont(type);
        const double width = QFontMetricsF(type).horizontalAdvance(name) + 6.0;
        // An event that began left of the view has its name at the visible edge instead of cut
        // off.
        const QRectF text(std::max(strip.left(), static_cast<double>(clipRect().left())),
                          strip.top(), width, strip.height());
        painter->fillRect(strip, strong);
        painter->fillRect(text, strong);
        painter->setPen(Qt::black);
        painter->drawText(text.adjusted(3.0, 0.0, 0.0, 0.0), Qt::AlignLeft | Qt::AlignVCenter,
                          name);
    } else {
        painter->fillRect(strip, strong);
    }
}

} // namespace journalwindow
