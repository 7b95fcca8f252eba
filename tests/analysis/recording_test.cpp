// The recording's arithmetic without a window: the sums, the fit's points,
// the curve's strokes and maxima, and a whole recording that leaves the
// program's state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/recording.h"
#include "numerics/fourier.h"

namespace {

using cplx::TComplex;

constexpr std::int32_t kH = 241;

using Spectrum = std::array<TComplex, 2048>;

// Bin b of modulus m(b), the phase turning from bin to bin.
template <class F> Spectrum SpectrumOf(F m) {
    // Value-initialised, but the loop overwrites every bin, DC and the upper half included, so m
    // must accept all of 0 to 2047.
    Spectrum s{};
    for (int b = 0; b < 2048; ++b) {
        const auto v = static_cast<long double>(m(b));
        // Odd bins are purely imaginary, so code that read only the real part would see zero there
        // and fail.
        s[static_cast<std::size_t>(b)] = b % 2 == 0 ? TComplex{v, 0.0L} : TComplex{0.0L, v};
    }
    return s;
}

// Two frames with different ramps show the two outputs behaving differently: sums accumulate over
// the calls, while values hold the latest frame alone.
TEST(RecordingSums, EachSlotCollectsTheBinToItsLeft) {
    std::array<double, 513> sums{};
    sums[3] = 7.0; // slots the frames never reach keep what they hold
    std::array<std::int32_t, 513> values{};
    const Spectrum first = SpectrumOf([](int b) { return b; });
    const Spectrum second = SpectrumOf([](int b) { return 3 * b + 0.5L; });
    analysis::AddToSums(first.data(), 1.0, sums, values);
    analysis::AddToSums(second.data(), 1.0, sums, values);
    // Values are indexed by the bin itself. Bin 10 gives 30.5, which goes to 30; bin 11 gives
    // 33.5, which goes to 34.
    for (int i = analysis::kFirstBin; i <= analysis::kLastBin; ++i) {
        // 3b + 0.5 rounds to the even neighbour.
        const int v = 3 * i + (i % 2 == 0 ? 0 : 1);
        ASSERT_EQ(values[i], v) << i;
    }
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(sums[i], i == 3 ? 7.0 : 0.0) << i;
    // Slot i holds bin i - 1, and each frame is rounded before it is added. Slot 11 gets 10 + 30 =
    // 40 and slot 12 gets 11 + 34 = 45. Bin 512 has a value but no slot, as the array ends at
    // index 512.
    for (int i = 11; i <= 512; ++i) {
        const int b = i - 1;
        ASSERT_EQ(sums[i], b + 3 * b + (b % 2 == 0 ? 0 : 1)) << i;
    }
}

TEST(RecordingSums, ValueIsTheModulusTimesTheGainToTheNearest) {
    const Spectrum s = SpectrumOf([](int) { return 5; });
    // The products are 2.5, 7.5 and 1.25. The two halves go to the even neighbours 2 and 8, so
    // plain rounding up would fail on the first.
    for (const auto& [gain, want] : {std::pair{0.5, 2}, std::pair{1.5, 8}, std::pair{0.25, 1}})
        EXPECT_EQ(analysis::BinValue(s.data(), 100, gain), want) << gain;
}

TEST(RecordingFit, AveragesTheSlotsInFours) {
    std::array<double, 513> sums{};
    // With each slot holding its own index, a mean tells which slots went into it: 4j + 1.5 is the
    // mean of slots 4j to 4j + 3, from 4..7 for j = 1 to 500..503 for j = 125.
    for (int i = 1; i <= 512; ++i)
        sums[i] = i;
    std::array<double, 1025> x{}, y{};
    analysis::AverageSums(sums, x, y);
    for (int j = 1; j <= 125; ++j) {
        ASSERT_EQ(x[j], j);
        ASSERT_EQ(y[j], 4 * j + 1.5) << j;
    }
    // Only 125 points are written; the rest of the larger array stays untouched.
    EXPECT_EQ(x[126], 0.0);
}

// P(j) = 150 - (j - 29)^2: rises to j = 29, then falls.
const Fourier::Vector9 kPeak29{150.0 - 841.0, 58.0, -1.0};

TEST(FittedCurve, StrokesJoinThePointsAtTheMeanOfTheFrames) {
    const analysis::FittedCurve curve = analysis::CurveOf(kPeak29, kH, 2, 1.0);
    // The curve's values stay on the scale of the summed frames; the frame count of 2 divides only
    // the rows drawn.
    for (int j = 1; j <= 125; ++j)
        ASSERT_EQ(curve.values[j], 150.0 - (j - 29) * (j - 29)) << j;
    // At j = 29 the row is 236 - 75 = 161. At j = 28, 149 / 2 = 74.5 goes to 74, giving row 162.
    auto row = [&](int j) {
        return kH - 5 - static_cast<int>(std::nearbyint(curve.values[j] / 2));
    };
    // Strokes begin at j = 2 because each needs a predecessor. A stroke starts at column 4j - 5,
    // one left of where the previous one ended.
    for (int j = 2; j <= 125; ++j)
        ASSERT_EQ(curve.segments[j], (analysis::CurveSegment{4 * j - 5, row(j - 1), 4 * j, row(j)}))
            << j;
    EXPECT_FALSE(curve.rising);
}

TEST(FittedCurve, LabelsEachMaximumWithItsOwnColumnsFrequency) {
    struct Case {
        const char* name;
        Fourier::Vector9 coef;
        double hzPerBin;
        std::vector<analysis::CurveMaximum> maxima;
        bool rising;
    };
    // P(j) = -((j-20)(j-80))^2 / 5000: maxima at j = 20 and j = 80.
    const Case cases[] = {
        {"one maximum",
         {150.0 - 841.0, 58.0, -1.0},
         1.0,
         {{29, 116, {110, 221 - 149, "116"}}},
         false},
        {"halves to even", {150.0 - 841.0, 58.0, -1.0}, 0.125, {{29, 14, {110, 72, " 14"}}}, false},
        {"two maxima",
         {-512.0, 64.0, -2.64, 0.04, -0.0002},
         1.0,
         {{20, 80, {74, 222, " 80"}}, {80, 320, {314, 222, "320"}}},
         false},
        {"still rising", {0, 1.0}, 1.0, {}, true},
    };
    // A maximum at j has the frequency 4j x hzPerBin, so 29 gives 116 Hz, or 14.5 shown as 14 at
    // 0.125. Its label stands at column 4j - 6, 14 rows above the curve: 236 - 150 - 14 = 72. The
    // straight line has no maximum, only the rising flag.
    for (const Case& c : cases) {
        const analysis::FittedCurve curve = analysis::CurveOf(c.coef, kH, 1, c.hzPerBin);
        EXPECT_EQ(curve.maxima, c.maxima) << c.name;
        EXPECT_EQ(curve.rising, c.rising) << c.name;
    }
}

TEST(WholeRecording, IsTheStepsInTurnAndLeavesTheProgramStateAlone) {
    Fourier::FftSetup(2048);
    std::vector<analysis::Frame> frames(3);
    for (std::size_t k = 0; k < frames.size(); ++k)
        for (int n = 0; n < 2048; ++n)
            frames[k][static_cast<std::size_t>(n)] =
                TComplex{2.5L + std::sin(0.3L * n * (k + 1)) + 0.5L * std::cos(0.05L * n), 0.0L};
    // Marks in the shared Fourier buffers, compared again at the end to show that ComputeRecording
    // wrote to none of these elements.
    Fourier::FrameBuf[5] = TComplex{1.0L, 2.0L};
    Fourier::SpectrumSum[20] = 3.0;
    Fourier::FitY[7] = 4.0;
    Fourier::FitCoef[2] = 5.0;

    const analysis::Recording r = analysis::ComputeRecording(frames, {0.75, kH, 1.25});

    std::array<double, 513> sums{};
    std::array<std::int32_t, 513> values{};
    // Each frame is taken by value because Fft transforms it in place.
    for (analysis::Frame f : frames) {
        Fourier::Fft(f.data(), 2047, 1);
        analysis::AddToSums(f.data(), 0.75, sums, values);
    }
    // Exact equality of doubles holds only if the recording adds the same rounded values in the
    // same order.
    EXPECT_EQ(r.sums, sums);
    std::array<double, 1025> x{}, y{};
    analysis::AverageSums(sums, x, y);
    EXPECT_EQ(r.fitX, x);
    EXPECT_EQ(r.fitY, y);
    Fourier::Matrix9 M;
    // coef starts at zero because the comparison below covers all its elements, and the last one
    // is expected to stay 0.
    Fourier::Vector9 rhs, coef{};
    Fourier::FitSetup(x.data(), y.data(), M, rhs);
    Fourier::GaussSolve(8, M, rhs, coef);
    EXPECT_TRUE(std::equal(std::begin(coef), std::end(coef), std::begin(r.coef)));
    EXPECT_EQ(r.coef[8], 0.0);
    // The 3 is the number of frames summed above, and must follow it if that changes.
    const analysis::FittedCurve curve = analysis::CurveOf(coef, kH, 3, 1.25);
    EXPECT_EQ(r.curve.values, curve.values);
    EXPECT_EQ(r.curve.maxima, curve.maxima);

    EXPECT_EQ(Fourier::FrameBuf[5].re, 1.0L);
    EXPECT_EQ(Fourier::FrameBuf[5].im, 2.0L);
    EXPECT_EQ(Fourier::SpectrumSum[20], 3.0);
    EXPECT_EQ(Fourier::FitY[7], 4.0);
    EXPECT_EQ(Fourier::FitCoef[2], 5.0);
}

} // namespace
