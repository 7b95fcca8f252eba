// The level meter's bar and the frame capture's FrameBuf and trace.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "acquisition/sampler.h"
#include "numerics/fourier.h"
#include "support/case_names.h"
#include "window_fixture.h"

namespace window_test {
namespace {

struct MeterCase {
    const char* name;
    std::vector<std::uint8_t> samples; // the ten of one tick
    int sensitivityBar;
    std::set<int> blackColumns; // rows 1..8; row 0 is the top border throughout
    int colourFrom, colourTo;   // columns of the middle colour, inclusive (none if from > to)
    QRgb colour;
};

void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelMeter : public WindowTest, public ::testing::WithParamInterface<MeterCase> {};

TEST_P(LevelMeter, DrawsGraySpanGray) {
    const MeterCase& c = GetParam();
    Create();
    form->ScrollBar2->SetPosition(c.sensitivityBar);
    p1::InputSensitivity = 1.5; // the tick takes it from the bar
    Serve(c.samples);
    const long before = com1->samples;
    form->Timer1Timer();
    EXPECT_EQ(com1->samples - before, 10);
    EXPECT_EQ(p1::InputSensitivity, c.sensitivityBar / 50.0);

    const QImage& bar = form->PaintBox3->Picture();
    ASSERT_EQ(bar.size(), QSize(129, 9));
    for (int x = 0; x < 129; ++x) {
        EXPECT_EQ(bar.pixel(x, 0), ui::clBlack) << "top border at " << x;
        QRgb expect = ui::clGray;
        if (c.blackColumns.count(x))
            expect = ui::clBlack;
        else if (x >= c.colourFrom && x <= c.colourTo)
            expect = c.colour;
        for (int y = 1; y < 9; ++y)
            ASSERT_EQ(bar.pixel(x, y), expect) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelMeter,
    ::testing::Values(
        // 1.0 V to 4.0 V: xlo 26, xhi 103, a span of exactly 3.0 V is red.
        MeterCase{"span3V",
                  {120, 51, 204, 130, 51, 204, 128, 99, 140, 200},
                  50,
                  {0, 25, 26, 102, 103, 128},
                  27,
                  101,
                  ui::clRed},
        // 1.0 V to 3.98 V: the same columns, green.
        MeterCase{"span298",
                  {51, 203, 130, 120, 128, 128, 128, 128, 128, 128},
                  50,
                  {0, 25, 26, 102, 103, 128},
                  27,
                  101,
                  ui::clGreen},
        // Ten equal samples: xlo = xhi, no colour between the gray parts.
        MeterCase{"equal",
                  {128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
                  50,
                  {0, 64, 65, 128},
                  1,
                  0,
                  ui::clGreen},
        // Sensitivity 0: everything reads 2.5 V, 64.5 goes to 64.
        MeterCase{"sensitivity0",
                  {0, 255, 51, 204, 7, 9, 11, 200, 100, 50},
                  0,
                  {0, 63, 64, 128},
                  1,
                  0,
                  ui::clGreen},
        // Sensitivity 2: -2.5 V to 7.5 V, xlo -64, xhi 194; the gray parts fall outside.
        MeterCase{"sensitivity2",
                  {128, 0, 255, 128, 128, 128, 128, 128, 128, 128},
                  100,
                  {},
                  0,
                  128,
                  ui::clRed}),
    testing_support::CaseName{});

TEST_F(WindowTest, FirstLevelMeterTickPaintsTheBackgroundsOnce) {
    Create();
    form->PaintBox1->GetCanvas()->Brush.Color = ui::clRed;
    form->PaintBox1->GetCanvas()->Rectangle(0, 0, 505, 289);
    form->Timer1Timer();
    EXPECT_TRUE(p1::BackgroundsPainted);
    EXPECT_EQ(form->PaintBox1->Picture().pixel(200, 200), ui::clGreen);
    form->PaintBox1->GetCanvas()->Brush.Color = ui::clRed;
    form->PaintBox1->GetCanvas()->Rectangle(0, 0, 505, 289);
    form->Timer1Timer();
    EXPECT_EQ(form->PaintBox1->Picture().pixel(200, 200), ui::clRed);
}

// Fills FrameBuf with a previous transform's leftovers.
void Scribble() {
    for (int i = 0; i < 2048; ++i)
        Fourier::FrameBuf[i] = cplx::TComplex{-1.0e30L + i, 7.0L * i + 1};
}

struct TraceCase {
    const char* name;
    std::uint8_t code;
    long double volts;
    int row; // of the trace, or -1 when it lies below the box
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

class Capture : public WindowTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(Capture, ConstantInputTracesOneRowUnderTheTitle) {
    const TraceCase& c = GetParam();
    Create();
    form->Timer1Timer(); // paints the backgrounds, as the first tick does
    Scribble();
    Serve({c.code});
    const long before = com1->samples;

    // Count the title redraws: notifications of exactly the title's box.
    ui::Canvas* wave = form->WaveCanvas;
    wave->Font.Height = 24;
    const QRect titleBox(10, 10, wave->TextWidth(QStringLiteral("Zvukový záznam")), 24);
    int titles = 0;
    auto present = wave->OnChanged;
    wave->OnChanged = [&](const QRect& r) {
        titles += r == titleBox;
        present(r);
    };
    form->CaptureFrame();
    wave->OnChanged = present;

    EXPECT_EQ(com1->samples - before, 2048);
    EXPECT_EQ(titles, 600);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(Fourier::FrameBuf[i].re, c.volts) << i;
        ASSERT_EQ(Fourier::FrameBuf[i].im, 0.0L) << i;
    }
    const QImage& img = form->PaintBox1->Picture();
    int navy = 0;
    for (int y = 0; y < 289; ++y)
        for (int x = 0; x < 505; ++x) {
            const QRgb p = img.pixel(x, y);
            if (titleBox.contains(x, y) && x < 150) {
                ASSERT_TRUE(p == ui::clGreen || p == ui::clNavy) << x << "," << y;
                navy += p == ui::clNavy;
            } else if (y == c.row) {
                ASSERT_EQ(p, ui::clBlack) << x << "," << y;
            } else {
                // Columns right of 149 of a wide title are erased by the sweep.
                ASSERT_EQ(p, ui::clGreen) << x << "," << y;
            }
        }
    EXPECT_GT(navy, 100);
    EXPECT_EQ(wave->Pen.Color, ui::clBlack);
    EXPECT_EQ(wave->Font.Color, ui::clNavy);
    EXPECT_EQ(wave->Font.Height, 24);
}

INSTANTIATE_TEST_SUITE_P(Cases, Capture,
                         ::testing::Values(
                             // 4.0 V: row 300 - 240 = 60, columns 0 to 504.
                             TraceCase{"fourVolts", 204, 4.0L, 60},
                             // 0 V: row 300, below the box; only the erased columns show.
                             TraceCase{"zero", 0, 0.0L, -1},
                             // 2.5 V + 1/255 V: 150.59 pixels above the base line.
                             TraceCase{"midLevel", 128,
                                       static_cast<double>(640.0L / 255 - 2.5L + 2.5L), 149}),
                         testing_support::CaseName{});

TEST_F(WindowTest, CaptureStoresTheDrawnVoltsAndJoinsSamplesFourApart) {
    Create();
    form->Timer1Timer();
    p1::InputSensitivity = 0.74;
    std::vector<std::uint8_t> ramp(2048);
    for (int i = 0; i < 2048; ++i)
        ramp[i] = static_cast<std::uint8_t>((i * 7) % 256);
    Serve(ramp);
    Scribble();
    form->CaptureFrame();
    for (int i = 0; i < 2048; ++i) {
        const double v = acquisition::SampleVolts(ramp[i], 0.74);
        ASSERT_EQ(Fourier::FrameBuf[i].re, static_cast<long double>(v)) << i;
        ASSERT_EQ(Fourier::FrameBuf[i].im, 0.0L) << i;
    }
    // Each stroke starts at the previous drawn sample's row in the column left of it.
    const QImage& img = form->PaintBox1->Picture();
    for (int x = 200; x < 504; ++x) {
        const double v = acquisition::SampleVolts(ramp[4 * x], 0.74);
        const int y = 300 - static_cast<int>(std::nearbyint(static_cast<long double>(v) * 60));
        ASSERT_TRUE(y >= 0 && y < 289);
        EXPECT_EQ(img.pixel(x, y), ui::clBlack) << x << "," << y;
    }
}

} // namespace
} // namespace window_test
