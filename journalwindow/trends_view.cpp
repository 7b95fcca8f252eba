// The trends: band levels and the strongest maximum of each colony over
// time, and the cursor on the nearest point.
#include "journalwindow/journal_window.h"

#include <QLabel>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "journalwindow/event_mark.h"
#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

namespace {

// At most this many points per pixel column before a series is thinned.
constexpr std::size_t kPointsPerColumn = 4;

} // namespace

void JournalWindow::drawTrends(bool keepValueRange) {
    const QCPRange valueRanges[] = {trends_->yAxis->range(), trends_->yAxis2->range()};
    trends_->clearGraphs();
    trends_->clearItems();
    // A series with more entries than the plot can show point by point keeps,
    // of the time shown, each pixel column's lowest and highest value (a year
    // of ten colonies: 4 000 points a series, not 35 000); once a zoom or a
    // move rests the series are drawn again for what is shown.
    const QCPRange shown = trends_->xAxis->range();
    trendsDrawnFor_ = shown;
    const auto toMs = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000.0)); };
    const std::int64_t shownFrom = toMs(shown.lower), shownTo = toMs(shown.upper);
    const auto columns = static_cast<std::size_t>(heatColumns());
    trendsThinned_ = false;
    std::size_t colour = 0;
    // One colony: a colour for each series. Several: a colour for each
    // colony and a line for each band, so the legend names each once.
    const bool several = data_.size() > 1;
    const Qt::PenStyle lines[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                  Qt::DashDotDotLine};
    auto bandPen = [&](std::size_t colony, std::size_t band) {
        if (!several) return QPen(Colour(colour++), 1.0);
        return QPen(Colour(colony), 1.0, lines[band % (sizeof lines / sizeof lines[0])]);
    };
    auto keyOnly = [&](const QString& name, const QPen& pen, bool dots) {
        QCPGraph* g = trends_->addGraph(trends_->xAxis, trends_->yAxis);
        g->setName(name);
        g->setPen(pen);
        if (dots) {
            g->setLineStyle(QCPGraph::lsNone);
            g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen.color(), 3));
        }
    };
    if (several) {
        for (std::size_t c = 0; c < data_.size(); ++c)
            keyOnly(tr("včelstvo %1").arg(QString::fromStdString(data_[c].colony)),
                    QPen(Colour(c), 2.0), false);
        for (std::size_t b = 0; b < shownBands_.size(); ++b)
            keyOnly(tr("%1–%2 Hz").arg(shownBands_[b].lowHz).arg(shownBands_[b].highHz),
                    QPen(Qt::black, 1.0, lines[b % (sizeof lines / sizeof lines[0])]), false);
        keyOnly(tr("nejsilnější maximum"), QPen(Qt::black), true);
    }
    for (std::size_t c = 0; c < data_.size(); ++c) {
        const auto& d = data_[c];
        std::vector<const EntryLevels*> ptrs;
        for (const auto& e : d.entries)
            ptrs.push_back(&e);
        const std::int64_t spacing = TypicalSpacingMs(ptrs);
        const std::int64_t hold = spacing + spacing / 2;
        const QString prefix =
            several ? QString::fromStdString(d.colony) + QStringLiteral(": ") : QString();
        const auto& entries = d.entries;
        const bool thin = entries.size() > kPointsPerColumn * columns && shownTo > shownFrom;
        // The entries shown, and one beyond each end so the lines run to the edges.
        std::size_t first = 0, last = entries.size();
        if (thin) {
            trendsThinned_ = true;
            const auto at = [&](std::int64_t t) {
                return static_cast<std::size_t>(
                    std::lower_bound(
                        entries.begin(), entries.end(), t,
                        [](const EntryLevels& e, std::int64_t x) { return e.timeMs < x; }) -
                    entries.begin());
            };
            first = at(shownFrom);
            first = first > 0 ? first - 1 : 0;
            last = std::min(at(shownTo + 1) + 1, entries.size());
        }
        const std::int64_t columnMs =
            std::max<std::int64_t>((shownTo - shownFrom) / static_cast<std::int64_t>(columns), 1);
        auto series = [&](auto valueOf, QCPAxis* axis, const QString& name, QPen pen, bool dots) {
            // Made as the graph holds them: no copy of a year's points on the way.
            QVector<QCPGraphData> points;
            points.reserve(static_cast<qsizetype>(thin ? 2 * columns + 64 : entries.size() + 16));
            // Thinned: the lowest and highest of the column under way, in time order.
            std::size_t low = 0, high = 0;
            double lowValue = 0.0, highValue = 0.0;
            bool any = false;
            std::int64_t column = std::numeric_limits<std::int64_t>::min();
            const auto flush = [&] {
                if (!any) return;
                const bool lowFirst = low <= high;
                points.append(QCPGraphData(Seconds(entries[lowFirst ? low : high].timeMs),
                                           lowFirst ? lowValue : highValue));
                if (high != low)
                    points.append(QCPGraphData(Seconds(entries[lowFirst ? high : low].timeMs),
                                               lowFirst ? highValue : lowValue));
                any = false;
            };
            for (std::size_t i = first; i < last; ++i) {
                const auto& e = entries[i];
                // A gap in the journal breaks the line.
                const bool gap =
                    i > first && spacing > 0 && e.timeMs - entries[i - 1].timeMs > hold;
                if (!thin) {
                    if (gap)
                        points.append(
                            QCPGraphData(Seconds(entries[i - 1].timeMs + spacing), std::nan("")));
                    points.append(QCPGraphData(Seconds(e.timeMs), valueOf(e)));
                    continue;
                }
                // The entries beyond the ends stand alone, as does a column cut by a gap.
                const std::int64_t c = (e.timeMs - shownFrom) / columnMs;
                if (gap || c != column || i == first + 1 || i + 1 == last) flush();
                if (gap)
                    points.append(
                        QCPGraphData(Seconds(entries[i - 1].timeMs + spacing), std::nan("")));
                column = c;
                const double v = valueOf(e);
                if (!any) {
                    low = high = i;
                    lowValue = highValue = v;
                    any = true;
                } else if (!std::isnan(v)) {
                    if (std::isnan(lowValue) || v < lowValue) {
                        low = i;
                        lowValue = v;
                    }
                    if (std::isnan(highValue) || v > highValue) {
                        high = i;
                        highValue = v;
                    }
                }
            }
            flush();
            QCPGraph* g = trends_->addGraph(trends_->xAxis, axis);
            g->data()->set(points, true);
            g->setName(name);
            g->setPen(pen);
            if (several) g->removeFromLegend();
            if (dots) {
                g->setLineStyle(QCPGraph::lsNone);
                g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen.color(), 3));
            }
        };
        for (std::size_t b = 0; b < shownBands_.size(); ++b) {
            const Band& band = shownBands_[b];
            series(
                [&](const EntryLevels& e) {
                    return b < e.bandDb.size() ? e.bandDb[b] : std::nan("");
                },
                trends_->yAxis, prefix + tr("%1–%2 Hz").arg(band.lowHz).arg(band.highHz),
                bandPen(c, b), false);
        }
        series([](const EntryLevels& e) { return e.strongestHz; }, trends_->yAxis2,
               prefix + tr("nejsilnější maximum"),
               several ? QPen(Colour(c)) : QPen(Colour(colour++)), true);
    }
    // The colonies' events behind the curves, the legend naming each kind shown.
    std::vector<bool> kinds(journal::kEventKinds.size(), false);
    for (std::size_t c = 0; c < data_.size(); ++c) {
        markEvents(trends_, trends_->axisRect(), c, true, false);
        for (const journal::Event& e : eventList_)
            if (e.colony == data_[c].colony) kinds[static_cast<std::size_t>(e.kind)] = true;
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (!kinds[k]) continue;
        const journal::EventKind kind = journal::kEventKinds[k];
        QCPGraph* g = trends_->addGraph(trends_->xAxis, trends_->yAxis);
        g->setName(tr("událost %1").arg(QString::fromLatin1(journal::EventKindName(kind))));
        QColor fill = EventMark::KindColour(kind);
        g->setPen(QPen(fill, 1.0, Qt::DashLine));
        fill.setAlpha(160);
        g->setBrush(fill);
    }
    // The time shown stays (rebuildPlots chooses it); a little room above
    // and below, so no point sits on the frame.
    if (keepValueRange) {
        trends_->yAxis->setRange(valueRanges[0]);
        trends_->yAxis2->setRange(valueRanges[1]);
    } else {
        for (QCPAxis* axis : {trends_->yAxis, trends_->yAxis2}) {
            axis->rescale();
            axis->scaleRange(1.1);
        }
    }
    trendsLabel_->setText(data_.empty() ? QString() : tr("Kurzor: najeďte myší na trendy."));
    trends_->replot();
}

