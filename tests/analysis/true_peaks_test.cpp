// An entry's true scale, and the strongest peaks of its stored magnitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/true_peaks.h"

namespace {

using analysis::ScaleOrigin;

TEST(EntryScale, RateFirstThenCalibrationElseBins) {
    struct Case {
        double rate, hzPerBin, wantHzPerBin;
        ScaleOrigin origin;
        bool calibrated;
    };
    const Case cases[] = {
        {2767.5675675675675, 1.0, 2767.5675675675675 / 2048, ScaleOrigin::Measured, false},
        {44100.0, 1.3514, 44100.0 / 2048, ScaleOrigin::Measured, true},
        {0.0, 1.3514, 1.3514, ScaleOrigin::Calibrated, true},
        {0.0, 1.0, 1.0, ScaleOrigin::Uncalibrated, false},
        {0.0, 0.0, 1.0, ScaleOrigin::Uncalibrated, false},
        {std::nan(""), -2.0, 1.0, ScaleOrigin::Uncalibrated, false},
        {-5.0, INFINITY, 1.0, ScaleOrigin::Uncalibrated, false},
    };
    for (const Case& c : cases) {
        const analysis::TrueScale s = analysis::EntryScale(c.rate, c.hzPerBin);
        EXPECT_EQ(s.hzPerBin, c.wantHzPerBin) << c.rate << " " << c.hzPerBin;
        EXPECT_EQ(s.origin, c.origin) << c.rate << " " << c.hzPerBin;
        EXPECT_EQ(s.hzPerBinCalibrated, c.calibrated) << c.rate << " " << c.hzPerBin;
    }
}

// The moduli of bins 10..512 of a 2048-point DFT of sines at the given bins
// (fractional ones between two bins) and amplitudes.
std::vector<double> Magnitudes(const std::vector<std::pair<double, double>>& sines) {
    constexpr int n = 2048;
    std::vector<double> x(n, 0.0);
    for (int t = 0; t < n; ++t)
        for (const auto& [bin, amplitude] : sines)
            x[static_cast<std::size_t>(t)] +=
                amplitude * std::sin(2.0 * std::numbers::pi * bin * t / n + 0.3);
    std::vector<double> m;
    for (int k = 10; k <= 512; ++k) {
        double re = 0.0, im = 0.0;
        for (int t = 0; t < n; ++t) {
            re += x[static_cast<std::size_t>(t)] * std::cos(2.0 * std::numbers::pi * k * t / n);
            im -= x[static_cast<std::size_t>(t)] * std::sin(2.0 * std::numbers::pi * k * t / n);
        }
        m.push_back(std::hypot(re, im));
    }
    return m;
}

TEST(StrongestPeaks, SinesFoundStrongestFirstWithinAFractionOfABin) {
    const std::vector<double> m = Magnitudes({{222.3, 1.0}, {333.7, 2.0}, {37.0, 0.5}});
    const double hzPerBin = 2767.5675675675675 / 2048;
    const auto peaks = analysis::StrongestPeaks(m, hzPerBin);
    ASSERT_EQ(peaks.size(), 3u);
    const double want[] = {333.7, 222.3, 37.0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(peaks[i].bin, want[i], 0.2) << i;
        EXPECT_DOUBLE_EQ(peaks[i].hz, peaks[i].bin * hzPerBin) << i;
    }
    // A sine on a bin is found on it (the others' leakage moves it a little);
    // the refined magnitude is near 1024 x amplitude.
    EXPECT_NEAR(peaks[2].bin, 37.0, 0.05);
    EXPECT_NEAR(peaks[2].magnitude, 1024 * 0.5, 5.0);
    // Refinement moves a peak off its bin, towards the stronger neighbour.
    EXPECT_GT(peaks[0].bin, 333.5);
    EXPECT_LT(peaks[1].bin, 222.5);
}

TEST(StrongestPeaks, EndsPlateausAndSilence) {
    // Rising to the last bin and falling from the first: no maximum there.
    std::vector<double> m(503, 1.0);
    m.front() = 50.0;
    m.back() = 60.0;
    m[100] = 5.0;
    m[101] = 5.0; // a plateau counts once, at its first bin
    const auto peaks = analysis::StrongestPeaks(m, 1.0, 5);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].bin, 110.0 + 0.5, 1e-9) << "the parabola puts it between the two";
    EXPECT_EQ(peaks[0].maximumBin, 110);
    EXPECT_TRUE(analysis::StrongestPeaks(std::vector<double>(503, 0.0), 1.0).empty());
    EXPECT_TRUE(analysis::StrongestPeaks({}, 1.0).empty());
    // A single peak among zeros stays on its bin with its own magnitude.
    std::vector<double> z(503, 0.0);
    z[200] = 3.0;
    const auto one = analysis::StrongestPeaks(z, 2.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].bin, 210.0);
    EXPECT_EQ(one[0].hz, 420.0);
    EXPECT_NEAR(one[0].magnitude, 3.0, 1e-12);
    EXPECT_EQ(one[0].maximumBin, 210);
}

