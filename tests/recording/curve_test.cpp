// The fitted curve on its own: P(j) from FitCoef with its two rounding steps,
// the thick segments, and which maxima get a label with which frequency.
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "analyzer/recording.h"
#include "analyzer/state.h"
#include "numerics/fourier.h"
#include "recording_fixture.h"
#include "support/case_names.h"
#include "ui/canvas.h"

namespace {

using recording_test::ClearFourierRecordingState;
using recording_test::ShowsAt;
using recording_test::TextBox;

using Coefficients = std::array<double, 9>;

void SetCoefficients(const Coefficients& c) {
    for (int k = 0; k <= 8; ++k)
        Fourier::FitCoef[k] = c[k];
}

// --- P(j) --------------------------------------------------------------------

struct PointCase {
    const char* name;
    Coefficients c;
    std::int32_t j;
    double expected;
};

class FitValueTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(FitValueTest, IsBitExact) {
    const PointCase& t = GetParam();
    SetCoefficients(t.c);
    Fourier::FitValue = -7.0;
    p1::SetFitValue(t.j);
    EXPECT_EQ(Fourier::FitValue, t.expected) << t.name;
}

const double e53 = std::ldexp(1.0, -53);
const double e54 = std::ldexp(1.0, -54);
const double e64 = std::ldexp(1.0, -64);

INSTANTIATE_TEST_SUITE_P(
    Terms, FitValueTest,
    ::testing::Values(
        // Three quarter-ulps: in extended they reach 1.5 half-ulps and round up;
        // added in double each one would vanish.
        PointCase{"low terms summed in extended", {1.0, e54, e54, e54}, 1, 1.0 + 2 * e53},
        // Half an ulp below j^5 and half above: each half is a tie that the
        // stored partial sum rounds away; one extended sum would round up.
        PointCase{"partial sum stored after j^4", {1.0, e53, 0, 0, 0, e53}, 1, 1.0},
        // 1 + 2^-64 is a tie in extended and goes back to 1 before -1 cancels
        // it; from the high power down the tiny term would survive.
        PointCase{"terms in increasing power", {1.0, e64, 0, 0, -1.0}, 1, 0.0},
        PointCase{"c8 takes part", {0, 0, 0, 0, 0, 0, 0, 0, 1.0}, 2, 256.0},
        PointCase{"a quartic at j = 7", {-3.0, 2.0, 0.5, 0, 1.0}, 7, -3.0 + 14.0 + 24.5 + 2401.0}),
    testing_support::CaseName{});

// --- the drawn curve ---------------------------------------------------------

class CurveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        p1::ResetState();
        ClearFourierRecordingState();
        p1::SpectrumImageHeight = 241;
        p1::RecordSeconds = 1;
        p1::HzPerBin = 1.0;
        picture.fill(ui::clWhite);
        canvas.Font.Color = ui::clBlack;
        canvas.Font.Height = 10;
    }
    bool Black(int x, int y) const { return picture.pixel(x, y) == ui::clBlack; }

    QImage picture{505, 241, QImage::Format_RGB32};
    ui::Canvas canvas{&picture};
};

struct FlatCase {
    double value;
    std::int32_t seconds;
    int row; // H - 5 - nearest(value / seconds), halves to even
};

TEST_F(CurveTest, ConstantCurveIsTwoPixelsThickFromColumnTwoToColumn499) {
    for (const FlatCase t : {FlatCase{200, 2, 136}, FlatCase{201, 2, 136}, FlatCase{203, 2, 134},
                             FlatCase{-30, 3, 246}, FlatCase{0, 1, 236}}) {
        SCOPED_TRACE(t.value);
        picture.fill(ui::clWhite);
        SetCoefficients({t.value});
        p1::RecordSeconds = t.seconds;
        p1::DrawFittedCurve(canvas);
        for (int y = 0; y < 241; ++y)
            for (int x = 0; x < 505; ++x) {
                const bool onCurve = x >= 2 && x <= 499 && (y == t.row || y == t.row - 1);
                ASSERT_EQ(Black(x, y), onCurve) << x << "," << y;
            }
        EXPECT_EQ(Fourier::FitValue, t.value);
        EXPECT_EQ(Fourier::PrevFitValue, t.value);
    }
}

TEST_F(CurveTest, EachSegmentStartsOnePixelLeftOfWhereTheLastEnded) {
    // P(j) = j: point j is at row 236 - j, and segment j starts at column 4j - 5.
    SetCoefficients({0, 1.0});
    p1::DrawFittedCurve(canvas);
    for (int j = 2; j <= 125; ++j) {
        SCOPED_TRACE(j);
        const int y = 236 - (j - 1);
        EXPECT_TRUE(Black(4 * j - 5, y));
        EXPECT_TRUE(Black(4 * j - 6, y - 1));
    }
    for (int y = 0; y < 241; ++y) {
        EXPECT_FALSE(Black(1, y));
        EXPECT_FALSE(Black(500, y));
    }
}

struct Label {
    std::int32_t j; // the point the label is drawn at
    const char* text;
};

