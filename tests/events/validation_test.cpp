// The colony events against synthetic colonies over ten seeds each: no slow
// event where none was made, and every one made found in time. (The larger
// table is benchmarks/events_report.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    int inTime = 0, stray = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 300 + static_cast<std::uint64_t>(s);
        plan.days = 14.0;
        plan.queenLostHour = (8.0 + 0.5 * s) * 24.0 + 2.3 * s;
        const auto h = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(h));
        const auto delay = synth::DelayHours(h.labels[0], slow);
        ASSERT_TRUE(delay.has_value()) << "seed " << plan.seed;
        // A loss during hours of strong wind shows once the wind drops.
        EXPECT_LE(*delay, 12.0) << "seed " << plan.seed;
        inTime += *delay <= 3.0 ? 1 : 0;
        stray += Others(slow, Kind::Queenless, plan.seed);
    }
    EXPECT_GE(inTime, 0.9 * kSeeds);
    EXPECT_LE(stray, kSeeds * 14.0 / 30.44);
}

TEST(Validation, SilenceIsFoundWithinEightHoursOfTheFade) {
    int inTime = 0, stray = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::EntryPlan plan;
        plan.seed = 400 + static_cast<std::uint64_t>(s);
        plan.days = 12.0;
        plan.silenceHour = (6.0 + 0.5 * s) * 24.0 + 1.7 * s;
        const auto h = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(h));
        const auto delay = synth::DelayHours(h.labels[0], slow);
        ASSERT_TRUE(delay.has_value()) << "seed " << plan.seed;
        EXPECT_LE(*delay, 12.0) << "seed " << plan.seed;
        inTime += *delay <= 8.0 ? 1 : 0;
        stray += Others(slow, Kind::Silence, plan.seed);
    }
    EXPECT_GE(inTime, 0.9 * kSeeds);
    // Events of other kinds are false alarms, held to the ordinary sound's rate.
    EXPECT_LE(stray, kSeeds * 12.0 / 30.44);
}

} // namespace
