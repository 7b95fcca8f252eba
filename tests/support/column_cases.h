// The heat maps' column levels (journal/columns.h) against the plain way of
// computing them, on either journal back end: every entry held with its
// levels, then each column's mean taken bin by bin.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/true_peaks.h"
#include "journal/columns.h"
#include "journal/journal.h"
#include "support/journal_samples.h"

namespace testing_support {

inline constexpr std::int64_t kColumnsStart = 1'777'593'600'000; // 2026-05-01
inline constexpr std::int64_t kMinute = 60'000;

// Three colonies written interleaved, as monitors write them: "1" every 10
// minutes for two days with a 5-hour gap, "2" every 7 minutes, "x" at two
// kinds of scale (its rate measured, then not, at a calibrated HzPerBin); a
// reference of "1", and entries of "1" with magnitudes below the floor of
// -240 dB.
inline void WriteColumnJournal(journal::Journal& j) {
    std::vector<journal::Entry> all;
    std::uint64_t seed = 1;
    for (std::int64_t t = 0; t < 2 * 24 * 60; ++t) {
        const std::int64_t at = kColumnsStart + t * kMinute;
        if (t % 10 == 0 && !(t >= 600 && t < 900)) {
            auto e = SampleEntry("1", at, seed++);
            if (t % 70 == 0) e.magnitudes[static_cast<std::size_t>(t % 503)] = 1e-13;
            all.push_back(e);
        }
        if (t % 7 == 0) all.push_back(SampleEntry("2", at, seed++));
        if (t % 15 == 3) {
            auto e = SampleEntry("x", at, seed++);
            if (t > 24 * 60) { // not measured: at its calibrated HzPerBin
                e.sampleRate = 0.0;
                e.hzPerBin = 2.0;
            }
            all.push_back(e);
        }
        if (t == 1000) {
            auto r = SampleEntry("1", at + 1, seed++);
            r.kind = journal::Kind::Reference;
            r.fitCoefficients.clear();
            for (auto& m : r.magnitudes)
                m *= 100.0;
            all.push_back(r);
        }
    }
    j.AppendAll(all);
}

// The plain way: the colony's entries held whole, each column's mean per row,
// every entry's bins at its true scale (the measured rate's where it was measured).
inline std::vector<float> PlainMeans(journal::Journal& j, const std::string& colony,
                                     const journal::ColumnLayout& g) {
    journal::Query q;
    q.colonies = {colony};
    q.kind = journal::Kind::Recording;
    const auto entries = j.Entries(q);
    std::vector<float> sum(static_cast<std::size_t>(g.columns) * g.rows, 0.0f);
    std::vector<std::uint32_t> count(sum.size(), 0);
    for (const auto& e : entries) {
        if (e.timeMs < g.fromMs || e.timeMs >= g.toMs) continue;
        const auto col = static_cast<std::size_t>((e.timeMs - g.fromMs) / g.columnMs);
        const double hzPerBin = analysis::EntryScale(e.sampleRate, e.hzPerBin).hzPerBin;
        for (int r = 0; r < g.rows; ++r) {
            const long long k = std::llround(g.RowHz(r) / hzPerBin) - journal::kFirstBin;
            if (k < 0 || k >= journal::kBinCount) continue;
            const float db = journal::LevelDbOf(e.magnitudes[static_cast<std::size_t>(k)]);
            sum[col * g.rows + r] += db;
            ++count[col * g.rows + r];
        }
    }
    std::vector<float> means(sum.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < sum.size(); ++i)
        if (count[i]) means[i] = sum[i] / static_cast<float>(count[i]);
    return means;
}

// A heads-only query gives each entry's head as the whole entry has it, with
// or without its magnitudes, and nothing else; for one colony and several,
// with a kind and a time range, as the heat maps ask.
inline void ExpectHeadsOnlyAsTheWholeEntries(journal::Journal& j) {
    for (const auto& colonies :
         {std::vector<std::string>{"x"}, std::vector<std::string>{"1", "x", "2"}}) {
        for (const auto kind :
             {std::optional<journal::Kind>{}, std::optional(journal::Kind::Recording)})
            for (const bool magnitudes : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << colonies.size() << " colonies, kind " << kind.has_value()
                             << ", magnitudes " << magnitudes);
                journal::Query q;
                q.colonies = colonies;
                q.kind = kind;
                q.fromMs = kColumnsStart + 600 * kMinute;
                q.toMs = kColumnsStart + 1800 * kMinute;
                const auto whole = j.Entries(q);
                q.headsOnly = true;
                q.withMagnitudes = magnitudes;
                const auto heads = j.Entries(q);
                ASSERT_EQ(heads.size(), whole.size());
                ASSERT_GE(heads.size(), 80u);
                for (std::size_t i = 0; i < heads.size(); ++i) {
                    journal::Entry expected;
                    expected.id = whole[i].id;
                    expected.timeMs = whole[i].timeMs;
                    expected.kind = whole[i].kind;
                    expected.colony = whole[i].colony;
                    expected.sampleRate = whole[i].sampleRate;
                    expected.hzPerBin = whole[i].hzPerBin;
                    if (magnitudes) expected.magnitudes = whole[i].magnitudes;
                    ASSERT_EQ(heads[i], expected) << "entry " << i;
                }
            }
    }
}