struct LabelCase {
    const char* name;
    Coefficients c;
    double hzPerBin;
    double prevFitValue; // what the previous curve left
    bool risingBefore;   // CurveRising as the previous curve left it
    std::vector<Label> labels;
};

class CurveLabelTest : public CurveTest, public ::testing::WithParamInterface<LabelCase> {};

// The picture these cases must give: the segments through the points of P,
// and exactly the labels named, each drawn right after its point's segment.
// (The coefficients are chosen so that P is exact, or far from a half.)
QImage ExpectedCurve(const LabelCase& t) {
    auto row = [&](int j) {
        long double v = 0;
        for (int k = 8; k >= 0; --k)
            v = v * j + t.c[k];
        return static_cast<int>(std::nearbyintl(v));
    };
    QImage img(505, 241, QImage::Format_RGB32);
    img.fill(ui::clWhite);
    ui::Canvas c(&img);
    c.Pen.Width = 2;
    c.Font.Color = ui::clBlack;
    c.Font.Height = 10;
    for (int j = 2; j <= 125; ++j) {
        c.MoveTo(4 * j - 5, 236 - row(j - 1));
        c.LineTo(4 * j, 236 - row(j));
        for (const Label& l : t.labels)
            if (l.j == j) c.TextOut(4 * j - 10, 221 - row(j), std::string(l.text));
    }
    return img;
}

TEST_P(CurveLabelTest, LabelsEveryMaximumAtItsFirstLowerPoint) {
    const LabelCase& t = GetParam();
    SetCoefficients(t.c);
    p1::HzPerBin = t.hzPerBin;
    Fourier::PrevFitValue = t.prevFitValue;
    p1::CurveRising = t.risingBefore;
    p1::DrawFittedCurve(canvas);

    const QImage want = ExpectedCurve(t);
    int differ = 0;
    for (int y = 0; y < 241; ++y)
        for (int x = 0; x < 505; ++x)
            if (picture.pixel(x, y) != want.pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "pixels unlike the curve with exactly its labels";
}

// P(j) = 150 - (j - 29)^2: rises up to j = 29 and falls from there on.
const Coefficients kPeak29{150.0 - 841.0, 58.0, -1.0};
// P(j) = 150 - (j-28)(j-29)^2(j-30) / 1024: a flat top at j = 28, 29, 30 that
// every step of the evaluation holds exactly.
const Coefficients kFlatTop{150.0 - 706440.0 / 1024, 97498.0 / 1024, -5045.0 / 1024, 116.0 / 1024,
                            -1.0 / 1024};
// P(j) = -((j-20)(j-80))^2 / 5000: maxima at j = 20 and j = 80, a valley between.
const Coefficients kTwoPeaks{-512.0, 64.0, -2.64, 0.04, -0.0002};
// P(j) = 150 - (j-28)(j-29)(2j-57) / 2048: falls throughout, but for a shelf of
// two equal points at j = 28 and 29.
const Coefficients kShelf{150.0 + 46284.0 / 2048, -4873.0 / 2048, 171.0 / 2048, -2.0 / 2048};

INSTANTIATE_TEST_SUITE_P(
    Curves, CurveLabelTest,
    ::testing::Values(
        // The maximum at j = 29 is labelled at j = 30 (column 110) with the
        // frequency of its own column, 4 * 29.
        LabelCase{"peak at 29", kPeak29, 1.0, 0.0, false, {{30, "116"}}},
        LabelCase{"flat top", kFlatTop, 1.0, 0.0, false, {{31, "120"}}},
        LabelCase{"two maxima", kTwoPeaks, 1.0, 0.0, false, {{21, " 80"}, {81, "320"}}},
        LabelCase{"still rising at 125", {0, 1.0}, 1.0, 0.0, false, {}},
        // Equal neighbours neither arm nor fire a label.
        LabelCase{"a shelf on the way down", kShelf, 1.0, 0.0, false, {}},
        // A label of 1000 Hz or more shows the whole number.
        LabelCase{"four digits", kPeak29, 10.0, 0.0, false, {{30, "1160"}}},
        // A negative calibration gives -116 Hz: IntToFixed's three characters.
        LabelCase{"negative frequency", kPeak29, -1.0, 0.0, false, {{30, "-11"}}},
        // 4 * 29 / 8 = 14.5 goes to the even 14.
        LabelCase{"frequency halves to even", kPeak29, 0.125, 0.0, false, {{30, " 14"}}},
        // The first point is above what the previous curve left and the curve
        // falls from it: no maximum of this curve, no label.
        LabelCase{"falls from the first point", {200.0, -1.0}, 1.0, 0.0, false, {}},
        // A rise left over from the previous curve does not arm this one.
        LabelCase{"previous curve was rising", {200.0, -1.0}, 1.0, 1000.0, true, {}}),
    testing_support::CaseName{});

TEST_F(CurveTest, LeavesTheLastPointForTheNextCurve) {
    SetCoefficients({0, 1.0});
    p1::DrawFittedCurve(canvas);
    EXPECT_EQ(Fourier::FitValue, 125.0);
    EXPECT_EQ(Fourier::PrevFitValue, 125.0);
    EXPECT_TRUE(p1::CurveRising);
}

} // namespace
