/*
 * Builds a picture of what is usual for each feature at each time of day, as a median and a
 * spread. Learn files raw values by slot into one open day. The first later day that Learn or At
 * meets closes it, which boils every slot down to a median and a MAD and drops the raw values. At
 * pools those summaries from days before the asked one through compute, and caches the answer per
 * slot until the day changes or another day closes.
 */
#include "events/baseline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace events {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMadToSigma = 1.4826;
// How far the neighbourhood of a slot may widen when a new colony's first
// days leave its own slots empty.
constexpr std::int32_t kWidestNeighbourhood = 3;

// Rounds down, so that a time before 1970 falls in the day that contains it: -1 ms is day -1, not
// day 0.
std::int64_t DayOf(std::int64_t timeMs) {
    return timeMs >= 0 ? timeMs / kDayMs : -((-timeMs + kDayMs - 1) / kDayMs);
}

} // namespace

// Reorders v, so callers must not rely on its order afterwards. Empty input gives NaN.
double MedianOf(std::vector<double>& v) {
    if (v.empty()) return kNaN;
    if (v.size() <= 16) {
        // A slot's few entries: sorting them in place is quicker than selecting.
        for (std::size_t i = 1; i < v.size(); ++i) {
            const double x = v[i];
            std::size_t j = i;
            for (; j > 0 && v[j - 1] > x; --j)
                v[j] = v[j - 1];
            v[j] = x;
        }
        const std::size_t h = v.size() / 2;
        return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    const double upper = *mid;
    if (v.size() % 2 == 1) return upper;
    // nth_element leaves nothing larger than the upper middle in front of it, so the other middle
    // value is the largest there.
    const double lower = *std::max_element(v.begin(), mid);
    return 0.5 * (lower + upper);
}

Baseline::Baseline(std::vector<double> minSpreads, BaselineOptions options,
                   std::vector<bool> watched)
    : minSpreads_(std::move(minSpreads)), watched_(std::move(watched)), options_(options),
      slots_(std::max<std::int32_t>(1, 1440 / std::max<std::int32_t>(1, options.slotMinutes))),
      features_(minSpreads_.size()), cache_(static_cast<std::size_t>(slots_)),
      cached_(static_cast<std::size_t>(slots_), false) {
    // Features without a flag count as watched.
    watched_.resize(features_, true);
}

void Baseline::Learn(std::int64_t timeMs, std::span<const double> values) {
    const std::int64_t day = DayOf(timeMs);
    if (open_.day >= 0 && day > open_.day) closeOpenDay();
    if (open_.day < 0) {
        open_.day = day;
        open_.values.assign(static_cast<std::size_t>(slots_) * features_, {});
    }
    const auto minute = static_cast<std::int32_t>((timeMs - day * kDayMs) / 60'000);
    // When slotMinutes does not divide the day, the last slot takes the remainder: 7 minutes give
    // 205 slots, and minute 1439 would land in slot 205 without the limit.
    const std::int32_t slot = std::min(slots_ - 1, minute / options_.slotMinutes);
    for (std::size_t f = 0; f < features_ && f < values.size(); ++f)
        if (watched_[f] && std::isfinite(values[f]))
            open_.values[static_cast<std::size_t>(slot) * features_ + f].push_back(values[f]);
}

void Baseline::closeOpenDay() {
    Day d;
    d.day = open_.day;
    d.summaries.resize(open_.values.size());
    std::vector<double> deviations;
    for (std::size_t i = 0; i < open_.values.size(); ++i) {
        std::vector<double>& v = open_.values[i];
        Summary& s = d.summaries[i];
        s.present = !v.empty();
        s.median = MedianOf(v);
        s.mad = kNaN;
        // Fewer than three values say too little about scatter; the NaN keeps such a slot out of
        // the pooled MADs while its median still counts.
        if (v.size() >= 3) {
            deviations.clear();
            for (const double x : v)
                deviations.push_back(std::fabs(x - s.median));
            s.mad = MedianOf(deviations);
        }
    }
    days_.push_back(std::move(d));
    while (days_.size() > static_cast<std::size_t>(std::max<std::int32_t>(1, options_.windowDays)))
        days_.pop_front();
    open_ = OpenDay{};
    // The closed day may change any slot's answer.
    std::fill(cached_.begin(), cached_.end(), false);
}

const std::vector<Baseline::Stat>& Baseline::At(std::int64_t timeMs) {
    const std::int64_t day = DayOf(timeMs);
    if (open_.day >= 0 && open_.day < day) closeOpenDay();
    if (day != cacheDay_) {
        cacheDay_ = day;
        std::fill(cached_.begin(), cached_.end(), false);
    }
    const auto minute = static_cast<std::int32_t>((timeMs - day * kDayMs) / 60'000);
    const std::int32_t slot = std::min(slots_ - 1, minute / options_.slotMinutes);
    const auto s = static_cast<std::size_t>(slot);
    if (!cached_[s]) {
        compute(slot);
        cached_[s] = true;
    }
    // The reference points into the cache, so a later call can change what it shows.
    return cache_[s].empty() ? none_ : cache_[s];
}

void Baseline::compute(std::int32_t slot) {
    std::vector<Stat>& out = cache_[static_cast<std::size_t>(slot)];
    out.assign(features_, Stat{kNaN, kNaN});
    bool any = false;
    for (std::size_t f = 0; f < features_; ++f) {
        if (!watched_[f]) continue;
        for (std::int32_t reach = options_.neighbourSlots;
             reach <= std::max(options_.neighbourSlots, kWidestNeighbourhood); ++reach) {
            gather_.clear();
            within_.clear();
            std::int32_t daysSeen = 0;
            for (const Day& d : days_) {
                // A day is not judged by its own values.
                if (d.day >= cacheDay_) continue;
                bool seen = false;
                for (std::int32_t k = -reach; k <= reach; ++k) {
                    // Wraps around midnight within the same day's summaries: with 96 slots, slot 0
                    // and k = -1 give slot 95.
                    const std::int32_t at = ((slot + k) % slots_ + slots_) % slots_;
                    const Summary& sum = d.summaries[static_cast<std::size_t>(at) * features_ + f];
                    if (!sum.present || !std::isfinite(sum.median)) continue;
                    gather_.push_back(sum.median);
                    if (std::isfinite(sum.mad)) within_.push_back(sum.mad);
                    seen = true;
                }
                daysSeen += seen ? 1 : 0;
            }
            // Too little history at this reach: try one slot wider on both sides. The narrowest
            // reach that suffices wins.
            if (daysSeen < options_.minDays ||
                gather_.size() < static_cast<std::size_t>(options_.minSummaries))
                continue;
            const double median = MedianOf(gather_);
            for (double& x : gather_)
                x = std::fabs(x - median);
            const double between = kMadToSigma * MedianOf(gather_);
            const double inside = within_.empty() ? 0.0 : kMadToSigma * MedianOf(within_);
            // Scatter between summaries and scatter within slots add as squares. Medians 10, 12,
            // 15 with MADs of 1 give 2.97 and 1.48, so about 3.32, unless the feature's minimum
            // spread is larger.
            const double spread = std::sqrt(between * between + inside * inside);
            out[f] = Stat{median, std::max(spread, minSpreads_[f])};
            any = true;
            break;
        }
    }
    // An empty entry tells At that no feature has a baseline here; otherwise those lacking one
    // stay NaN.
    if (!any) out.clear();
}

} // namespace events
