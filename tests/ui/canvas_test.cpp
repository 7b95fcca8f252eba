// The drawing vocabulary pixel by pixel: the level meter, the sweeps and the
// labels all rest on these exact extents.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "ui/canvas.h"
#include "ui/components.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;
constexpr QRgb kPaper = ui::clYellow; // never used as pen or brush below

QImage paper(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPaper);
    return img;
}

Pixels pixelsOf(const QImage& img, QRgb colour) {
    Pixels out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) out.insert({x, y});
    return out;
}

Pixels span(int x1, int x2, int y1, int y2) { // x1 <= x <= x2, y1 <= y <= y2
    Pixels out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            out.insert({x, y});
    return out;
}

TEST(CanvasRectangle, FillsHalfOpenAreaAndDrawsBorderWithPen) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        Pixels border, fill; // within a 12 x 12 image
    };
    auto minus = [](Pixels a, const Pixels& b) {
        for (const auto& p : b)
            a.erase(p);
        return a;
    };
    const std::vector<Case> cases = {
        {"inside", 2, 3, 7, 9, minus(span(2, 6, 3, 8), span(3, 5, 4, 7)), span(3, 5, 4, 7)},
        {"two by two is all border", 4, 4, 6, 6, span(4, 5, 4, 5), {}},
        {"one column", 4, 2, 5, 6, span(4, 4, 2, 5), {}},
        // The level meter's rectangles reach y = 25 in a box 9 high: no bottom border.
        {"clipped below", 1, 0, 6, 25, minus(span(1, 5, 0, 11), span(2, 4, 1, 11)),
         span(2, 4, 1, 11)},
        {"clipped left", -3, 2, 4, 5, minus(span(0, 3, 2, 4), span(0, 2, 3, 3)), span(0, 2, 3, 3)},
        {"empty width", 5, 1, 5, 8, {}, {}},
        {"reversed", 8, 1, 3, 8, {}, {}},
        {"wholly outside", -64, 0, 0, 25, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = paper(12, 12);
        ui::Canvas cv(&img);
        cv.Brush.Color = ui::clRed;
        cv.Rectangle(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(pixelsOf(img, ui::clBlack), c.border);
        EXPECT_EQ(pixelsOf(img, ui::clRed), c.fill);
        EXPECT_EQ(pixelsOf(img, kPaper).size(), 144 - c.border.size() - c.fill.size());
    }
}

TEST(CanvasRectangle, BorderTakesPenColourAndAdjacentRectanglesShareNoPixels) {
    QImage img = paper(20, 9);
    ui::Canvas cv(&img);
    cv.Pen.Color = ui::clBlue;
    cv.Brush.Color = ui::clGray;
    cv.Rectangle(0, 0, 8, 25);
    cv.Brush.Color = ui::clGreen;
    cv.Rectangle(8, 0, 14, 25);
    for (int y = 1; y < 9; ++y) {
        EXPECT_EQ(img.pixel(7, y), ui::clBlue);
        EXPECT_EQ(img.pixel(8, y), ui::clBlue);
        EXPECT_EQ(img.pixel(9, y), ui::clGreen);
        EXPECT_EQ(img.pixel(6, y), ui::clGray);
    }
    EXPECT_EQ(img.pixel(14, 3), kPaper);
}

TEST(CanvasLine, EndPointExcludedAndCurrentPointMoves) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        Pixels drawn;
    };
    const std::vector<Case> cases = {
        {"rightwards", 1, 5, 8, 5, span(1, 7, 5, 5)},
        {"leftwards", 8, 5, 1, 5, span(2, 8, 5, 5)},
        {"downwards", 3, 0, 3, 9, span(3, 3, 0, 8)},
        {"upwards", 3, 9, 3, 2, span(3, 3, 3, 9)},
        {"diagonal", 0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"anti-diagonal", 6, 1, 2, 5, {{6, 1}, {5, 2}, {4, 3}, {3, 4}}},
        {"single step", 4, 4, 5, 4, {{4, 4}}},
        {"no length", 4, 4, 4, 4, {}},
        // The capture's first segment starts left of the box, its erasing
        // stroke runs to the box height, one past the last row.
        {"from outside", -1, 6, 2, 6, span(0, 1, 6, 6)},
        {"to the edge", 9, 0, 9, 10, span(9, 9, 0, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = paper(10, 10);
        ui::Canvas cv(&img);
        cv.MoveTo(c.x0, c.y0);
        cv.LineTo(c.x1, c.y1);
        EXPECT_EQ(pixelsOf(img, ui::clBlack), c.drawn);
        EXPECT_EQ(cv.PenPosX(), c.x1);
        EXPECT_EQ(cv.PenPosY(), c.y1);
    }
}

TEST(CanvasLine, ShallowAndSteepLinesTakeOnePixelPerStepNearTheIdealLine) {
    const std::vector<std::pair<QPoint, QPoint>> lines = {
        {{0, 0}, {17, 6}}, {{17, 1}, {2, 9}}, {{3, 0}, {7, 19}}, {{8, 19}, {1, 2}}};
    for (const auto& [a, b] : lines) {
        SCOPED_TRACE(testing::Message()
                     << a.x() << "," << a.y() << " -> " << b.x() << "," << b.y());
        QImage img = paper(20, 20);
        ui::Canvas cv(&img);
        cv.MoveTo(a.x(), a.y());
        cv.LineTo(b.x(), b.y());
        const Pixels drawn = pixelsOf(img, ui::clBlack);
        const bool shallow = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
        const int steps = shallow ? std::abs(b.x() - a.x()) : std::abs(b.y() - a.y());
        EXPECT_EQ(static_cast<int>(drawn.size()), steps);
        EXPECT_TRUE(drawn.count({a.x(), a.y()}));
        EXPECT_FALSE(drawn.count({b.x(), b.y()}));
        for (const auto& [x, y] : drawn) {
            // Distance along the minor axis from the ideal line at most half a pixel.
            if (shallow) {
                const double ideal =
                    a.y() + double(b.y() - a.y()) * (x - a.x()) / double(b.x() - a.x());
                EXPECT_LE(std::abs(y - ideal), 0.5) << x << "," << y;
            } else {
                const double ideal =
                    a.x() + double(b.x() - a.x()) * (y - a.y()) / double(b.y() - a.y());
                EXPECT_LE(std::abs(x - ideal), 0.5) << x << "," << y;
            }
        }
    }
}

TEST(CanvasLine, WidePenCoversSquareUpAndLeftOfEachPoint) {
    QImage img = paper(12, 12);
    ui::Canvas cv(&img);
    cv.Pen.Width = 2;
    cv.MoveTo(2, 5);
    cv.LineTo(7, 5);
    EXPECT_EQ(pixelsOf(img, ui::clBlack), span(1, 6, 4, 5));

    img.fill(kPaper);
    cv.MoveTo(3, 2);
    cv.LineTo(3, 6);
    EXPECT_EQ(pixelsOf(img, ui::clBlack), span(2, 3, 1, 5));

    // Consecutive segments join without a gap, as the fitted curve is drawn.
    img.fill(kPaper);
    cv.MoveTo(1, 8);
    cv.LineTo(4, 8);
    cv.LineTo(4, 10);
    Pixels joined = span(0, 3, 7, 8);
    joined.merge(span(3, 4, 7, 9));
    EXPECT_EQ(pixelsOf(img, ui::clBlack), joined);
}

TEST(CanvasText, OpaqueBoxInBrushColourCellHighAndCurrentPointAdvances) {
    for (int h : {10, 12, 20, 24}) {
        SCOPED_TRACE(h);
        QImage img = paper(300, 60);
        ui::Canvas cv(&img);
        cv.Brush.Color = ui::clGreen;
        cv.Font.Color = ui::clNavy;
        cv.Font.Height = h;
        const QString text = QStringLiteral("Zvukový záznam");
        const int w = cv.TextWidth(text);
        ASSERT_GT(w, h);
        cv.MoveTo(0, 0);
        cv.TextOut(10, 7, text);
        EXPECT_EQ(cv.PenPosX(), 10 + w);
        EXPECT_EQ(cv.PenPosY(), 7);
        int navy = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const bool inBox = x >= 10 && x < 10 + w && y >= 7 && y < 7 + h;
                const QRgb c = img.pixel(x, y);
                if (!inBox) {
                    ASSERT_EQ(c, kPaper) << x << "," << y;
                } else {
                    ASSERT_TRUE(c == ui::clGreen || c == ui::clNavy) << x << "," << y;
                    navy += c == ui::clNavy;
                }
            }
        EXPECT_GT(navy, 2 * w); // the glyphs are there, not just the box
    }
}

