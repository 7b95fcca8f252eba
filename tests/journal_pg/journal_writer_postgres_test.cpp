// The journal's writer on the tests' PostgreSQL server while the server is
// restarted: it reconnects by itself and writes every entry, in the order
// posted and once each, what was posted during the restart included.
#include <gtest/gtest.h>

#include <thread>

#include "journal/journal.h"
#include "journaling/journal_writer.h"
#include "support/journal_samples.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace testing_support {
PgCluster* SharedCluster();
}

TEST(PostgresJournalWriter, ARestartOfTheServerLosesNothingAndReordersNothing) {
    auto* cluster = testing_support::SharedCluster();
    ASSERT_TRUE(cluster && cluster->Ok());
    const std::string url = cluster->CreateDatabase("writer_restart");
    testing_support::TempDir dir("hive-pg-writer");
    journaling::JournalWriter::Options options;
    options.spoolDir = dir.Path();
    options.longestRetry = 2s;
    journaling::JournalWriter writer(url, options, {});
    std::int64_t t = 1'780'000'000'000;
    for (int i = 0; i < 3; ++i)
        writer.Post(testing_support::SampleEntry("12", t += 1000, static_cast<std::uint64_t>(i)));
    ASSERT_TRUE(writer.WaitIdle(30s));
    ASSERT_TRUE(cluster->Stop());
    // Five seconds down, an entry a second.
    for (int i = 3; i < 8; ++i) {
        writer.Post(testing_support::SampleEntry("12", t += 1000, static_cast<std::uint64_t>(i)));
        std::this_thread::sleep_for(1s);
    }
    EXPECT_FALSE(writer.WaitIdle(0ms));
    ASSERT_TRUE(cluster->Start());
    writer.Post(testing_support::SampleEntry("12", t += 1000, 8));
    ASSERT_TRUE(writer.WaitIdle(60s));
    EXPECT_EQ(writer.Finish(1s).kept, 0u);
    const auto entries = journal::Journal::Open(url, journal::OpenMode::ReadOnly)->Entries({});
    ASSERT_EQ(entries.size(), 9u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        journal::Entry expected = testing_support::SampleEntry(
            "12", 1'780'000'000'000 + 1000 * static_cast<std::int64_t>(i + 1), i);
        expected = journal::AsStored(expected);
        expected.id = entries[i].id;
        EXPECT_EQ(entries[i], expected) << i;
    }
}
