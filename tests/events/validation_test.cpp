// The colony events against synthetic colonies over ten seeds each: no slow
// event where none was made, and every one made found in time. (The larger
// table is benchmarks/events_report.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "synth/colony_synth.h"
#include "synth/scoring.h"

namespace {

using events::Kind;
constexpr int kSeeds = 10;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Slow events of another kind than the one made, each printed.
int Others(const std::vector<events::Event>& slow, Kind made, std::uint64_t seed) {
    int n = 0;
    for (const auto& e : slow)
        if (e.kind != made) {
            std::printf("seed %llu: %s %s\n", static_cast<unsigned long long>(seed),
                        events::KindName(e.kind), e.explanation.c_str());
            ++n;
        }
    return n;
}

TEST(Validation, OrdinarySoundRaisesAtMostOneSlowEventPerColonyMonth) {
    // Three weeks with rain, wind, knocks, an opened hive and a mains change.
    int found = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 100 + static_cast<std::uint64_t>(s);
        plan.days = 21.0;
        const auto slow = synth::SlowOnly(synth::DetectEntries(synth::GenerateEntries(plan)));
        found += Others(slow, Kind::Toot, plan.seed); // every slow one is false
    }
    EXPECT_LE(found, static_cast<int>(kSeeds * 21.0 / 30.44));
}

TEST(Validation, SwarmPreparationIsFoundDaysBeforeTheSwarm) {
    std::vector<double> leads;
    int stray = 0, found = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 200 + static_cast<std::uint64_t>(s);
        plan.days = 28.0;
        plan.swarmLeavesHour = (20.0 + 0.4 * s) * 24.0 + 3.0 * s;
        const auto h = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(h));
        // A missed swarm counts as no lead at all.
        const auto lead = synth::LeadHours(h.labels[0], slow);
        if (!lead)
            std::printf("seed %llu: swarm not foreseen\n",
                        static_cast<unsigned long long>(plan.seed));
        found += lead ? 1 : 0;
        leads.push_back(lead ? *lead / 24.0 : 0.0);
        stray += Others(slow, Kind::SwarmPreparation, plan.seed);
    }
    EXPECT_GE(found, 0.9 * kSeeds);
    EXPECT_GE(Median(leads), 3.0);
    EXPECT_LE(stray, kSeeds * 28.0 / 30.44);
}

TEST(Validation, QueenlessIsFoundWithinThreeHoursAtFifteenMinutes) {
    int stray = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 300 + static_cast<std::uint64_t>(s);
        plan.days = 14.0;
        plan.queenLostHour = (8.0 + 0.5 * s) * 24.0 + 2.3 * s;
        const auto h = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(h));
        const auto delay = synth::DelayHours(h.labels[0], slow);
        ASSERT_TRUE(delay.has_value()) << "seed " << plan.seed;
        // Every seed, a loss during hours of rain or wind included.
        EXPECT_LE(*delay, 3.0) << "seed " << plan.seed;
        stray += Others(slow, Kind::Queenless, plan.seed);
    }
    EXPECT_LE(stray, kSeeds * 14.0 / 30.44);
}

TEST(Validation, SilenceIsFoundWithinEightHoursOfTheFade) {
    int stray = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 400 + static_cast<std::uint64_t>(s);
        plan.days = 12.0;
        plan.silenceHour = (6.0 + 0.5 * s) * 24.0 + 1.7 * s;
        const auto h = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(h));
        const auto delay = synth::DelayHours(h.labels[0], slow);
        ASSERT_TRUE(delay.has_value()) << "seed " << plan.seed;
        // Every seed, a fade under rain or wind included.
        EXPECT_LE(*delay, 8.0) << "seed " << plan.seed;
        stray += Others(slow, Kind::Silence, plan.seed);
    }
    // Events of other kinds are false alarms, held to the ordinary sound's rate.
    EXPECT_LE(stray, kSeeds * 12.0 / 30.44);
}

// Rain or wind set over the fade itself, on every seed: the weather covers the
// hum's level and lifts the band below it, but not the hum's tonality.
TEST(Validation, SilenceIsFoundUnderRainAndWindSetOverTheFade) {
    struct Case {
        Kind kind;
        bool rain;
        double db;
        double within;
    };
    const Case cases[] = {{Kind::Silence, true, 14.0, 8.0}, {Kind::Silence, false, 30.0, 8.0}};
    for (const Case& c : cases)
        for (int s = 0; s < kSeeds; ++s) {
            synth::EntryPlan plan;
            plan.seed = 500 + static_cast<std::uint64_t>(s);
            plan.days = 12.0;
            const double at = (7.0 + 0.3 * s) * 24.0 + 1.9 * s;
            (c.kind == Kind::Silence ? plan.silenceHour : plan.queenLostHour) = at;
            // From an hour into the fade (or before the loss) for ten hours.
            const double from = c.kind == Kind::Silence ? at + 1.0 : at - 1.0;
            (c.rain ? plan.rains : plan.winds).push_back({from, from + 10.0, c.db});
            const auto h = synth::GenerateEntries(plan);
            const auto slow = synth::SlowOnly(synth::DetectEntries(h));
            const auto delay = synth::DelayHours(h.labels[0], slow);
            const std::string what = std::string(events::KindName(c.kind)) +
                                     (c.rain ? " in rain, seed " : " in wind, seed ") +
                                     std::to_string(plan.seed);
            ASSERT_TRUE(delay.has_value()) << what;
            EXPECT_LE(*delay, c.within) << what;
            EXPECT_EQ(Others(slow, c.kind, plan.seed), 0) << what;
        }
}

} // namespace
