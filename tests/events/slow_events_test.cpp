// Slow colony events from journal entries: one event per condition, extended
// while it lasts; a new station from its third day at any period; a gap in
// the entries; the names and texts the program writes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "events/slow_detector.h"
#include "support/temp_dir.h"
#include "synth/colony_synth.h"
#include "synth/scoring.h"

namespace {

using events::Change;
using events::Kind;

TEST(EventNames, AreTheOnesTheProgramWritesAndReads) {
    const std::pair<Kind, const char*> names[] = {{Kind::SwarmPreparation, "swarm-preparation"},
                                                  {Kind::Queenless, "queenless"},
                                                  {Kind::Toot, "toot"},
                                                  {Kind::Quack, "quack"},
                                                  {Kind::Silence, "silence"},
                                                  {Kind::Disturbance, "disturbance"}};
    for (const auto& [kind, name] : names) {
        EXPECT_STREQ(events::KindName(kind), name);
        EXPECT_EQ(events::KindNamed(name), kind);
    }
    EXPECT_FALSE(events::KindNamed("swarm").has_value());
}

TEST(EventText, SaysWhatWhereHowMuchAndHowLong) {
    events::Event e;
    e.kind = Kind::SwarmPreparation;
    e.feature = "warble";
    e.lowHz = 225.0;
    e.highHz = 285.0;
    e.levelDb = 36.1;
    e.baselineDb = 30.0;
    e.startMs = 0;
    e.endMs = 14 * 3'600'000;
    EXPECT_EQ(events::Explain(e),
              "warble 225–285 Hz 6.1 dB above this colony's usual level at this hour for 14 h");
    e.kind = Kind::Silence;
    e.feature = "hum";
    e.levelDb = 10.0;
    e.endMs = 3 * 86'400'000;
    EXPECT_EQ(events::Explain(e),
              "hum 225–285 Hz 20.0 dB below this colony's usual level at this hour for 3 days");
    e.kind = Kind::Disturbance;
    e.levelDb = 44.0;
    e.startMs = e.endMs = 5'000'000;
    e.entryIds = {17};
    EXPECT_EQ(events::Explain(e), "sudden broadband sound 14.0 dB above this colony's usual level "
                                  "at this hour for one recording");
    EXPECT_EQ(events::DurationText(40'000), "40 s");
    EXPECT_EQ(events::DurationText(25 * 60'000), "25 min");
    EXPECT_EQ(events::DurationText(3 * 86'400'000), "3 days");
}

TEST(SlowEvents, AContinuingConditionIsOneEventExtendedWhileItLasts) {
    synth::EntryPlan plan;
    plan.seed = 41;
    plan.days = 12.0;
    plan.queenLostHour = 5.0 * 24.0 + 7.0;
    const auto history = synth::GenerateEntries(plan);
    events::Detector d;
    std::vector<Change> changes;
    for (const auto& e : history.entries)
        for (const auto& c : d.Add(e))
            changes.push_back(c);
    // One queenless event: raised once, then only extended, never a second.
    std::set<std::int64_t> serials;
    int raised = 0;
    for (const auto& c : changes) {
        if (c.event.kind != Kind::Queenless) continue;
        serials.insert(c.event.serial);
        raised += c.what == Change::What::Raised ? 1 : 0;
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(serials.size(), 1u);
    const auto all = d.Events();
    const auto slow = synth::SlowOnly(all);
    ASSERT_EQ(slow.size(), 1u);
    const auto& e = slow[0];
    EXPECT_EQ(e.kind, Kind::Queenless);
    EXPECT_EQ(e.colony, 1);
    EXPECT_TRUE(e.open); // the roar stays
    EXPECT_GT(e.endMs - e.startMs, 5 * 86'400'000LL);
    EXPECT_GT(e.DeltaDb(), 4.0);
    EXPECT_EQ(e.feature, "roar");
    // It rests on the entries that show it: all after the loss, in order.
    ASSERT_GT(e.entryIds.size(), 100u);
    EXPECT_TRUE(std::is_sorted(e.entryIds.begin(), e.entryIds.end()));
    const auto& first = history.entries[static_cast<std::size_t>(e.entryIds.front() - 1)];
    EXPECT_GE(first.timeMs, history.labels[0].onsetMs);
    EXPECT_EQ(e.explanation, events::Explain(e));
}

// A new station: the queen is lost on the colony's third day, at periods
// from a minute to an hour.
class NewStation : public ::testing::TestWithParam<double> {};

TEST_P(NewStation, FindsTheQueenlessColonyFromItsThirdDay) {
    for (const std::uint64_t seed : {5u, 6u}) {
        synth::EntryPlan plan;
        plan.seed = seed;
        plan.days = 3.5;
        plan.periodMinutes = GetParam();
        plan.queenLostHour = 2.0 * 24.0 + 8.0;
        const auto history = synth::GenerateEntries(plan);
        const auto slow = synth::SlowOnly(synth::DetectEntries(history));
        ASSERT_EQ(slow.size(), 1u) << "seed " << seed;
        const auto delay = synth::DelayHours(history.labels[0], slow);
        ASSERT_TRUE(delay.has_value());
        // Persistence counts entries: a few periods more at long periods.
        EXPECT_LE(*delay, 3.0 + 5.0 * GetParam() / 60.0) << "seed " << seed;
    }
}

std::string PeriodName(const ::testing::TestParamInfo<double>& info) {
    return std::to_string(static_cast<int>(info.param)) + "min";
}
INSTANTIATE_TEST_SUITE_P(Periods, NewStation, ::testing::Values(1.0, 15.0, 60.0), PeriodName);

TEST(SlowEvents, AGapOfDaysRaisesNothingAndTheColonyIsStillKnownAfterIt) {
    synth::EntryPlan plan;
    plan.seed = 23;
    plan.days = 20.0;
    plan.gapsHours = {{6.0 * 24.0 + 5.0, 11.0 * 24.0 + 17.0}};
    const auto quiet = synth::GenerateEntries(plan);
    EXPECT_TRUE(synth::SlowOnly(synth::DetectEntries(quiet)).empty());
    // The hum fades a day after the gap: found against the days before it.
    plan.silenceHour = 12.0 * 24.0 + 20.0;
    const auto silent = synth::GenerateEntries(plan);
    const auto slow = synth::SlowOnly(synth::DetectEntries(silent));
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].kind, Kind::Silence);
    EXPECT_LE(*synth::DelayHours(silent.labels[0], slow), 8.0);
}

TEST(SlowEvents, EntriesReadInTrueHertzFromTheirMeasuredRate) {
    // The same colony recorded at twice the rate: its spectrum spans twice
    // the hertz; features read per entry's own rate find the same hum.
    synth::EntryPlan plan;
    plan.seed = 8;
    plan.days = 1.0;
    plan.ordinaryTroubles = false;
    const auto slow = synth::GenerateEntries(plan);
    plan.sampleRate *= 2.0;
    const auto fast = synth::GenerateEntries(plan);
    const auto bands = features::DefaultBands();
    auto a = events::ObservationOf(slow.entries[40], bands);
    auto b = events::ObservationOf(fast.entries[40], bands);
    EXPECT_NEAR(a.features.fundamentalHz, b.features.fundamentalHz, 12.0);
    EXPECT_NEAR(a.features.fundamentalHz, slow.traits.f0Hz, 25.0);
    // Without a measured rate, HzPerBin (here: half the true scale) is used.
    auto unmeasured = fast.entries[40];
    unmeasured.sampleRate = 0.0;
    unmeasured.hzPerBin = fast.entries[40].hzPerBin / 2.0;
    const auto c = events::ObservationOf(unmeasured, bands);
    EXPECT_NEAR(c.features.fundamentalHz * 2.0, b.features.fundamentalHz, 12.0);
}

TEST(SlowEvents, AHistoryReadBackFromAJournalGivesTheSameEvents) {
    // Through a real SQLite journal, as an import and a later detection would.
    synth::EntryPlan plan;
    plan.seed = 12;
    plan.days = 9.0;
    plan.silenceHour = 7.0 * 24.0 + 3.0;
    const auto history = synth::GenerateEntries(plan);
    testing_support::TempDir dir("events-journal");
    auto j = journal::Journal::Open(journal::DefaultLocation(dir.Path()));
    j->AppendAll(history.entries);
    const auto back = j->Entries(journal::Query{});
    ASSERT_EQ(back.size(), history.entries.size());
    const auto direct = events::DetectAll(history.entries);
    const auto read = events::DetectAll(back);
    ASSERT_EQ(read.size(), direct.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].kind, direct[i].kind);
        EXPECT_EQ(read[i].startMs, direct[i].startMs);
        EXPECT_EQ(read[i].explanation, direct[i].explanation);
    }
    ASSERT_EQ(synth::SlowOnly(read).size(), 1u);
    EXPECT_EQ(synth::SlowOnly(read)[0].kind, Kind::Silence);
}

TEST(SlowEvents, EntriesOfSeveralColoniesAreKeptApart) {
    synth::EntryPlan plan;
    plan.seed = 3;
    plan.days = 9.0;
    plan.colony = 7;
    plan.queenLostHour = 6.0 * 24.0;
    auto seven = synth::GenerateEntries(plan);
    plan.seed = 4;
    plan.colony = 12;
    plan.queenLostHour.reset();
    auto twelve = synth::GenerateEntries(plan);
    std::vector<journal::Entry> both;
    both.insert(both.end(), seven.entries.begin(), seven.entries.end());
    both.insert(both.end(), twelve.entries.begin(), twelve.entries.end());
    std::stable_sort(both.begin(), both.end(),
                     [](const auto& x, const auto& y) { return x.timeMs < y.timeMs; });
    const auto slow = synth::SlowOnly(events::DetectAll(both));
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].colony, 7);
    EXPECT_EQ(slow[0].kind, Kind::Queenless);
}

