/*
 * Draws filled boxes, lines and text straight into a QImage supplied from outside, with the
 * current Pen, Brush and Font. MoveTo, LineTo and TextOut share one pen position, so the order of
 * calls decides where the next line starts. Each drawing call passes the rectangle it touched to
 * changed(), which hands the part inside the image to OnChanged.
 */
#include "analyzer/canvas.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <cstdlib>

namespace ui {

QRgb clWindowText() {
    return QApplication::palette().color(QPalette::WindowText).rgb();
}
QRgb clBtnFace() {
    return QApplication::palette().color(QPalette::Button).rgb();
}

QString FontFamilyFor(const QString& face) {
    Q_UNUSED(face);
    return QStringLiteral("Liberation Sans");
}

namespace {
QFont fontFor(const Canvas::FontT& f) {
    QFont font(FontFamilyFor(f.Name));
    // Qt refuses a pixel size of zero or less, so the height is held to at least 1.
    font.setPixelSize(f.Height > 0 ? f.Height : 1);
    return font;
}
} // namespace

Canvas::Canvas(QImage* image) : image_(image) {}

void Canvas::changed(const QRect& r) {
    const QRect c = r & image_->rect();
    if (!c.isEmpty() && OnChanged) OnChanged(c);
}

// x2 and y2 are exclusive: (0, 0, 10, 5) fills columns 0 to 9 and rows 0 to 4, with a one-pixel
// border inside that area whatever Pen.Width is.
void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    const QRect area(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    QPainter p(image_);
    p.fillRect(area, QColor::fromRgb(Brush.Color));
    p.fillRect(QRect(x1, y1, x2 - x1, 1), QColor::fromRgb(Pen.Color));
    p.fillRect(QRect(x1, y2 - 1, x2 - x1, 1), QColor::fromRgb(Pen.Color));
    p.fillRect(QRect(x1, y1, 1, y2 - y1), QColor::fromRgb(Pen.Color));
    p.fillRect(QRect(x2 - 1, y1, 1, y2 - y1), QColor::fromRgb(Pen.Color));
    changed(area);
}

void Canvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

// Bresenham steps that leave the end point unpainted: from (0, 0) to (4, 2) they paint (0, 0), (1,
// 0), (2, 1) and (3, 1), so a following LineTo starts on the pixel left out.
void Canvas::LineTo(int x, int y) {
    const int x0 = penX_, y0 = penY_;
    penX_ = x;
    penY_ = y;
    const int dx = std::abs(x - x0), dy = std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx - dy;
    int cx = x0, cy = y0;
    const int w = image_->width(), h = image_->height();
    const int half = Pen.Width > 1 ? Pen.Width / 2 : 0;
    while (cx != x || cy != y) {
        for (int oy = -half; oy < Pen.Width - half; ++oy)
            for (int ox = -half; ox < Pen.Width - half; ++ox) {
                const int px = cx + ox, py = cy + oy;
                // Pixels are written directly, without QPainter's clipping, so this test keeps
                // writes inside the image; the cast needs a 32-bit format.
                if (px >= 0 && px < w && py >= 0 && py < h)
                    reinterpret_cast<QRgb*>(image_->scanLine(py))[px] = Pen.Color;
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
    changed(QRect(QPoint(std::min(x0, x) - half - 1, std::min(y0, y) - half - 1),
                  QPoint(std::max(x0, x) + half + 1, std::max(y0, y) + half + 1)));
}

int Canvas::TextWidth(const QString& text) const {
    return QFontMetrics(fontFor(Font)).horizontalAdvance(text);
}

void Canvas::TextOut(int x, int y, const QString& text) {
    const QFont font = fontFor(Font);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(text);
    const QRect box(x, y, width, Font.Height);
    QPainter p(image_);
    p.fillRect(box, QColor::fromRgb(Brush.Color));
    p.setFont(font);
    p.setPen(QColor::fromRgb(Font.Color));
    p.drawText(QPoint(x, y + fm.ascent()), text);
    penX_ = x + width;
    penY_ = y;
    changed(box);
}

} // namespace ui