TEST(CanvasText, GlyphsSitInsideTheCellWithRoomForAccentsAndDescenders) {
    QImage img = paper(200, 40);
    ui::Canvas cv(&img);
    cv.Font.Height = 24;
    cv.TextOut(0, 0, QStringLiteral("ŠÁgjý"));
    int top = 99, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == ui::clBlack) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(top, 0);
    EXPECT_LE(bottom, 23);
    EXPECT_GT(bottom - top, 16); // the whole cell is used, not a smaller font
}

TEST(CanvasText, RepeatedTextIsIdenticalAndColoursAreNotMixedUp) {
    QImage a = paper(200, 30), b = paper(200, 30);
    ui::Canvas ca(&a), cb(&b);
    for (ui::Canvas* c : {&ca, &cb}) {
        c->Font.Height = 24;
        c->Font.Color = ui::clNavy;
        c->Brush.Color = ui::clGreen;
    }
    ca.TextOut(3, 2, QStringLiteral("Zvukový záznam"));
    for (int i = 0; i < 5; ++i)
        cb.TextOut(3, 2, QStringLiteral("Zvukový záznam"));
    EXPECT_EQ(a, b);

    // Same text, other brush and font colours: a different box.
    cb.Brush.Color = ui::clMaroon;
    cb.Font.Color = ui::clWhite;
    cb.TextOut(3, 2, QStringLiteral("Zvukový záznam"));
    EXPECT_TRUE(pixelsOf(b, ui::clGreen).empty());
    EXPECT_TRUE(pixelsOf(b, ui::clNavy).empty());
    EXPECT_EQ(pixelsOf(b, ui::clWhite).size(), pixelsOf(a, ui::clNavy).size());
}