TEST(SlowEvents, DetectingAWholeHistoryAtOnceGivesWhatEntryByEntryGives) {
    // DetectAll computes features on several threads, blocks ahead of the
    // detector: two colonies interleaved over blocks, and entries without a
    // colony among them, must give exactly the events of one entry at a time.
    synth::EntryPlan plan;
    plan.seed = 21;
    plan.days = 40.0;
    plan.colony = 2;
    plan.queenLostHour = 30.0 * 24.0;
    auto two = synth::GenerateEntries(plan);
    plan.seed = 22;
    plan.colony = 5;
    plan.queenLostHour.reset();
    plan.silenceHour = 25.0 * 24.0;
    auto five = synth::GenerateEntries(plan);
    std::vector<journal::Entry> all;
    all.insert(all.end(), two.entries.begin(), two.entries.end());
    all.insert(all.end(), five.entries.begin(), five.entries.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& x, const auto& y) { return x.timeMs < y.timeMs; });
    for (std::size_t i = 0; i < all.size(); i += 97)
        all[i].colonyNumber.reset();
    ASSERT_GT(all.size(), 5000u);

    events::Detector one;
    for (const journal::Entry& e : all)
        one.Add(e);
    const auto expected = one.Events();
    const auto got = events::DetectAll(all);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(synth::SlowOnly(got).size(), 2u);
}

} // namespace
