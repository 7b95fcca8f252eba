// The journal's writer and its spool on real SQLite files: what waits for
// the journal is kept on disk, bit for bit, bounded, taken over from a
// program that ended, and written in order and once each, even when the
// journal already holds an entry the spool still kept.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "journal/journal.h"
#include "journaling/journal_writer.h"
#include "journaling/spool.h"
#include "support/journal_samples.h"
#include "support/temp_dir.h"

using journaling::JournalWriter;
using journaling::Spool;
using testing_support::SampleEntry;
using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

// What a writer told, kept for the test's thread.
struct Told {
    std::mutex mutex;
    std::vector<JournalWriter::Event> events;
    std::size_t Count(JournalWriter::Event::Kind kind) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& e : events)
            n += e.kind == kind ? 1 : 0;
        return n;
    }
    std::function<void(const JournalWriter::Event&)> Sink() {
        return [this](const JournalWriter::Event& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
};

std::vector<std::int64_t> Times(const std::string& location) {
    std::vector<std::int64_t> times;
    for (const auto& e : journal::Journal::Open(location, journal::OpenMode::ReadOnly)->Entries({}))
        times.push_back(e.timeMs);
    return times;
}

} // namespace

TEST(Spool, KeepsEveryFieldBitForBit) {
    journal::Entry e = SampleEntry("17", 1'777'000'000'123);
    e.kind = journal::Kind::Reference;
    e.fitCoefficients.clear();
    e.magnitudes[0] = -0.0;
    e.magnitudes[1] = std::numeric_limits<double>::denorm_min();
    e.magnitudes[2] = std::numeric_limits<double>::max();
    const auto back = journaling::UnpackEntry(journaling::PackEntry(e));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, e);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->magnitudes[0]),
              std::bit_cast<std::uint64_t>(-0.0));
    // Cut short or with bytes to spare, it is refused, never half read.
    const std::string bytes = journaling::PackEntry(e);
    EXPECT_FALSE(journaling::UnpackEntry(bytes.substr(0, bytes.size() - 1)).has_value());
    EXPECT_FALSE(journaling::UnpackEntry(bytes + "x").has_value());
}

TEST(Spool, OneFileAProgramAndWhatAnEndedOneKeptIsTakenOver) {
    TempDir dir("hive-spool-test");
    auto first = std::make_unique<Spool>(dir.Path());
    EXPECT_EQ(first->Path(), dir.File("journal-spool.sqlite"));
    {
        Spool second(dir.Path());
        EXPECT_EQ(second.Path(), dir.File("journal-spool-2.sqlite"));
        second.Add("j", SampleEntry("1", 1000));
        second.Add("j", SampleEntry("1", 2000));
        second.Add("other", SampleEntry("1", 3000));
    }
    first->Add("j", SampleEntry("2", 500));
    // The first still holds its file: the next one takes the second's, with its rows.
    {
        Spool third(dir.Path());
        EXPECT_EQ(third.Path(), dir.File("journal-spool-2.sqlite"));
        EXPECT_EQ(third.Rows("j", 10).size(), 2u);
    }
    first.reset();
    // Alone again: the first file, and everything the others kept, after its own.
    Spool alone(dir.Path());
    EXPECT_EQ(alone.Path(), dir.File("journal-spool.sqlite"));
    std::vector<std::int64_t> times;
    for (const auto& r : alone.Rows("j", 10))
        times.push_back(r.entry.timeMs);
    EXPECT_EQ(times, (std::vector<std::int64_t>{500, 1000, 2000}));
    ASSERT_EQ(alone.Rows("other", 10).size(), 1u);
    EXPECT_EQ(alone.Rows("other", 10)[0].entry, SampleEntry("1", 3000));
}

