// The features of a recorded spectrum in true hertz: band levels with narrow
// lines cut, the total, the centroid, the fundamental and the true peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/spectrum_features.h"

namespace {

constexpr std::int32_t kFirst = 10;
constexpr std::size_t kBins = 503;

// A floor of magnitude 1 with a broad hum at f0 (and its harmonics) at a
// given bin width.
std::vector<double> Hum(double f0, double hzPerBin, double peak = 100.0, double width = 12.0) {
    std::vector<double> m(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
        const double f = (kFirst + static_cast<double>(k)) * hzPerBin;
        double p = 1.0;
        for (int h = 1; h <= 3; ++h) {
            const double z = (f - h * f0) / (width * std::sqrt(h));
            p += peak * peak / (h * h * h) * std::exp(-0.5 * z * z);
        }
        m[k] = std::sqrt(p);
    }
    return m;
}

TEST(SpectrumFeatures, FlatSpectrumGivesItsLevelInEveryBandAndTheTotal) {
    const std::vector<double> flat(kBins, 10.0); // 20 dB
    const auto f = features::ComputeFeatures(flat, kFirst, 1.3513, features::DefaultBands());
    ASSERT_EQ(f.bands.size(), 5u);
    for (const auto& b : f.bands) {
        EXPECT_NEAR(b.levelDb, 20.0, 1e-9);
        EXPECT_NEAR(b.floorDb, 20.0, 1e-9);
    }
    EXPECT_NEAR(f.totalDb, 20.0, 1e-9);
    // The centroid of a flat spectrum is the middle of the range from 60 Hz up.
    EXPECT_NEAR(f.centroidHz, 0.5 * (60.0 + 512 * 1.3513), 1.5);
}

TEST(SpectrumFeatures, FundamentalAndPeaksAreInTrueHertz) {
    // The same hum measured at two rates: its features follow the rate.
    for (const double rate : {2767.57, 5535.0}) {
        const double hz = features::TrueHzPerBin(rate, 1.0);
        EXPECT_DOUBLE_EQ(hz, rate / 2048.0);
        const auto f =
            features::ComputeFeatures(Hum(247.0, hz), kFirst, hz, features::DefaultBands());
        EXPECT_NEAR(f.fundamentalHz, 247.0, 0.5 * hz) << rate;
        ASSERT_FALSE(f.peaks.empty());
        EXPECT_NEAR(f.peaks[0].hz, 247.0, 0.5 * hz) << rate;
        EXPECT_NEAR(f.peaks[0].db, 40.0, 0.2) << rate;
        // The hum band holds the fundamental: well above the floor there.
        EXPECT_GT(f.bands[1].levelDb, f.bands[1].floorDb + 10.0);
    }
    // No measured rate: HzPerBin.
    EXPECT_DOUBLE_EQ(features::TrueHzPerBin(0.0, 1.25), 1.25);
}

TEST(SpectrumFeatures, HalfThePitchDoesNotWinTheFundamental) {
    // Strong second harmonic: the harmonic sum still picks the true pitch.
    const double hz = 2767.57 / 2048.0;
    auto m = Hum(300.0, hz);
    const auto f = features::ComputeFeatures(m, kFirst, hz, features::DefaultBands());
    EXPECT_NEAR(f.fundamentalHz, 300.0, hz);
}

TEST(SpectrumFeatures, MainsLinesDoNotMoveTheBandLevels) {
    const double hz = 2767.57 / 2048.0;
    const auto plain = Hum(250.0, hz);
    auto lines = plain;
    // 50 Hz and its harmonics, 45 dB over the floor (above the hum), one bin wide.
    for (int h = 1; h <= 7; ++h)
        lines[static_cast<std::size_t>(std::lround(50.0 * h / hz)) - kFirst] = 177.8;
    const auto a = features::ComputeFeatures(plain, kFirst, hz, features::DefaultBands());
    const auto b = features::ComputeFeatures(lines, kFirst, hz, features::DefaultBands());
    for (std::size_t i = 0; i < a.bands.size(); ++i) {
        EXPECT_NEAR(a.bands[i].levelDb, b.bands[i].levelDb, 0.3) << i;
        // A line on the hum's steep skirt shifts the skirt there by a bin.
        EXPECT_NEAR(a.bands[i].floorDb, b.bands[i].floorDb, 1.5) << i;
    }
    EXPECT_NEAR(a.totalDb, b.totalDb, 0.3);
    // The peaks are of the spectrum as it is: the mains lines show there.
    bool mains = false;
    for (const auto& p : b.peaks)
        mains = mains || std::fabs(p.hz - 50.0 * std::round(p.hz / 50.0)) < 1.0;
    EXPECT_TRUE(mains);
}

TEST(SpectrumFeatures, BandsOutsideTheSpectrumAndSilenceHaveNoFalseValues) {
    // At 1 kHz the spectrum reaches 250 Hz: the roar and high bands are not in it.
    const double hz = 1000.0 / 2048.0;
    const auto f = features::ComputeFeatures(Hum(200.0, hz), kFirst, hz, features::DefaultBands());
    EXPECT_FALSE(std::isnan(f.bands[0].levelDb)); // low
    EXPECT_TRUE(std::isnan(f.bands[3].levelDb));  // roar
    EXPECT_TRUE(std::isnan(f.bands[4].floorDb));  // high
    const std::vector<double> zero(kBins, 0.0);
    const auto s = features::ComputeFeatures(zero, kFirst, 1.35, features::DefaultBands());
    EXPECT_EQ(s.totalDb, -300.0);
    EXPECT_EQ(s.bands[1].levelDb, -300.0);
    EXPECT_TRUE(s.peaks.empty());
    // No usable scale: nothing at all.
    const auto none = features::ComputeFeatures(zero, kFirst, 0.0, features::DefaultBands());
    EXPECT_TRUE(std::isnan(none.totalDb));
}

TEST(SpectrumFeatures, TheHumsContrastOutlastsRainAndGoesWithTheHum) {
    const double hz = 2767.57 / 2048.0;
    const auto bands = features::DefaultBands();
    const auto hum = features::ComputeFeatures(Hum(250.0, hz), kFirst, hz, bands);
    EXPECT_GT(hum.humContrastDb, 15.0);
    // Broadband noise 20 times the floor's power adds that much to the core
    // and to the flanks alike: the contrast is what the usual one over the
    // risen flanks gives.
    auto wet = Hum(250.0, hz);
    for (double& m : wet)
        m = std::sqrt(m * m + 20.0);
    const auto rain = features::ComputeFeatures(wet, kFirst, hz, bands);
    const double flank = std::pow(10.0, 0.1 * hum.humFlankDb);
    EXPECT_NEAR(rain.humFlankDb, 10.0 * std::log10(flank + 20.0), 0.1);
    const double excess = std::pow(10.0, 0.1 * hum.humContrastDb) - 1.0;
    EXPECT_NEAR(rain.humContrastDb, 10.0 * std::log10(1.0 + excess * flank / (flank + 20.0)), 0.1);
    EXPECT_GT(rain.humContrastDb, 5.0);
    // Without the hum the same noise has no contrast, wherever it looks.
    const std::vector<double> flat(kBins, std::sqrt(21.0));
    EXPECT_NEAR(features::ComputeFeatures(flat, kFirst, hz, bands).humContrastDb, 0.0, 1e-9);
    // Wind, falling steeply from the low end, has no core above its flanks.
    std::vector<double> wind(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
        const double f = (kFirst + static_cast<double>(k)) * hz;
        wind[k] = std::sqrt(1.0 + 1e4 / (1.0 + std::pow(f / 70.0, 4.0)));
    }
    EXPECT_LT(features::ComputeFeatures(wind, kFirst, hz, bands).humContrastDb, 0.5);
}

} // namespace
