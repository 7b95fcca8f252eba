// The window's arithmetic: bands as typed, band levels, the strongest
// maximum, and how the heat map's grid treats spacing and gaps.
#include <gtest/gtest.h>

#include <cmath>

#include "journalwindow/timeline.h"
#include "tone_journal.h"

using namespace journalwindow;
using namespace journalwindow_test;

namespace {

TEST(Bands, ReadAsTyped) {
    struct Case {
        const char* text;
        std::optional<std::vector<Band>> bands;
    };
    const Case cases[] = {
        {"100-300, 300-500, 500-700", DefaultBands()},
        {" 350 - 500 ;50-90.5", std::vector<Band>{{350, 500}, {50, 90.5}}},
        {"300-100", std::nullopt},
        {"100", std::nullopt},
        {"-100-300", std::nullopt},
        {"a-b", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseBands(c.text), c.bands);
    }
    EXPECT_EQ(ParseBands(FormatBands(DefaultBands())), DefaultBands());
}

TEST(Levels, BandLevelAndStrongestMaximum) {
    const journal::Entry e = ToneEntry("1", 0, 400.0);
    const EntryLevels l = LevelsOf(e);
    EXPECT_NEAR(l.LevelAt(400.0), 60.0, 1e-4);
    EXPECT_NEAR(l.LevelAt(402.0), 60.0, 1e-4); // the nearest bin
    EXPECT_TRUE(std::isnan(l.LevelAt(10.0)));
    // 300-500 Hz holds 40 bins: one at 1e6 power, two at 1e4, the rest at 1.
    const double expected = 10.0 * std::log10((1e6 + 2e4 + 37.0) / 40.0);
    EXPECT_NEAR(BandLevelDb(e.magnitudes, l.hzPerBin, {300.0, 500.0}), expected, 1e-9);
    EXPECT_NEAR(BandLevelDb(e.magnitudes, l.hzPerBin, {100.0, 300.0}), 0.0, 1e-9);
    EXPECT_TRUE(std::isnan(BandLevelDb(e.magnitudes, l.hzPerBin, {0.0, 40.0})));
    // Below the levels' floor a bin counts at it: 1e-24 of power, -240 dB.
    const std::vector<double> silent(journal::kBinCount, 0.0);
    EXPECT_NEAR(BandLevelDb(silent, l.hzPerBin, {300.0, 500.0}), -240.0, 1e-9);
    // Read with bands, an entry holds each one's level, in their order.
    const EntryLevels withBands = LevelsOf(e, {{300.0, 500.0}, {0.0, 40.0}, {100.0, 300.0}});
    ASSERT_EQ(withBands.bandDb.size(), 3u);
    EXPECT_EQ(withBands.bandDb[0], BandLevelDb(e.magnitudes, l.hzPerBin, {300.0, 500.0}));
    EXPECT_TRUE(std::isnan(withBands.bandDb[1]));
    EXPECT_EQ(withBands.bandDb[2], BandLevelDb(e.magnitudes, l.hzPerBin, {100.0, 300.0}));
    EXPECT_TRUE(l.bandDb.empty());

    journal::Entry two = e;
    two.maximaHz = {100.0, 400.0, 900.0}; // labelled along the curve, not by strength
    EXPECT_EQ(StrongestMaximumHz(two), 400.0);
    two.maximaHz.clear();
    EXPECT_EQ(StrongestMaximumHz(two), 400.0);
}

TEST(HeatGrid, RegularEntriesFillIrregularOnesToo) {
    // Entries 15 minutes apart, give or take a minute: no holes between them.
    std::vector<EntryLevels> held;
    for (int i = 0; i < 200; ++i)
        held.push_back(
            LevelsOf(ToneEntry("1", i * kSpacingMs + (i % 3 - 1) * 60'000 + 120'000, 300.0)));
    std::vector<const EntryLevels*> entries;
    for (const auto& e : held)
        entries.push_back(&e);
    EXPECT_NEAR(TypicalSpacingMs(entries), kSpacingMs, 60'000);
    const HeatGrid g = BuildHeatGrid(entries, 0, 200 * kSpacingMs, 2000);
    EXPECT_EQ(g.columnMs, TypicalSpacingMs(entries));
    for (int col = 0; col < g.columns; ++col)
        EXPECT_FALSE(std::isnan(g.value(col, 0))) << col;
    EXPECT_EQ(g.rows, journal::kBinCount);
    EXPECT_DOUBLE_EQ(g.lowHz, 50.0);
}

TEST(HeatGrid, ManyEntriesShareAColumnAndGapsStayEmpty) {
    std::vector<EntryLevels> held;
    for (int i = 0; i < 1000; ++i)
        held.push_back(LevelsOf(
            ToneEntry("1", (i < 500 ? i : i + 500) * kSpacingMs, i < 500 ? 300.0 : 400.0)));
    std::vector<const EntryLevels*> entries;
    for (const auto& e : held)
        entries.push_back(&e);
    const HeatGrid g = BuildHeatGrid(entries, 0, 1500 * kSpacingMs, 100);
    EXPECT_EQ(g.columns, 100);
    EXPECT_EQ(g.columnMs, 15 * kSpacingMs);
    const int tone300 = 300 / 5 - 10, tone400 = 400 / 5 - 10;
    EXPECT_NEAR(g.value(10, tone300), 60.0, 1e-4);
    EXPECT_NEAR(g.value(80, tone400), 60.0, 1e-4);
    for (int col = 34; col < 66; ++col)
        EXPECT_TRUE(std::isnan(g.value(col, tone300))) << col;
}

TEST(HeatGrid, EntriesAtDifferentScalesShareTheFinestRows) {
    journal::Entry coarse = ToneEntry("1", 0, 400.0);
    journal::Entry fine = ToneEntry("1", kSpacingMs, 400.0);
    fine.hzPerBin = 2.5;
    fine.sampleRate = 2048 * 2.5; // measured at half the rate
    fine.magnitudes.assign(journal::kBinCount, kFloor);
    fine.magnitudes[160 - 10] = kTone; // 400 Hz at 2.5 Hz a bin
    std::vector<EntryLevels> held{LevelsOf(coarse), LevelsOf(fine)};
    const HeatGrid g = BuildHeatGrid({&held[0], &held[1]}, 0, 2 * kSpacingMs, 2000);
    EXPECT_DOUBLE_EQ(g.rowHz, 2.5);
    EXPECT_DOUBLE_EQ(g.lowHz, 25.0);
    const int row400 = static_cast<int>((400.0 - 25.0) / 2.5);
    EXPECT_NEAR(g.value(0, row400), 60.0, 1e-4);
    EXPECT_NEAR(g.value(1, row400), 60.0, 1e-4);
    EXPECT_TRUE(std::isnan(g.value(0, 0))); // below the coarse scale's first bin
}

} // namespace

namespace {

// True hertz: the measured rate over the frame's 2048 samples where the rate
// was measured, HzPerBin otherwise; and whether either is a real scale.
TEST(TrueHertz, FromTheMeasuredRateElseHzPerBin) {
    struct Case {
        const char* name;
        double sampleRate, hzPerBin;
        double binHz;
        bool known;
    };
    const Case cases[] = {
        {"measured", 2048 * 6.0, 5.0, 6.0, true},
        {"not measured, calibrated", 0.0, 5.0, 5.0, true},
        {"not measured, never calibrated", 0.0, 1.0, 1.0, false},
        {"measured, never calibrated", 11025.0, 1.0, 11025.0 / 2048, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal::Entry e = ToneEntry("1", 0, 300.0);
        e.sampleRate = c.sampleRate;
        e.hzPerBin = c.hzPerBin;
        // The fitted curve's maximum, labelled at the entry's HzPerBin, lies at
        // bin 60; the tone, the sound's strongest peak, is what the trend shows.
        e.maximaHz = {60 * c.hzPerBin};
        const double toneBin = std::round(300.0 / kHzPerBin);
        EXPECT_EQ(TrueHzPerBin(e), c.binHz);
        EXPECT_EQ(ScaleKnown(e), c.known);
        const EntryLevels l = LevelsOf(e);
        EXPECT_EQ(l.FrequencyOf(0), journal::kFirstBin * c.binHz);
        EXPECT_EQ(l.scaleKnown, c.known);
        EXPECT_DOUBLE_EQ(l.strongestHz, toneBin * c.binHz);
    }
}

} // namespace
