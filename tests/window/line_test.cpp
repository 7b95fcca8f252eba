// Lines with ends anywhere in the 32-bit range: exactly the pixels of the
// walk from end to end, without walking the part beyond the picture.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/line_reference.h"
#include "ui/canvas.h"

namespace {

using testing_support::Segment;

constexpr QRgb kPaper = ui::clYellow;
constexpr QRgb kInk = ui::clBlue;

std::string Describe(const Segment& s) {
    return "(" + std::to_string(s.x0) + ", " + std::to_string(s.y0) + ") to (" +
           std::to_string(s.x1) + ", " + std::to_string(s.y1) + ") pen " + std::to_string(s.width);
}

QImage Paper(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPaper);
    return img;
}

QImage Walked(const Segment& s, int iw, int ih) {
    QImage img = Paper(iw, ih);
    testing_support::Walk(img, s, kInk);
    return img;
}

QImage Defined(const Segment& s, int iw, int ih) {
    QImage img = Paper(iw, ih);
    testing_support::DrawDefined(img, s, kInk);
    return img;
}

QImage Drawn(const Segment& s, int iw, int ih) {
    QImage img(iw, ih, QImage::Format_RGB32);
    img.fill(kPaper);
    ui::Canvas canvas(&img);
    canvas.Pen.Color = kInk;
    canvas.Pen.Width = s.width;
    canvas.MoveTo(static_cast<int>(s.x0), static_cast<int>(s.y0));
    canvas.LineTo(static_cast<int>(s.x1), static_cast<int>(s.y1));
    EXPECT_EQ(canvas.PenPosX(), s.x1);
    EXPECT_EQ(canvas.PenPosY(), s.y1);
    return img;
}

// Walkable lines in every direction, in, across, along and beyond a picture
// of the spectrum's size, also far enough out that walking them is slow.
TEST(CanvasLineClipping, GivesThePixelsOfTheWholeWalk) {
    constexpr int kW = 505, kH = 241;
    std::mt19937 random(7);
    std::vector<Segment> segments;
    std::uniform_int_distribution<std::int64_t> near(-600, 1100);
    for (int n = 0; n < 1500; ++n)
        segments.push_back(
            {near(random), near(random) / 2, near(random), near(random) / 2, 1 + n % 3});
    std::uniform_int_distribution<std::int64_t> far(-1000000, 1000000);
    for (int n = 0; n < 60; ++n)
        segments.push_back({far(random), far(random), far(random), far(random), 1 + n % 3});
    // The curves' own shapes: one column apart, one end far above or below.
    for (const std::int64_t end : {-1000000, -241, -1, 0, 120, 240, 241, 1000000})
        for (const int w : {1, 2})
            segments.push_back({299, 120, 300, end, w});
    for (const Segment& s : segments) {
        const QImage walked = Walked(s, kW, kH);
        ASSERT_EQ(Defined(s, kW, kH), walked) << Describe(s) << ": the definition";
        ASSERT_EQ(Drawn(s, kW, kH), walked) << Describe(s);
    }
}

// Ends at the extremes of the 32-bit range, as a damaged colony file or a
// runaway fit gives them: the same pixels as the definition, drawn at once.
TEST(CanvasLineClipping, EndsAnywhereInTheThirtyTwoBitRange) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr int kW = 41, kH = 23; // small, so that thousands of lines stay quick
    const std::vector<std::int64_t> xs = {kMin, -1000000000, -3, 0, 20, 40, 41, 1000000000, kMax};
    const std::vector<std::int64_t> ys = {kMin, -1000000000, -1, 0, 11, 22, 25, 1000000000, kMax};
    int drawn = 0;
    for (const std::int64_t x0 : xs)
        for (const std::int64_t y0 : ys)
            for (const std::int64_t x1 : xs)
                for (const std::int64_t y1 : ys)
                    for (const int w : {1, 2, 3}) {
                        const Segment s{x0, y0, x1, y1, w};
                        const QImage want = Defined(s, kW, kH);
                        ASSERT_EQ(Drawn(s, kW, kH), want) << Describe(s);
                        drawn += want != Defined({0, 0, 0, 0, 1}, kW, kH) ? 1 : 0;
                    }
    EXPECT_GT(drawn, 1000) << "most of these lines cross the picture";

    // The curves' segments, one column (or five) apart, on the spectrum picture.
    for (const Segment& s : {Segment{299, kMin, 300, kMax, 1}, Segment{299, kMax, 300, kMin, 1},
                             Segment{299, 0, 300, 1000000000, 1},
                             Segment{300, 1000000000, 301, 0, 1}, Segment{95, kMin, 100, kMax, 2},
                             Segment{95, kMax, 100, 236, 2}, Segment{95, 236, 100, kMin, 2}})
        ASSERT_EQ(Drawn(s, 505, 241), Defined(s, 505, 241)) << Describe(s);
}

} // namespace
