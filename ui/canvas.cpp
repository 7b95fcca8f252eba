#include "ui/canvas.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ui {

QRgb clBtnFace() {
    return QApplication::palette().color(QPalette::Button).rgb();
}

QString FontFamilyFor(const QString& face) {
    // Metric-compatible stand-ins for the faces the windows were designed with.
    if (face.compare(QStringLiteral("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    if (face.compare(QStringLiteral("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    return QStringLiteral("Liberation Sans");
}

namespace {

// A canvas font: the family's em size chosen so that ascent + descent (the
// character cell) is the requested height, and the baseline inside that cell.
struct CellFont {
    QFont font;
    int baseline = 0; // from the top of the cell
};

const CellFont& cellFontFor(const QString& face, int height) {
    static QHash<QString, CellFont> cache;
    const int h = std::max(height, 1);
    const QString key = face + QChar(0x1f) + QString::number(h);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;

    QFont probe(FontFamilyFor(face));
    probe.setPixelSize(1000);
    const QFontMetricsF pm(probe);
    const qreal cell = pm.ascent() + pm.descent();
    CellFont cf;
    cf.font = QFont(FontFamilyFor(face));
    cf.font.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(h * 1000.0 / cell))));
    // Crisp glyphs: only the font and brush colours appear, as on the old screens.
    cf.font.setStyleStrategy(QFont::NoAntialias);
    cf.baseline = static_cast<int>(std::nearbyint(h * pm.ascent() / cell));
    return *cache.insert(key, cf);
}

// Rendered text boxes, blitted on every later text-out of the same text in the
// same font and colours: the capture redraws its title 600 times per frame.
struct TextKey {
    QString text;
    QString face;
    int height;
    QRgb fg;
    QRgb bg;
    bool operator==(const TextKey& o) const {
        return height == o.height && fg == o.fg && bg == o.bg && text == o.text && face == o.face;
    }
};
size_t qHash(const TextKey& k, size_t seed = 0) {
    return ::qHash(k.text, seed) ^ ::qHash(k.face, seed) ^
           ::qHash(static_cast<uint>(k.height) * 0x9e3779b1u ^ k.fg ^ (k.bg << 1), seed);
}

constexpr int kTextCacheLimit = 512;

const QImage& renderedText(const QString& text, const Canvas::FontT& f, QRgb background) {
    static QHash<TextKey, QImage> cache;
    TextKey key{text, f.Name, std::max(f.Height, 1), f.Color, background};
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    if (cache.size() >= kTextCacheLimit) cache.clear();

    const CellFont& cf = cellFontFor(f.Name, f.Height);
    const int width = QFontMetrics(cf.font).horizontalAdvance(text);
    QImage box(std::max(width, 0), key.height, QImage::Format_RGB32);
    box.fill(background);
    if (width > 0) {
        QPainter p(&box);
        p.setFont(cf.font);
        p.setPen(QColor::fromRgb(f.Color));
        p.drawText(QPoint(0, cf.baseline), text);
    }
    return *cache.insert(key, box);
}

} // namespace

Canvas::Canvas(QImage* image) : image_(image) {}

// Rectangle arithmetic inline: a stroke comes every fourth sample of a capture
// and should cost no more than its pixels.
static QRect intersected(const QRect& a, const QRect& b) {
    const int l = std::max(a.left(), b.left()), t = std::max(a.top(), b.top());
    const int r = std::min(a.right(), b.right()), bo = std::min(a.bottom(), b.bottom());
    return r < l || bo < t ? QRect() : QRect(QPoint(l, t), QPoint(r, bo));
}

QRect Canvas::clipped(const QRect& r) const {
    return intersected(r, QRect(0, 0, w_, h_));
}

void Canvas::changed(const QRect& r) {
    const QRect c = clipped(r);
    if (last_.valid) {
        const QRect hit = intersected(c, last_.area);
        if (!hit.isEmpty()) last_.damage = last_.damage.isEmpty() ? hit : last_.damage | hit;
    }
    imageKey_ = image_->cacheKey();
    if (!c.isEmpty() && OnChanged) OnChanged(c);
}