// Every maximum refined, then all of them sorted stably: what the strongest
// few must be, bit for bit, however they are found.
std::vector<analysis::TruePeak> AllPeaksSorted(const std::vector<double>& m, double hzPerBin,
                                               std::size_t count, int firstBin) {
    std::vector<analysis::TruePeak> peaks;
    const auto ln = [](double x) { return std::log(std::max(x, 1e-300)); };
    for (std::size_t k = 1; k + 1 < m.size(); ++k) {
        if (!(m[k] > m[k - 1] && m[k] >= m[k + 1])) continue;
        const double a = ln(m[k - 1]), b = ln(m[k]), c = ln(m[k + 1]);
        const double curvature = a - 2.0 * b + c;
        double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
        delta = std::clamp(delta, -0.5, 0.5);
        analysis::TruePeak p;
        p.bin = static_cast<double>(firstBin) + static_cast<double>(k) + delta;
        p.hz = p.bin * hzPerBin;
        p.magnitude = std::exp(b - 0.25 * (a - c) * delta);
        p.maximumBin = firstBin + static_cast<int>(k);
        peaks.push_back(p);
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const auto& x, const auto& y) { return x.magnitude > y.magnitude; });
    if (peaks.size() > count) peaks.resize(count);
    return peaks;
}

TEST(StrongestPeaks, TheStrongestOfAllMaximaWhateverTheirNumber) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> noise(0.0, 1.0);
    for (int round = 0; round < 400; ++round) {
        std::vector<double> m(503);
        for (std::size_t k = 0; k < m.size(); ++k) {
            switch (round % 4) {
            case 0: // noise over a colony-like hum
                m[k] = 0.26 + 40.0 * std::exp(-std::pow((k - 170.0) / 45.0, 2)) * noise(rng);
                break;
            case 1: // few levels: equal maxima, plateaus, silent bins
                m[k] = std::floor(noise(rng) * 4.0);
                break;
            case 2: // equal peaks of equal shape: ties of the refined magnitudes
                m[k] = k % 7 == 3 ? 9.0 : (k % 7 == 2 || k % 7 == 4 ? 3.0 : 1.0);
                break;
            default: // wide range: tiny and huge
                m[k] = std::pow(10.0, noise(rng) * 12.0 - 8.0);
            }
        }
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{1000}}) {
            const auto want = AllPeaksSorted(m, 1.3514, count, 10);
            const auto got = analysis::StrongestPeaks(m, 1.3514, count, 10);
            ASSERT_EQ(got, want) << "round " << round << ", count " << count;
        }
    }
}

TEST(EntrySpectrum, PeaksAtTheEntrysTrueScale) {
    const std::vector<double> m = Magnitudes({{222.0, 1.0}});
    const analysis::TrueSpectrum t = analysis::EntrySpectrum(2767.5675675675675, 1.0, m);
    EXPECT_EQ(t.scale.origin, ScaleOrigin::Measured);
    ASSERT_FALSE(t.peaks.empty());
    EXPECT_NEAR(t.peaks[0].hz, 300.0, 0.02);
    EXPECT_EQ(t.peaks[0].maximumBin, 222);
    EXPECT_NEAR(analysis::EntrySpectrum(0.0, 1.0, m).peaks[0].hz, 222.0, 0.02);
}

TEST(StrongestPeaks, AreTheStrongestOfAllMaximaRefined) {
    // Noise over a wide range of levels, with lone bins beside silent ones and
    // maxima whose refinement lifts them past stronger bins.
    std::uint64_t x = 7;
    const auto next = [&] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(x >> 11) * 0x1.0p-53;
    };
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<double> m(503);
        for (double& v : m)
            v = std::pow(10.0, 6.0 * next() - 3.0) * (next() < 0.05 ? 0.0 : 1.0);
        if (trial % 3 == 0)
            for (std::size_t k = 0; k < m.size(); ++k)
                m[k] = 1.0 + 0.01 * next() + (k % 37 == 0 ? 2.0 + next() : 0.0);
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{8}})
            EXPECT_EQ(analysis::StrongestPeaks(m, 1.35, count), AllPeaksSorted(m, 1.35, count, 10))
                << trial << " " << count;
    }
}

} // namespace