// Redrawing the same text where it stands copies only what was drawn over
// it since; whatever else changed the image, it must come back whole.
TEST(CanvasText, RedrawnTextRestoresItsBoxWhateverCrossedIt) {
    QImage reference = paper(200, 60);
    {
        ui::Canvas cv(&reference);
        cv.Brush.Color = ui::clGreen;
        cv.Font.Color = ui::clNavy;
        cv.Font.Height = 24;
        cv.TextOut(10, 10, QStringLiteral("Zvukový záznam"));
    }
    struct Case {
        const char* name;
        std::function<void(QImage&, ui::Canvas&)> spoil;
    };
    const std::vector<Case> cases = {
        {"nothing", [](QImage&, ui::Canvas&) {}},
        {"erasing columns",
         [](QImage&, ui::Canvas& cv) {
             cv.Pen.Color = ui::clGreen;
             for (int x : {9, 10, 40, 41, 100}) {
                 cv.MoveTo(x, 0);
                 cv.LineTo(x, 60);
             }
         }},
        {"trace",
         [](QImage&, ui::Canvas& cv) {
             cv.MoveTo(0, 5);
             cv.LineTo(199, 40);
         }},
        {"rectangle", [](QImage&, ui::Canvas& cv) { cv.Rectangle(50, 0, 70, 60); }},
        {"other text", [](QImage&, ui::Canvas& cv) { cv.TextOut(30, 20, QStringLiteral("50")); }},
        {"painter on the image",
         [](QImage& img, ui::Canvas&) {
             QPainter p(&img);
             p.fillRect(0, 0, 200, 60, Qt::magenta);
         }},
        {"image replaced", [](QImage& img, ui::Canvas&) { img = paper(200, 60); }},
        {"pixel set", [](QImage& img, ui::Canvas&) { img.setPixel(20, 20, ui::clRed); }},
        {"another canvas",
         [](QImage& img, ui::Canvas&) {
             ui::Canvas other(&img);
             other.Rectangle(0, 0, 200, 60);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = paper(200, 60);
        ui::Canvas cv(&img);
        cv.Brush.Color = ui::clGreen;
        cv.Font.Color = ui::clNavy;
        cv.Font.Height = 24;
        cv.TextOut(10, 10, QStringLiteral("Zvukový záznam"));
        c.spoil(img, cv);
        cv.Pen.Color = ui::clBlack;
        cv.Brush.Color = ui::clGreen;
        cv.Font.Color = ui::clNavy;
        cv.Font.Height = 24;
        cv.TextOut(10, 10, QStringLiteral("Zvukový záznam"));
        const QRect box(10, 10, cv.TextWidth(QStringLiteral("Zvukový záznam")), 24);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                ASSERT_EQ(img.pixel(x, y), reference.pixel(x, y)) << x << "," << y;
    }
}

// The canvas remembers which columns are one colour so that an erasing column
// writes only what differs. Drawn step by step beside a canvas that may
// remember nothing (its image is touched before every step), a long mixed
// sequence must give the same picture after every step.
TEST(Canvas, RememberedColumnsNeverChangeThePicture) {
    QImage fast = paper(120, 50), slow = paper(120, 50);
    ui::Canvas a(&fast), b(&slow);
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    const QRgb colours[] = {ui::clGreen, ui::clBlack, ui::clNavy, ui::clWhite, ui::clRed};
    for (int step = 0; step < 4000; ++step) {
        const int op = next(10);
        const int x = next(130) - 5, y = next(60) - 5, x2 = next(130) - 5, y2 = next(60) - 5;
        const QRgb colour = colours[next(5)];
        const int width = next(6) == 0 ? 2 : 1;
        const int fontHeight = 12 + next(2) * 12;
        slow.setPixel(0, 0, slow.pixel(0, 0)); // forgets what b knew
        for (ui::Canvas* c : {&a, &b}) {
            c->Pen.Color = colour;
            c->Pen.Width = width;
            c->Brush.Color = colours[(op + 1) % 5];
            switch (op) {
            case 0:
            case 1:
            case 2:
            case 3: // erasing columns, full height and partial
                c->MoveTo(x, op == 3 ? y : 0);
                c->LineTo(x, op == 3 ? y2 : 50);
                break;
            case 4:
            case 5:
                c->MoveTo(x, y);
                c->LineTo(x2, y2);
                break;
            case 6:
                c->Rectangle(x, y, x2, y2);
                break;
            case 7:
                c->Rectangle(0, 0, 120, 50);
                break;
            case 8:
                c->Font.Height = fontHeight;
                c->TextOut(x, y, QStringLiteral("Hz 50"));
                break;
            case 9:
                c->MoveTo(0, y);
                c->LineTo(120, y);
                break;
            }
        }
        ASSERT_EQ(fast, slow) << "step " << step << " op " << op;
    }
}

TEST(CanvasText, ClippedAtTheImageEdgesAndEmptyTextOnlyMovesThePoint) {
    QImage img = paper(40, 20);
    ui::Canvas cv(&img);
    cv.Brush.Color = ui::clRed;
    cv.Font.Height = 12;
    cv.TextOut(30, 14, QStringLiteral("12345"));
    EXPECT_TRUE(img.pixel(39, 19) == ui::clRed || img.pixel(39, 19) == ui::clBlack);
    EXPECT_EQ(img.pixel(29, 19), kPaper);
    cv.TextOut(-500, -500, QStringLiteral("x"));
    cv.TextOut(5, 3, QString());
    EXPECT_EQ(cv.PenPosX(), 5);
    EXPECT_EQ(img.pixel(5, 3), kPaper);
}

TEST(Canvas, DrawsOnImagesOfOtherFormats) {
    QImage img(10, 10, QImage::Format_Indexed8);
    img.setColorTable({kPaper});
    img.fill(0);
    ui::Canvas cv(&img);
    cv.MoveTo(0, 2);
    cv.LineTo(5, 2);
    EXPECT_EQ(img.pixel(4, 2), ui::clBlack);
    EXPECT_EQ(img.pixel(5, 2), kPaper);
}

TEST(Canvas, ReportsTheChangedAreaClippedToTheImage) {
    QImage img = paper(50, 50);
    ui::Canvas cv(&img);
    QRect seen;
    cv.OnChanged = [&](const QRect& r) { seen |= r; };
    cv.MoveTo(10, -5);
    cv.LineTo(10, 20);
    EXPECT_TRUE(seen.contains(QRect(10, 0, 1, 20)));
    EXPECT_TRUE(img.rect().contains(seen));
    seen = QRect();
    cv.Rectangle(40, 40, 70, 70);
    EXPECT_EQ(seen, QRect(40, 40, 10, 10));
}

// The paint boxes keep their picture across repaints.
TEST(CanvasWidget, ShowsItsPictureAfterEveryRepaint) {
    ui::TPaintBox box(30, 20, ui::clMaroon);
    ui::Canvas* cv = box.GetCanvas();
    cv->Brush.Color = ui::clGreen;
    cv->Rectangle(0, 0, 30, 20);
    cv->Pen.Color = ui::clRed;
    cv->MoveTo(5, 0);
    cv->LineTo(5, 20);
    box.Flush();
    box.repaint();
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(30, 20));
    EXPECT_EQ(shown.pixel(5, 10), ui::clRed);
    EXPECT_EQ(shown.pixel(0, 10), ui::clBlack);
    EXPECT_EQ(shown.pixel(10, 10), ui::clGreen);
}

} // namespace