// Bit for bit, NaN where the other has NaN; the first difference is named.
inline ::testing::AssertionResult SameLevels(const std::vector<float>& a,
                                             const std::vector<float>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " cells against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return ::testing::AssertionFailure()
                   << "cell " << i << ": " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

inline journal::ColumnLevels ReadColumns(journal::Journal& j, const std::string& colony,
                                         std::int64_t fromMs, std::int64_t toMs, int columns) {
    const auto heads = journal::ReadHeads(j, colony, journal::Kind::Recording, fromMs, toMs);
    return journal::ReadColumnLevels(j, colony, journal::Kind::Recording,
                                     journal::PlanColumns(heads, fromMs, toMs, columns));
}

// Every colony, at several resolutions and ranges, as the plain way has it.
inline void ExpectColumnLevelsAsPlain(journal::Journal& j) {
    struct Range {
        std::int64_t from, to;
    };
    const Range ranges[] = {{kColumnsStart, kColumnsStart + 2 * 24 * 60 * kMinute},
                            {kColumnsStart + 500 * kMinute, kColumnsStart + 1700 * kMinute},
                            {kColumnsStart - 60 * kMinute, kColumnsStart + 61 * kMinute}};
    for (const std::string colony : {"1", "2", "x"})
        for (const Range& range : ranges)
            for (const int columns : {1, 7, 50, 2000}) {
                SCOPED_TRACE(colony + ", " + std::to_string(columns) + " columns from " +
                             journal::FormatTime(range.from));
                const auto levels = ReadColumns(j, colony, range.from, range.to, columns);
                ASSERT_GT(levels.layout.rows, 0);
                EXPECT_LE(levels.layout.columns, columns);
                EXPECT_TRUE(SameLevels(levels.means, PlainMeans(j, colony, levels.layout)));
            }
    // Several scales: rows at the finest true one (the lowest measured rate's),
    // up to the highest frequency of any (the calibrated 2 Hz per bin's).
    journal::Query qx;
    qx.colonies = {"x"};
    qx.kind = journal::Kind::Recording;
    double finest = std::numeric_limits<double>::infinity();
    for (const auto& e : j.Entries(qx))
        finest = std::min(finest, analysis::EntryScale(e.sampleRate, e.hzPerBin).hzPerBin);
    EXPECT_EQ(finest, 2793.1234567891 / 2048);
    const auto x = ReadColumns(j, "x", kColumnsStart, kColumnsStart + 2 * 24 * 60 * kMinute, 40);
    EXPECT_EQ(x.layout.rowHz, finest);
    EXPECT_EQ(x.layout.rows, std::lround((512 * 2.0 - 10 * finest) / finest) + 1);
}

// Several colonies read at once (on threads of their own) sum up to what
// each read alone does, bit for bit, at layouts of their own.
inline void ExpectSeveralColoniesAsEachAlone(journal::Journal& j) {
    const std::vector<std::string> colonies = {"x", "1", "2"};
    const std::int64_t to = kColumnsStart + 2 * 24 * 60 * kMinute;
    const auto heads = journal::ReadHeads(j, colonies, journal::Kind::Recording, kColumnsStart, to);
    std::vector<journal::ColumnLayout> layouts;
    for (std::size_t i = 0; i < colonies.size(); ++i)
        layouts.push_back(journal::PlanColumns(heads[i], kColumnsStart + i * 97 * kMinute, to,
                                               static_cast<int>(30 + 400 * i)));
    std::vector<std::int64_t> visited(colonies.size(), 0);
    for (const int threads : {1, 2, 8}) {
        std::fill(visited.begin(), visited.end(), 0);
        const auto all = journal::ReadColumnLevels(
            j, colonies, journal::Kind::Recording, layouts,
            [&](std::size_t c, const journal::Entry& e, const std::vector<float>& levels) {
                EXPECT_EQ(e.colony, colonies[c]);
                EXPECT_EQ(levels.size(), e.magnitudes.size());
                ++visited[c];
            },
            threads);
        ASSERT_EQ(all.size(), colonies.size());
        for (std::size_t i = 0; i < colonies.size(); ++i) {
            SCOPED_TRACE(colonies[i] + ", " + std::to_string(threads) + " threads");
            const auto alone =
                journal::ReadColumnLevels(j, colonies[i], journal::Kind::Recording, layouts[i]);
            EXPECT_EQ(all[i].entries, alone.entries);
            EXPECT_EQ(all[i].newestMs, alone.newestMs);
            EXPECT_TRUE(SameLevels(all[i].means, alone.means));
            EXPECT_TRUE(SameLevels(all[i].means, PlainMeans(j, colonies[i], layouts[i])));
            // Every entry of the union of the ranges is visited, summed or not.
            EXPECT_EQ(visited[i], static_cast<std::int64_t>(heads[i].size()));
        }
    }
}

inline ::testing::AssertionResult SameHeads(const std::vector<journal::EntryHead>& a,
                                            const std::vector<journal::EntryHead>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " heads against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].timeMs != b[i].timeMs || a[i].kind != b[i].kind ||
            a[i].hzPerBin != b[i].hzPerBin || a[i].bins != b[i].bins)
            return ::testing::AssertionFailure()
                   << "head " << i << ": entry " << a[i].id << " against " << b[i].id;
    return ::testing::AssertionSuccess();
}