// The trends' cursor reads an event's strip under the mouse, or the point
// nearest to it.
void JournalWindow::trendsMoved(QMouseEvent* event) {
    const QPointF at = Position(event);
    if (!trends_->axisRect()->rect().contains(at.toPoint())) return;
    if (const EventMark* m = markAt(trends_, at)) {
        trendsLabel_->setText(eventText(m->colonyEvent()) +
                              tr(" Kliknutím vyberete její záznamy do spekter."));
        return;
    }
    double nearest = 30.0; // pixels
    QCPGraph* best = nullptr;
    double key = 0.0, value = 0.0;
    for (int i = 0; i < trends_->graphCount(); ++i) {
        QCPGraph* g = trends_->graph(i);
        const auto data = g->data();
        if (data->isEmpty()) continue;
        const double k = g->keyAxis()->pixelToCoord(at.x());
        auto it = data->findBegin(k, true);
        for (int n = 0; n < 3 && it != data->constEnd(); ++n, ++it) {
            if (!std::isfinite(it->value)) continue;
            const double d = std::hypot(g->keyAxis()->coordToPixel(it->key) - at.x(),
                                        g->valueAxis()->coordToPixel(it->value) - at.y());
            if (d < nearest) {
                nearest = d;
                best = g;
                key = it->key;
                value = it->value;
            }
        }
    }
    const auto ms = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000.0)); };
    if (!best) {
        trendsLabel_->setText(
            tr("Kurzor: %1").arg(SecondsText(ms(trends_->xAxis->pixelToCoord(at.x())))));
        return;
    }
    trendsLabel_->setText((best->valueAxis() == trends_->yAxis2 ? tr("Kurzor: %1, %2: %3 Hz")
                                                                : tr("Kurzor: %1, %2: %3 dB"))
                              .arg(SecondsText(ms(key)), best->name())
                              .arg(value, 0, 'f', 1));
}

// A click (not a drag) on an event's strip picks its entries, as the list does.
void JournalWindow::trendsClicked(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if ((Position(event) - trendsPressedAt_).manhattanLength() > 4) return;
    if (const EventMark* m = markAt(trends_, Position(event))) pickEvent(m);
}

QString JournalWindow::trendsCursorText() const {
    return trendsLabel_->text();
}

} // namespace journalwindow
