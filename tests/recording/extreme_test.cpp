// A recording whose spectrum and fitted curve lie far beyond the picture: the
// ordinates are held at the ends of the 32-bit range, the lines drawn only
// where they cross the picture, and the recording ends at once.
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "analyzer/recording.h"
#include "analyzer/state.h"
#include "numerics/fourier.h"
#include "recording_fixture.h"
#include "runtime/runtime.h"
#include "support/line_reference.h"
#include "ui/canvas.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int64_t Held(std::int64_t v) {
    return v < kMin ? kMin : v > kMax ? kMax : v;
}

// The row of a fitted value: H - 5 - R(v), each step held in the 32-bit range.
std::int64_t RowOf(double v) {
    const long double r = static_cast<long double>(v) / p1::RecordSeconds;
    const long double limited = r < -4e18L ? -4e18L : r > 4e18L ? 4e18L : r;
    return Held(236 - Held(rt::Nearest(limited)));
}

struct ExtremeCurve {
    const char* name;
    std::array<double, 9> c;
};

class FittedCurveBeyondThePicture : public ::testing::TestWithParam<ExtremeCurve> {};

TEST_P(FittedCurveBeyondThePicture, ShowsWhereItCrossesThePicture) {
    p1::ResetState();
    recording_test::ClearFourierRecordingState();
    p1::SpectrumImageHeight = 241;
    p1::RecordSeconds = 1;
    p1::HzPerBin = 1.0;
    for (int k = 0; k <= 8; ++k)
        Fourier::FitCoef[k] = GetParam().c[static_cast<std::size_t>(k)];
    QImage picture(505, 241, QImage::Format_RGB32);
    picture.fill(ui::clWhite);
    ui::Canvas canvas(&picture);
    canvas.Font.Color = ui::clBlack;
    canvas.Font.Height = 10;
    p1::DrawFittedCurve(canvas);

    QImage want(505, 241, QImage::Format_RGB32);
    want.fill(ui::clWhite);
    p1::SetFitValue(1);
    double previous = Fourier::FitValue;
    int crossing = 0;
    for (std::int32_t j = 2; j <= 125; ++j) {
        p1::SetFitValue(j);
        const testing_support::Segment s{4 * j - 5, RowOf(previous), 4 * j,
                                         RowOf(Fourier::FitValue), 2};
        testing_support::DrawDefined(want, s, ui::clBlack);
        crossing += (s.y0 < 0) != (s.y1 < 0) || (s.y0 > 240) != (s.y1 > 240) ? 1 : 0;
        previous = Fourier::FitValue;
    }
    EXPECT_GT(crossing, 0) << "the curve crosses the picture";
    EXPECT_EQ(picture, want);
}

INSTANTIATE_TEST_SUITE_P(
    Recording, FittedCurveBeyondThePicture,
    ::testing::Values(
        // Rising from far below to far above, through 0 at j = 60.
        ExtremeCurve{"RisingThroughThePicture", {-6e13, 1e12}},
        // A maximum of 1e10 at j = 60, both flanks far below; its label far above.
        ExtremeCurve{"PeakFarAbove", {-3.59e12, 1.2e11, -1e9}},
        // Steep powers: beyond the 64-bit range of a real's nearest integer.
        ExtremeCurve{"BeyondSixtyFourBits", {1e300, 0, 0, 0, 0, 0, 0, -1e290}}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordingBeyondThePicture : public recording_test::RecordingWindow {};

// Every even bin far above the picture: each red line runs from row 236 up
// out of the picture, so it shows only in the odd columns, rows 0 to 236.
TEST_F(RecordingBeyondThePicture, DrawsTheRedSpectrumWhereItCrosses) {
    PlaceFrames({[](int b) {
        return b % 2 == 0 && b >= 10 && b <= 512 ? cplx::TComplex{1e15L, 0.0L}
                                                 : cplx::TComplex{0.0L, 0.0L};
    }});
    Record(1);
    for (int x = recording_test::TitleBox().right() + 1; x <= 499; ++x) {
        std::string red, want;
        for (int y = 0; y < 241; ++y) {
            red += Spectrum().pixel(x, y) == ui::clRed ? '#' : '.';
            want += x % 2 == 1 && y <= 236 ? '#' : '.';
        }
        ASSERT_EQ(red, want) << "column " << x;
    }
    EXPECT_EQ(form->Edit1->Text(), "Max: 0 Hz.");
}

} // namespace