// Read in slices of time at once, each slice on a connection of its own: the
// heads and the column sums are those of one reading, bit for bit, whatever
// the number of slices and however the colonies' columns fall across them;
// each entry is visited once, at its place among the heads. An entry not
// among the heads (written after they were read) is left out; a head the
// journal does not hold is an error, never an entry left blank.
inline void ExpectSlicedReadingAsOneReading(journal::Journal& j) {
    const std::vector<std::string> colonies = {"x", "1", "2"};
    const std::int64_t to = kColumnsStart + 2 * 24 * 60 * kMinute;
    const auto every = journal::ReadHeads(j, colonies, std::nullopt, std::nullopt, std::nullopt);
    const auto recordings =
        journal::ReadHeads(j, colonies, journal::Kind::Recording, kColumnsStart, to);
    // The reference of "1" is told apart.
    const auto reference = std::count_if(every[1].begin(), every[1].end(), [](const auto& h) {
        return h.kind == journal::Kind::Reference;
    });
    EXPECT_EQ(reference, 1);
    std::vector<journal::ColumnLayout> layouts;
    for (std::size_t i = 0; i < colonies.size(); ++i)
        layouts.push_back(journal::PlanColumns(recordings[i], kColumnsStart + i * 97 * kMinute, to,
                                               static_cast<int>(30 + 400 * i)));
    std::vector<journal::ColumnLevels> alone;
    for (std::size_t i = 0; i < colonies.size(); ++i)
        alone.push_back(
            journal::ReadColumnLevels(j, colonies[i], journal::Kind::Recording, layouts[i]));
    const std::pair<std::int64_t, std::int64_t> spreads[] = {
        {kColumnsStart, to}, {0, 1}, {to, kColumnsStart}, {kColumnsStart + 600 * kMinute, to}};
    for (const int slices : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(slices) + " slices");
        journal::ReaderPool pool(slices);
        for (const auto& [a, b] : spreads) {
            const auto sliced = journal::ReadHeads(j, pool, colonies, std::nullopt, std::nullopt,
                                                   std::nullopt, a, b);
            ASSERT_EQ(sliced.size(), colonies.size());
            for (std::size_t c = 0; c < colonies.size(); ++c)
                EXPECT_TRUE(SameHeads(sliced[c], every[c])) << colonies[c];
        }
        const auto heads = journal::ReadHeads(j, pool, colonies, journal::Kind::Recording,
                                              kColumnsStart, to, kColumnsStart, to);
        for (std::size_t c = 0; c < colonies.size(); ++c)
            EXPECT_TRUE(SameHeads(heads[c], recordings[c])) << colonies[c];

        std::mutex m;
        std::vector<std::vector<int>> seen(colonies.size());
        for (std::size_t c = 0; c < colonies.size(); ++c)
            seen[c].assign(heads[c].size(), 0);
        const auto all =
            journal::ReadColumnLevels(j, pool, colonies, journal::Kind::Recording, layouts, heads,
                                      [&](std::size_t c, std::size_t place, const journal::Entry& e,
                                          const std::vector<float>& levels) {
                                          std::lock_guard lock(m);
                                          ASSERT_LT(c, colonies.size());
                                          ASSERT_LT(place, heads[c].size());
                                          EXPECT_EQ(e.colony, colonies[c]);
                                          EXPECT_EQ(e.id, heads[c][place].id);
                                          EXPECT_EQ(levels.size(), e.magnitudes.size());
                                          ++seen[c][place];
                                      });
        ASSERT_EQ(all.size(), colonies.size());
        for (std::size_t c = 0; c < colonies.size(); ++c) {
            SCOPED_TRACE(colonies[c]);
            EXPECT_EQ(all[c].entries, alone[c].entries);
            EXPECT_EQ(all[c].newestMs, alone[c].newestMs);
            EXPECT_TRUE(SameLevels(all[c].means, alone[c].means));
            EXPECT_EQ(std::count(seen[c].begin(), seen[c].end(), 1),
                      static_cast<std::ptrdiff_t>(seen[c].size()));
        }

        // Colony 2's middle entry left out of the heads, as if written since.
        auto fewer = heads;
        const std::size_t middle = fewer[2].size() / 2;
        const journal::EntryHead gone = fewer[2][middle];
        fewer[2].erase(fewer[2].begin() + static_cast<std::ptrdiff_t>(middle));
        std::vector<std::int64_t> visited;
        const auto without =
            journal::ReadColumnLevels(j, pool, colonies, journal::Kind::Recording, layouts, fewer,
                                      [&](std::size_t c, std::size_t place, const journal::Entry& e,
                                          const std::vector<float>&) {
                                          std::lock_guard lock(m);
                                          if (c == 2) visited.push_back(e.id);
                                          EXPECT_EQ(e.id, fewer[c][place].id);
                                      });
        EXPECT_EQ(visited.size(), fewer[2].size());
        EXPECT_EQ(std::find(visited.begin(), visited.end(), gone.id), visited.end());
        EXPECT_EQ(without[2].entries, alone[2].entries - 1);
        EXPECT_TRUE(SameLevels(without[1].means, alone[1].means));
        EXPECT_FALSE(SameLevels(without[2].means, alone[2].means));

        // A head of no entry the journal holds.
        auto more = heads;
        journal::EntryHead ghost = more[1][5];
        ghost.id = 1'000'000'000;
        more[1].insert(more[1].begin() + 6, ghost);
        EXPECT_THROW(
            journal::ReadColumnLevels(j, pool, colonies, journal::Kind::Recording, layouts, more),
            journal::Error);
    }
}

