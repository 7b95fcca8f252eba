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
#include <limits>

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

namespace {

// A coordinate limited to lo..hi, so that no 64-bit result overflows the
// image's int arithmetic.
int limited(std::int64_t v, int lo, int hi) {
    return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

} // namespace

void Canvas::changedSpan(std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom) {
    if (right < 0 || bottom < 0 || left >= w_ || top >= h_ || right < left || bottom < top) return;
    changed(QRect(QPoint(limited(left, 0, w_ - 1), limited(top, 0, h_ - 1)),
                  QPoint(limited(right, 0, w_ - 1), limited(bottom, 0, h_ - 1))));
}

void Canvas::LineTo(int x, int y) {
    // 64-bit throughout: the two ends may lie anywhere in the 32-bit range.
    const std::int64_t x0 = penX_, y0 = penY_, x1 = x, y1 = y;
    penX_ = x;
    penY_ = y;
    if (x0 == x1 && y0 == y1) return;
    beginOp();
    const int w = std::max(Pen.Width, 1);
    const int lo = w / 2;
    if (x0 == x1 || y0 == y1) {
        // Straight strokes (the sweeps' erasing columns) as one block fill; the
        // points run from the start up to the one before the end.
        const std::int64_t ax = x0 == x1 ? x0 : (x1 > x0 ? x0 : x1 + 1);
        const std::int64_t bx = x0 == x1 ? x0 : (x1 > x0 ? x1 - 1 : x0);
        const std::int64_t ay = y0 == y1 ? y0 : (y1 > y0 ? y0 : y1 + 1);
        const std::int64_t by = y0 == y1 ? y0 : (y1 > y0 ? y1 - 1 : y0);
        fill(limited(ax - lo, -1, w_ + 1), limited(ay - lo, -1, h_ + 1),
             limited(bx - lo + w, -1, w_ + 1), limited(by - lo + w, -1, h_ + 1), Pen.Color);
        changedSpan(ax - lo, ay - lo, bx - lo + w - 1, by - lo + w - 1);
        return;
    }
    const int iw = w_, ih = h_;
    uchar* const bits = bits_;
    const qsizetype stride = stride_;
    const QRgb colour = Pen.Color;

    // The points of Bresenham's line from (x0, y0), stopping before (x1, y1):
    // along the major axis one step at a time, k = 0 .. dMajor - 1, and on the
    // minor axis floor((2 dMinor k + dMajor - 1) / (2 dMajor)) steps. Only the
    // steps whose pen square can touch the picture are taken, the first of
    // them computed directly, so a line far beyond the picture costs no more
    // than one across it, and every pixel is the one the whole walk would set.
    const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const std::int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int sMajor = xMajor ? sx : sy, sMinor = xMajor ? sy : sx;
    // A pen square at c covers c - lo .. c - lo + w - 1.
    const std::int64_t visibleFirst = lo - w + 1, visibleLast = (xMajor ? iw : ih) + lo - 1;
    std::int64_t kFirst = sMajor > 0 ? visibleFirst - major0 : major0 - visibleLast;
    std::int64_t kLast = sMajor > 0 ? visibleLast - major0 : major0 - visibleFirst;
    kFirst = std::max<std::int64_t>(kFirst, 0);
    kLast = std::min<std::int64_t>(kLast, dMajor - 1);
    if (kFirst <= kLast) {
        __extension__ using Wide = __int128; // 2 dMinor kFirst reaches 2^65
        const Wide twice = static_cast<Wide>(2) * dMajor;
        const Wide start = static_cast<Wide>(2) * dMinor * kFirst + dMajor - 1;
        std::int64_t steps = static_cast<std::int64_t>(start / twice);
        std::int64_t rest = static_cast<std::int64_t>(start % twice);
        const std::int64_t twiceMajor = 2 * dMajor, twiceMinor = 2 * dMinor;
        for (std::int64_t k = kFirst; k <= kLast; ++k) {
            const std::int64_t a = major0 + sMajor * k, b = minor0 + sMinor * steps;
            const std::int64_t cx = xMajor ? a : b, cy = xMajor ? b : a;
            if (w == 1) {
                if (cx >= 0 && cx < iw && cy >= 0 && cy < ih) {
                    const int px = static_cast<int>(cx), py = static_cast<int>(cy);
                    reinterpret_cast<QRgb*>(bits + py * stride)[px] = colour;
                    noteColumn(px, py, py + 1, colour, false);
                }
            } else {
                const int py1 = limited(cy - lo, 0, ih), py2 = limited(cy - lo + w, 0, ih);
                const int px1 = limited(cx - lo, 0, iw), px2 = limited(cx - lo + w, 0, iw);
                for (int px = px1; px < px2; ++px) {
                    for (int py = py1; py < py2; ++py)
                        reinterpret_cast<QRgb*>(bits + py * stride)[px] = colour;
                    if (py1 < py2) noteColumn(px, py1, py2, colour, false);
                }
            }
            rest += twiceMinor;
            if (rest >= twiceMajor) {
                rest -= twiceMajor;
                ++steps;
            }
        }
    }
    changedSpan(std::min(x0, x1) - lo, std::min(y0, y1) - lo, std::max(x0, x1) - lo + w - 1,
                std::max(y0, y1) - lo + w - 1);
}

int Canvas::TextWidth(const QString& text) const {
    return QFontMetrics(cellFontFor(Font.Name, Font.Height).font).horizontalAdvance(text);
}

// Drawing the same box again where it already stands copies only what other
// drawing has touched since (the sweep passing under the capture's title).
void Canvas::TextOut(int x, int y, const QString& text) {
    const QImage& box = renderedText(text, Font, Brush.Color);
    penX_ = limited(std::int64_t{x} + box.width(), std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::max());
    penY_ = y;
    if (box.width() == 0) return;
    // Wholly outside (a label of a point far off the picture): nothing to draw,
    // and its box would not fit the int arithmetic of a rectangle.
    if (x >= image_->width() || y >= image_->height() || std::int64_t{x} + box.width() <= 0 ||
        std::int64_t{y} + box.height() <= 0)
        return;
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
