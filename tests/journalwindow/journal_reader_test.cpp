// The journal window's reader on a selection beyond the entries whose levels
// it keeps (read in slices of time at once): what it answers is what the
// selection read whole gives, entry by entry and cell by cell, the colonies'
// references included.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journalwindow/journal_reader.h"
#include "support/column_cases.h"
#include "support/journal_samples.h"
#include "support/temp_dir.h"

namespace {

using journalwindow::ReadAnswer;
using journalwindow::ReadRequest;

constexpr std::int64_t kStart = 1'777'593'600'000; // 2026-05-01
constexpr std::int64_t kQuarter = 15 * 60'000;

// Posts one request to a reader of its own and processes Qt events until the callback has filled
// got, for at most 120 seconds. The callback writes to got by reference, so got is declared before
// the reader and outlives it. With no answer the expectation fails and an empty answer is
// returned, so the caller still has something to check.
ReadAnswer Ask(const std::string& location, ReadRequest request) {
    std::optional<ReadAnswer> got;
    journalwindow::JournalReader reader(location, [&](ReadAnswer& a) { got = std::move(a); });
    reader.post(std::move(request));
    QElapsedTimer waited;
    waited.start();
    while (!got && waited.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(got) << "no answer";
    return got ? std::move(*got) : ReadAnswer{};
}

// Compares bit patterns, not values: a NaN equals the same NaN, which == would deny, while 0.0 and
// -0.0 differ.
bool Same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Each test gets a fresh journal of three days, with 288 recordings for each of two colonies, one
// every 15 minutes, and two references for colony 1. Every recording and reference takes the next
// seed.
class JournalReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto j = journal::Journal::Open(path_);
        std::vector<journal::Entry> all;
        std::uint64_t seed = 1;
        for (std::int64_t t = 0; t < 3 * 96; ++t) {
            for (const char* colony : {"1", "2"}) {
                auto e = testing_support::SampleEntry(colony, kStart + t * kQuarter, seed++);
                // Every fifth quarter, t = 0, 5, ... 285, so colony 2 has 58 entries at this scale
                // mixed among 230 at the sample's own.
                if (colony[0] == '2' && t % 5 == 0) { // some at another, calibrated scale
                    e.sampleRate = 0.0;
                    e.hzPerBin = 2.0;
                }
                all.push_back(e);
            }
            // References of colony 1: one before the period asked for, one in it.
            if (t == 3 || t == 200) {
                // One millisecond after the recording of the same quarter, so the two never share
                // a time.
                auto r = testing_support::SampleEntry("1", kStart + t * kQuarter + 1, seed++);
                r.kind = journal::Kind::Reference;
                r.fitCoefficients.clear();
                all.push_back(r);
            }
        }
        j->AppendAll(all);
    }

    // The same request answered with every entry's levels held, and with a few.
    void ExpectLongAsWhole(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs) {
        ReadRequest request;
        request.kind = ReadRequest::Kind::Reload;
        request.query.colonies = {"1", "2"};
        request.query.fromMs = fromMs;
        request.query.toMs = toMs;
        request.bands = journalwindow::DefaultBands();
        // Far above the 576 recordings in the journal, so no entry has to give up its levels.
        request.keptLevels = 1'000'000;
        const ReadAnswer whole = Ask(path_, request);
        // Only this limit differs between the two requests; Ask takes its request by value, so the
        // first call leaves this one intact. Ten is well below the recordings selected for either
        // colony.
        request.keptLevels = 10;
        const ReadAnswer few = Ask(path_, request);
        // A failed ASSERT leaves only this helper, so the test still goes on to its next period.
        ASSERT_FALSE(whole.error) << whole.error->what();
        ASSERT_FALSE(few.error) << few.error->what();
        EXPECT_EQ(few.fromMs, whole.fromMs);
        EXPECT_EQ(few.toMs, whole.toMs);
        ASSERT_EQ(few.data.size(), 2u);
        ASSERT_EQ(whole.data.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            SCOPED_TRACE("colony " + std::to_string(c + 1));
            const auto& w = whole.data[c];
            const auto& f = few.data[c];
            EXPECT_EQ(f.colony, w.colony);
            ASSERT_EQ(f.entries.size(), w.entries.size());
            std::size_t kept = 0;
            for (std::size_t i = 0; i < f.entries.size(); ++i) {
                const auto& a = f.entries[i];
                const auto& b = w.entries[i];
                // Fatal, because once the ids part, the comparisons below would set different
                // entries side by side.
                ASSERT_EQ(a.id, b.id) << i;
                // The query names no kind, yet the entries must be recordings only; references are
                // compared on their own further down.
                EXPECT_EQ(a.kind, journal::Kind::Recording);
                EXPECT_EQ(a.timeMs, b.timeMs);
                EXPECT_EQ(a.colony, b.colony);
                EXPECT_TRUE(Same(a.hzPerBin, b.hzPerBin));
                EXPECT_EQ(a.scaleKnown, b.scaleKnown);
                EXPECT_TRUE(Same(a.strongestHz, b.strongestHz)) << i;
                ASSERT_EQ(a.bandDb.size(), request.bands.size());
                ASSERT_EQ(b.bandDb.size(), request.bands.size());
                for (std::size_t k = 0; k < request.bands.size(); ++k)
                    EXPECT_TRUE(Same(a.bandDb[k], b.bandDb[k])) << i << ", band " << k;
                // Levels can be compared only where the small limit left them; the count is
                // checked after the loop.
                if (!a.levelDb.empty()) {
                    ++kept;
                    EXPECT_EQ(a.levelDb, b.levelDb);
                }
            }
            EXPECT_EQ(kept, 1u) << "the newest alone";
            EXPECT_EQ(f.grid.fromMs, w.grid.fromMs);
            EXPECT_EQ(f.grid.columnMs, w.grid.columnMs);
            EXPECT_EQ(f.grid.rows, w.grid.rows);
            EXPECT_TRUE(testing_support::SameLevels(f.grid.values, w.grid.values));
            ASSERT_EQ(f.reference.has_value(), w.reference.has_value());
            if (w.reference) {
                EXPECT_EQ(f.reference->id, w.reference->id);
            }
            ASSERT_EQ(f.references.size(), w.references.size());
            for (std::size_t i = 0; i < f.references.size(); ++i)
                EXPECT_EQ(f.references[i].id, w.references[i].id);
        }
        // The checks above would also pass if both answers lacked a reference, so colony 1 must
        // really have one. Colony 2 has none in the journal.
        ASSERT_TRUE(whole.data[0].reference);
        EXPECT_EQ(whole.data[0].reference->kind, journal::Kind::Reference);
    }

    // Declared before path_, whose initializer uses it.
    testing_support::TempDir dir_{"hive-reader"};
    std::string path_ = dir_.File("journal.sqlite");
};

TEST_F(JournalReaderTest, ALongSelectionReadsAsTheWholeOne) {
    ExpectLongAsWhole(std::nullopt, std::nullopt);
    // Starts 7 ms after the recording at t = 96, so the first one inside is t = 97, off the edge
    // of the period. The reference at t = 3 lies before it and the one at t = 200 within it.
    ExpectLongAsWhole(kStart + 96 * kQuarter + 7, kStart + 3 * 96 * kQuarter);
}

} // namespace