// What waits is bounded: beyond the limit an entry is told lost at once and
// the writer says so once; what it kept is written by the next writer.
TEST(JournalWriter, KeepsAtMostItsLimitAndTheNextWriterWritesThem) {
    TempDir dir("hive-writer-test");
    const std::string location = dir.File("later/journal.sqlite");
    JournalWriter::Options options;
    options.spoolDir = dir.Path();
    options.limit = 3;
    Told told;
    {
        JournalWriter writer(location, options, told.Sink());
        for (int i = 1; i <= 5; ++i)
            writer.Post(SampleEntry("4", i * 1000));
        EXPECT_FALSE(writer.WaitIdle(1500ms));
        const auto left = writer.Finish(2s);
        EXPECT_EQ(left.kept, 3u);
        EXPECT_EQ(left.lost, 2u);
    }
    EXPECT_EQ(told.Count(JournalWriter::Event::Kind::Lost), 2u);
    EXPECT_EQ(told.Count(JournalWriter::Event::Kind::Full), 1u);
    EXPECT_EQ(told.Count(JournalWriter::Event::Kind::Failing), 1u);
    std::filesystem::create_directory(dir.File("later"));
    Told again;
    JournalWriter next(location, options, again.Sink());
    EXPECT_TRUE(next.WaitIdle(20s));
    EXPECT_EQ(Times(location), (std::vector<std::int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(again.Count(JournalWriter::Event::Kind::CaughtUp), 1u);
    EXPECT_EQ(next.Finish(1s).kept, 0u);
}

// A kill between the journal's commit and the spool's leaves an entry in
// both: the next writer finds it in the journal and does not write it again.
TEST(JournalWriter, AnEntryTheJournalHoldsAlreadyIsNotWrittenTwice) {
    TempDir dir("hive-writer-test");
    const std::string location = dir.File("journal.sqlite");
    const std::string key = journal::DescribeLocation(location);
    {
        Spool spool(dir.Path());
        spool.Add(key, SampleEntry("5", 1000, 1));
        spool.Add(key, SampleEntry("5", 2000, 2));
        // Same colony and time as the second, other content: a different entry.
        spool.Add(key, SampleEntry("5", 2000, 3));
    }
    journal::Journal::Open(location)->Append(SampleEntry("5", 1000, 1));
    JournalWriter::Options options;
    options.spoolDir = dir.Path();
    Told told;
    JournalWriter writer(location, options, told.Sink());
    EXPECT_TRUE(writer.WaitIdle(20s));
    writer.Post(SampleEntry("5", 4000, 4));
    EXPECT_TRUE(writer.WaitIdle(20s));
    const auto entries = journal::Journal::Open(location, journal::OpenMode::ReadOnly)->Entries({});
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<std::uint64_t> seeds = {1, 2, 3, 4};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        journal::Entry expected = SampleEntry("5", entries[i].timeMs, seeds[i]);
        expected = journal::AsStored(expected);
        expected.id = entries[i].id;
        EXPECT_EQ(entries[i], expected) << i;
    }
    EXPECT_EQ(told.Count(JournalWriter::Event::Kind::CaughtUp), 1u);
    EXPECT_EQ(told.Count(JournalWriter::Event::Kind::Written), 4u);
    EXPECT_EQ(writer.Finish(1s).kept, 0u);
    Spool after(dir.Path());
    EXPECT_TRUE(after.Rows(key, 10).empty());
}

// At the end an entry still on its way into the spool (its keeper thread
// slow to run, as on a loaded machine) is waited for and counted as kept,
// though the journal failed again at once: it was never lost.
TEST(JournalWriter, AnEntryOnItsWayIntoTheSpoolAtTheEndIsKept) {
    TempDir dir("hive-writer-test");
    const std::string location = dir.File("no-folder/journal.sqlite");
    JournalWriter::Options options;
    options.spoolDir = dir.Path();
    options.openAtStart = true; // as the monitor's: the journal is tried again and again
    Told told;
    const auto sink = told.Sink();
    std::string key;
    {
        JournalWriter writer(location, options, [&](const JournalWriter::Event& e) {
            // The keeper tells Kept before it hands the entry on; here it is
            // held there, as a thread the machine gives no time to.
            if (e.kind == JournalWriter::Event::Kind::Kept) std::this_thread::sleep_for(1500ms);
            sink(e);
        });
        key = writer.Description();
        // The journal has failed once (and is told) before the entry comes.
        for (int i = 0; i < 200 && told.Count(JournalWriter::Event::Kind::Failing) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(told.Count(JournalWriter::Event::Kind::Failing), 1u);
        writer.Post(SampleEntry("2", 1000));
        std::this_thread::sleep_for(200ms);
        const auto left = writer.Finish(5s);
        EXPECT_EQ(left.kept, 1u);
        EXPECT_EQ(left.lost, 0u);
    }
    EXPECT_EQ(Spool(dir.Path()).Rows(key, 10).size(), 1u);
}
