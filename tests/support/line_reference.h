// Two independent statements of the pixels a canvas line sets, for checking
// the canvas: Bresenham's walk point by point (only for lines short enough to
// walk), and the line's definition, which reaches any 32-bit ends at once.
#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <cstdlib>

namespace testing_support {

// From (x0, y0) to (x1, y1), the end point excluded, with a width x width pen.
struct Segment {
    std::int64_t x0, y0, x1, y1;
    int width;
};

// The pen's square at (cx, cy), clipped to the image.
inline void PlotPen(QImage& img, std::int64_t cx, std::int64_t cy, int w, QRgb colour) {
    const std::int64_t lo = w / 2;
    for (std::int64_t px = cx - lo; px < cx - lo + w; ++px)
        for (std::int64_t py = cy - lo; py < cy - lo + w; ++py)
            if (px >= 0 && py >= 0 && px < img.width() && py < img.height())
                img.setPixel(static_cast<int>(px), static_cast<int>(py), colour);
}

// Bresenham's walk, from the start up to the point before the end.
inline void Walk(QImage& img, const Segment& s, QRgb colour) {
    const std::int64_t dx = std::abs(s.x1 - s.x0), dy = std::abs(s.y1 - s.y0);
    const int sx = s.x0 < s.x1 ? 1 : -1, sy = s.y0 < s.y1 ? 1 : -1;
    std::int64_t err = dx - dy, cx = s.x0, cy = s.y0;
    while (cx != s.x1 || cy != s.y1) {
        PlotPen(img, cx, cy, s.width, colour);
        const std::int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            cx += sx;
        }
        if (e2 < dx) {
            err += dx;
            cy += sy;
        }
    }
}

// The line's definition: at step k of the longer axis (k = 0 .. its length
// - 1) the shorter axis has moved the integer nearest to k x its length / the
// longer one, a half towards the start. Only the steps that can reach the
// image are taken.
inline void DrawDefined(QImage& img, const Segment& s, QRgb colour) {
    const std::int64_t dx = std::abs(s.x1 - s.x0), dy = std::abs(s.y1 - s.y0);
    const bool xMajor = dx >= dy;
    const std::int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const std::int64_t sMajor = (xMajor ? s.x1 > s.x0 : s.y1 > s.y0) ? 1 : -1;
    const std::int64_t sMinor = (xMajor ? s.y1 > s.y0 : s.x1 > s.x0) ? 1 : -1;
    const std::int64_t start = xMajor ? s.x0 : s.y0;
    const std::int64_t size = xMajor ? img.width() : img.height();
    for (std::int64_t c = -s.width; c < size + s.width; ++c) {
        const std::int64_t k = (c - start) * sMajor;
        if (k < 0 || k >= dMajor) continue;
        __extension__ using Wide = __int128;
        // nearest(k dMinor / dMajor), halves down: ceil((2 k dMinor - dMajor) / (2 dMajor))
        const Wide num = static_cast<Wide>(2) * k * dMinor - dMajor;
        const Wide den = static_cast<Wide>(2) * dMajor;
        const Wide up = num >= 0 ? (num + den - 1) / den : -((-num) / den);
        const std::int64_t minor = (xMajor ? s.y0 : s.x0) + sMinor * static_cast<std::int64_t>(up);
        PlotPen(img, xMajor ? c : minor, xMajor ? minor : c, s.width, colour);
    }
}

} // namespace testing_support