// A range holding fewer entries than columns: each entry a column of its
// own, with exactly its levels (at its true scale).
inline void ExpectZoomReachesEveryEntry(journal::Journal& j) {
    const std::int64_t from = kColumnsStart + 100 * kMinute, to = kColumnsStart + 400 * kMinute;
    journal::Query q;
    q.colonies = {"2"};
    q.kind = journal::Kind::Recording;
    q.fromMs = from;
    q.toMs = to;
    const auto entries = j.Entries(q);
    ASSERT_EQ(entries.size(), 43u);
    const auto levels = ReadColumns(j, "2", from, to, 2000);
    EXPECT_EQ(levels.entries, 43);
    const auto& g = levels.layout;
    int filled = 0;
    for (int c = 0; c < g.columns; ++c)
        filled += levels.newestMs[static_cast<std::size_t>(c)] !=
                  std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(filled, 43);
    for (const auto& e : entries) {
        const auto col = static_cast<std::size_t>((e.timeMs - g.fromMs) / g.columnMs);
        ASSERT_EQ(levels.newestMs[col], e.timeMs);
        // Each row the level of the entry's bin nearest to it, at the entry's true scale.
        const double hzPerBin = analysis::EntryScale(e.sampleRate, e.hzPerBin).hzPerBin;
        for (int r = 0; r < g.rows; ++r) {
            const long long k = std::llround(g.RowHz(r) / hzPerBin) - journal::kFirstBin;
            const float v = levels.means[col * g.rows + r];
            if (k < 0 || k >= journal::kBinCount)
                ASSERT_TRUE(std::isnan(v)) << journal::FormatTime(e.timeMs) << ", row " << r;
            else
                ASSERT_EQ(v, journal::LevelDbOf(e.magnitudes[static_cast<std::size_t>(k)]))
                    << journal::FormatTime(e.timeMs) << ", row " << r;
        }
    }
    // The year at 2000 columns averages several entries per column; the same
    // range asked again at that resolution still shows each.
    const auto wide = ReadColumns(j, "2", kColumnsStart, kColumnsStart + 2 * 24 * 60 * kMinute, 40);
    EXPECT_GT(wide.layout.columnMs, 7 * kMinute);
}

} // namespace testing_support
