// A colony's usual sound, learnt from its own history: for each feature,
// robust statistics by time of day over a window of days.
//
// The day (UTC) is cut into slots (an hour by default). Every slot of every
// day keeps the median of the entries that fell in it and how far they spread
// (their MAD), so one entry every minute and one every hour give the same
// kind of summary. The usual value at a moment is the median of the
// summaries of its slot and the neighbouring slots on each of the last
// `windowDays` days that hold entries (days before the moment's own day), and
// its spread combines how those summaries differ from day to day with how
// entries spread within a slot (both MAD-based, so a knock or a rainy
// afternoon barely moves them). So:
//  - the daily cycle is learnt, not reported (each hour against its own hours);
//  - slow seasonal change is followed as the window moves on;
//  - a gap of days costs nothing: the window is the last days that have
//    entries, however long ago, and no slot is ever filled in;
//  - it answers from the third day of entries on: two earlier days, at least
//    three summaries (the neighbourhood widens to +-3 slots to find them).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace events {

struct BaselineOptions {
    std::int32_t windowDays = 14;    // days with entries the baseline is learnt over
    std::int32_t slotMinutes = 60;   // the time-of-day slot
    std::int32_t neighbourSlots = 1; // slots on each side taken with a slot
    std::int32_t minDays = 2;        // days with entries needed before it answers
    std::int32_t minSummaries = 3;   // slot summaries needed before it answers
};

class Baseline {
  public:
    // One statistic of one feature; NaN while not known yet.
    struct Stat {
        double median;
        double spread; // a standard deviation's worth (1.4826 MAD), never below the floor
    };

    // `minSpreads`: one floor per feature, so that a very steady colony does
    // not make a tenth of a dB an event.
    // `watched`: the features it answers for (empty: all); the others are
    // taken but never summed up, their statistics NaN.
    explicit Baseline(std::vector<double> minSpreads, BaselineOptions options = {},
                      std::vector<bool> watched = {});

    // Learns one entry's values (NaN: not measured). Entries come in time order.
    void Learn(std::int64_t timeMs, std::span<const double> values);

    // The colony's usual values at the time of day of timeMs, from the days
    // with entries before timeMs's day. Empty while it cannot answer yet.
    const std::vector<Stat>& At(std::int64_t timeMs);

    // Days with entries learnt so far that the window still holds.
    std::size_t Days() const { return days_.size() + (open_.day >= 0 ? 1 : 0); }

  private:
    struct Summary {
        double median;
        double mad; // of the entries within the slot (NaN below 3 entries)
        bool present;
    };
    struct Day {
        std::int64_t day = -1;
        std::vector<Summary> summaries; // [slot * features + feature]
    };
    struct OpenDay {
        std::int64_t day = -1;
        std::vector<std::vector<double>> values; // [slot * features + feature]: entries
    };

    void closeOpenDay();
    void compute(std::int32_t slot);

    std::vector<double> minSpreads_;
    std::vector<bool> watched_;
    BaselineOptions options_;
    std::int32_t slots_;
    std::size_t features_;
    std::deque<Day> days_;
    OpenDay open_;
    // Per slot: the statistics for the current set of days, and whether they
    // have been computed since that set last changed.
    std::vector<std::vector<Stat>> cache_;
    std::vector<bool> cached_;
    std::int64_t cacheDay_ = -1; // the day the cache answers for
    std::vector<Stat> none_;
    std::vector<double> gather_, within_;
};

// The median of the values (which it reorders); NaN for none.
double MedianOf(std::vector<double>& values);

} // namespace events
