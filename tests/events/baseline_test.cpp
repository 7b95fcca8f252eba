// A colony's baseline: by time of day, from its third day on, at any period,
// across gaps, following slow change.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "events/baseline.h"

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kStart = 1'777'593'600'000; // a midnight, UTC

// A feature with a daily cycle of +-6 around `level`.
double Cycle(std::int64_t t, double level) {
    const double hour = static_cast<double>((t - kStart) % kDay) / kHour;
    return level + 6.0 * std::sin(2.0 * std::numbers::pi * hour / 24.0);
}

void Feed(events::Baseline& b, std::int64_t from, std::int64_t to, std::int64_t period,
          double level) {
    for (std::int64_t t = from; t < to; t += period) {
        const double v = Cycle(t, level);
        b.Learn(t, std::span<const double>(&v, 1));
    }
}

TEST(Baseline, AnswersFromTheThirdDayWithTheDailyCycleAtAnyPeriod) {
    for (const std::int64_t period : {60'000LL, 15 * 60'000LL, 60 * 60'000LL}) {
        events::Baseline b({1.0});
        Feed(b, kStart, kStart + kDay, period, 40.0);
        // The second day: only one earlier day, no answer yet.
        EXPECT_TRUE(b.At(kStart + kDay + 6 * kHour).empty()) << period;
        Feed(b, kStart + kDay, kStart + 2 * kDay, period, 40.0);
        for (const std::int64_t hour : {0, 6, 12, 18}) {
            const std::int64_t t = kStart + 2 * kDay + hour * kHour + 30 * 60'000;
            const auto& s = b.At(t);
            ASSERT_EQ(s.size(), 1u) << period;
            // Each hour against its own hours: the cycle is learnt.
            EXPECT_NEAR(s[0].median, Cycle(t, 40.0), 1.7) << period << " " << hour;
            EXPECT_GE(s[0].spread, 1.0);
            EXPECT_LT(s[0].spread, 3.0);
        }
    }
}

TEST(Baseline, AGapOfDaysLeavesTheLastDaysWithEntries) {
    events::Baseline b({1.0});
    Feed(b, kStart, kStart + 5 * kDay, 15 * 60'000, 40.0);
    // Ten days without entries, then the colony again.
    const std::int64_t back = kStart + 15 * kDay + 9 * kHour;
    const auto& s = b.At(back);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].median, Cycle(back, 40.0), 1.0);
}

TEST(Baseline, FollowsSlowChangeOverItsWindowAndIgnoresAFewOddEntries) {
    events::Baseline b({1.0});
    Feed(b, kStart, kStart + 14 * kDay, 15 * 60'000, 40.0);
    // A knock every few hours: one entry 30 dB up.
    for (std::int64_t t = kStart + 3 * kHour; t < kStart + 14 * kDay; t += 5 * kHour) {
        const double v = 70.0;
        b.Learn(t + 60'000, std::span<const double>(&v, 1));
    }
    const std::int64_t t = kStart + 14 * kDay + 12 * kHour;
    EXPECT_NEAR(b.At(t)[0].median, Cycle(t, 40.0), 1.0);
    // The colony is 10 dB louder from now on: after a window of days the
    // baseline is its new sound.
    Feed(b, kStart + 14 * kDay, kStart + 30 * kDay, 15 * 60'000, 50.0);
    const std::int64_t later = kStart + 30 * kDay + 12 * kHour;
    EXPECT_NEAR(b.At(later)[0].median, Cycle(later, 50.0), 1.0);
    EXPECT_LE(b.Days(), 15u);
}

TEST(Baseline, MedianOfEvenAndOddCounts) {
    std::vector<double> odd{3.0, 1.0, 2.0}, even{4.0, 1.0, 3.0, 2.0}, none;
    EXPECT_EQ(events::MedianOf(odd), 2.0);
    EXPECT_EQ(events::MedianOf(even), 2.5);
    EXPECT_TRUE(std::isnan(events::MedianOf(none)));
}

} // namespace