// Pixels are written straight into the image; anything but a 32-bit format
// (a loaded 8-bit bitmap, say) is converted first.
void Canvas::ensureDirect() {
    switch (image_->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return;
    default:
        *image_ = image_->convertToFormat(image_->hasAlphaChannel() ? QImage::Format_ARGB32
                                                                    : QImage::Format_RGB32);
    }
}

// Called first by every drawing operation: anything that changed the image
// behind our back (a painter, another canvas, a new image) voids what we know.
void Canvas::beginOp() {
    if (image_->cacheKey() != imageKey_) {
        ensureDirect();
        w_ = image_->width();
        h_ = image_->height();
        stride_ = image_->bytesPerLine();
        last_.valid = false;
        cols_.assign(static_cast<std::size_t>(w_), Column{});
    }
    bits_ = image_->bits(); // detaches a shared image before we write
}

// Rows y1 <= y < y2 of column x now hold colour (or several colours when mixed).
void Canvas::noteColumn(int x, int y1, int y2, QRgb colour, bool mixed) {
    Column& c = cols_[static_cast<std::size_t>(x)];
    if (!c.known || (!mixed && colour == c.colour)) return;
    if (c.lo >= c.hi) {
        c.lo = y1;
        c.hi = y2;
    } else {
        c.lo = std::min(c.lo, y1);
        c.hi = std::max(c.hi, y2);
    }
}

void Canvas::fill(int x1, int y1, int x2, int y2, QRgb colour) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, w_);
    y2 = std::min(y2, h_);
    if (x2 <= x1 || y2 <= y1) return;
    uchar* const bits = bits_;
    const qsizetype stride = stride_;
    const bool fullHeight = y1 == 0 && y2 == h_;
    if (x2 - x1 == 1) {
        // A column, as every erasing stroke is. When the whole column is known
        // to be this colour apart from a few rows, only those are written: the
        // sweep then touches a handful of cache lines instead of 289.
        int from = y1, to = y2;
        const Column& c = cols_[static_cast<std::size_t>(x1)];
        if (fullHeight && c.known && c.colour == colour) {
            from = c.lo;
            to = c.hi;
        }
        uchar* p = bits + from * stride + x1 * sizeof(QRgb);
        for (int y = from; y < to; ++y, p += stride)
            *reinterpret_cast<QRgb*>(p) = colour;
    } else {
        for (int y = y1; y < y2; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
            std::fill(row + x1, row + x2, colour);
        }
    }
    for (int x = x1; x < x2; ++x) {
        if (fullHeight)
            cols_[static_cast<std::size_t>(x)] = Column{colour, true, 0, 0};
        else
            noteColumn(x, y1, y2, colour, false);
    }
}

// A pen of width w covers the w x w square from (x - w/2, y - w/2) around each
// point of the line; a 1-pixel pen covers the point itself.
void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    beginOp();
    fill(x1, y1, x2, y2, Brush.Color);
    const int w = std::max(Pen.Width, 1);
    const int lo = w / 2;
    const int hi = w - lo;                                           // the band is [c - lo, c + hi)
    fill(x1 - lo, y1 - lo, x2 - 1 + hi, y1 + hi, Pen.Color);         // top
    fill(x1 - lo, y2 - 1 - lo, x2 - 1 + hi, y2 - 1 + hi, Pen.Color); // bottom
    fill(x1 - lo, y1 - lo, x1 + hi, y2 - 1 + hi, Pen.Color);         // left
    fill(x2 - 1 - lo, y1 - lo, x2 - 1 + hi, y2 - 1 + hi, Pen.Color); // right
    changed(QRect(QPoint(x1 - lo, y1 - lo), QPoint(x2 - 2 + hi, y2 - 2 + hi)));
}

void Canvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void Canvas::LineTo(int x, int y) {
    const int x0 = penX_, y0 = penY_;
    penX_ = x;
    penY_ = y;
    if (x0 == x && y0 == y) return;
    beginOp();
    const int w = std::max(Pen.Width, 1);
    const int lo = w / 2;
    if (x0 == x || y0 == y) {
        // Straight strokes (the sweeps' erasing columns) as one block fill; the
        // points run from the start up to the one before the end.
        const int ax = x0 == x ? x0 : (x > x0 ? x0 : x + 1);
        const int bx = x0 == x ? x0 : (x > x0 ? x - 1 : x0);
        const int ay = y0 == y ? y0 : (y > y0 ? y0 : y + 1);
        const int by = y0 == y ? y0 : (y > y0 ? y - 1 : y0);
        fill(ax - lo, ay - lo, bx - lo + w, by - lo + w, Pen.Color);
        changed(QRect(QPoint(ax - lo, ay - lo), QPoint(bx - lo + w - 1, by - lo + w - 1)));
        return;
    }
    const int iw = w_, ih = h_;
    uchar* const bits = bits_;
    const qsizetype stride = stride_;
    const QRgb colour = Pen.Color;

    // Bresenham from (x0, y0), stopping before (x, y).
    const int dx = std::abs(x - x0), dy = std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx - dy;
    int cx = x0, cy = y0;
    while (cx != x || cy != y) {
        if (w == 1) {
            if (cx >= 0 && cx < iw && cy >= 0 && cy < ih) {
                reinterpret_cast<QRgb*>(bits + cy * stride)[cx] = colour;
                noteColumn(cx, cy, cy + 1, colour, false);
            }
        } else {
            const int py1 = std::max(cy - lo, 0), py2 = std::min(cy - lo + w, ih);
            for (int px = std::max(cx - lo, 0); px < std::min(cx - lo + w, iw); ++px) {
                for (int py = py1; py < py2; ++py)
                    reinterpret_cast<QRgb*>(bits + py * stride)[px] = colour;
                if (py1 < py2) noteColumn(px, py1, py2, colour, false);
            }
        }
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            cx += sx;
        }
        if (e2 < dx) {
            err += dx;
            cy += sy;
        }
    }
    changed(QRect(QPoint(std::min(x0, x) - lo, std::min(y0, y) - lo),
                  QPoint(std::max(x0, x) - lo + w - 1, std::max(y0, y) - lo + w - 1)));
}

int Canvas::TextWidth(const QString& text) const {
    return QFontMetrics(cellFontFor(Font.Name, Font.Height).font).horizontalAdvance(text);
}

// Drawing the same box again where it already stands copies only what other
// drawing has touched since (the sweep passing under the capture's title).
void Canvas::TextOut(int x, int y, const QString& text) {
    const QImage& box = renderedText(text, Font, Brush.Color);
    penX_ = x + box.width();
    penY_ = y;
    if (box.width() == 0) return;
    beginOp();
    const QRect area(x, y, box.width(), box.height());
    const bool again = last_.valid && last_.area == area && last_.box.cacheKey() == box.cacheKey();
    const QRect todo = clipped(again ? last_.damage : area);
    last_.valid = true;
    last_.area = area;
    last_.box = box;
    last_.damage = QRect();
    if (!todo.isEmpty()) {
        uchar* const bits = bits_;
        const qsizetype stride = stride_;
        for (int row = todo.top(); row <= todo.bottom(); ++row) {
            const QRgb* src =
                reinterpret_cast<const QRgb*>(box.constScanLine(row - y)) + (todo.left() - x);
            QRgb* dst = reinterpret_cast<QRgb*>(bits + row * stride) + todo.left();
            std::memcpy(dst, src, static_cast<std::size_t>(todo.width()) * sizeof(QRgb));
        }
        for (int col = todo.left(); col <= todo.right(); ++col)
            noteColumn(col, todo.top(), todo.bottom() + 1, 0, true);
    }
    imageKey_ = image_->cacheKey();
    // The whole box counts as drawn, whatever had to be copied.
    const QRect shown = clipped(area);
    if (!shown.isEmpty() && OnChanged) OnChanged(shown);
}

} // namespace ui
