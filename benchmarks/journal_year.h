// A synthetic year of the journal: 10 colonies recorded every 15 minutes
// (350 400 entries), each entry's magnitudes a colony-like spectrum with the
// noise of a real recording, so that what compression gains is honest: the
// 8-bit converter's quantisation floor, the colony's broad hum drifting
// through the day and the year, its fundamental and two harmonics, the
// mains hum at 50 Hz and its harmonics, each bin scattered by the spread of
// 10 frames' averaged moduli (16 %), so every bit below the first few is noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/journal_samples.h"

namespace bench {

inline constexpr int kColonies = 10;
inline constexpr std::int64_t kPeriodMs = 15 * 60 * 1000;
inline constexpr std::int64_t kSlotsPerDay = 96;
inline constexpr std::int64_t kPerColony = 365 * kSlotsPerDay; // 35 040
inline constexpr std::int64_t kYearStart = 1'735'689'600'000;  // 2025-01-01
inline constexpr double kHzPerBin = 1.3514;

// The magnitudes of colony `c` at `slot` of `day`, in volts (see README).
inline void ColonySpectrum(std::int64_t day, std::int64_t slot, int c, std::mt19937_64& rng,
                           std::vector<double>& out) {
    std::normal_distribution<double> spread(0.0, 0.16);
    const double d = static_cast<double>(day), s = static_cast<double>(slot);
    const double f0 = 230.0 + 30.0 * std::sin(d / 58.0 + c) + 5.0 * std::sin(s / 7.0);
    const double level = 1.0 + 0.6 * std::sin(s / 15.28 + c);
    out.resize(static_cast<std::size_t>(journal::kBinCount));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double f = static_cast<double>(journal::kFirstBin + static_cast<int>(k)) * kHzPerBin;
        double a = 0.26; // the quantisation noise of a bin
        a += 40.0 * level * std::exp(-std::pow((f - f0) / 60.0, 2));
        for (int h = 1; h <= 3; ++h) {
            const double x = (f - h * f0) / kHzPerBin;
            a += 150.0 * level / h / (1.0 + x * x);
        }
        for (int h = 1; h <= 5; ++h) {
            const double x = (f - 50.0 * h) / kHzPerBin;
            a += 30.0 / h / (1.0 + x * x);
        }
        out[k] = std::abs(a * (1.0 + spread(rng)));
    }
}

// A day of entries of every colony, oldest first.
inline void GenerateDay(std::int64_t day, std::mt19937_64& rng, std::vector<journal::Entry>& out) {
    out.clear();
    for (std::int64_t slot = 0; slot < kSlotsPerDay; ++slot) {
        for (int c = 1; c <= kColonies; ++c) {
            auto e = testing_support::SampleEntry(
                std::to_string(c), kYearStart + (day * kSlotsPerDay + slot) * kPeriodMs,
                static_cast<std::uint64_t>(c));
            e.hzPerBin = kHzPerBin;
            ColonySpectrum(day, slot, c, rng, e.magnitudes);
            const double f0 = 230.0 + 30.0 * std::sin(static_cast<double>(day) / 58.0 + c);
            e.maximaHz = {50.0, f0, 2.0 * f0};
            out.push_back(std::move(e));
        }
    }
}

// Calls `write` with each day of the first `days` of the year.
template <typename Write> void GenerateYear(std::int64_t days, Write write) {
    std::mt19937_64 rng(2025);
    std::vector<journal::Entry> day;
    for (std::int64_t d = 0; d < days; ++d) {
        GenerateDay(d, rng, day);
        write(day);
    }
}

} // namespace bench
