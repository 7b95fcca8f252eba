// The monitor while a beekeeper reads its journal from another program
// (Python, the sqlite3 shell) between recordings: every recording the
// monitor printed is in the journal, while it runs and after it was ended.
#include <gtest/gtest.h>

#include <fstream>

#include "process.h"
#include "support/outside_reader.h"
#include "support/temp_dir.h"

using monitor_test::CountLines;
using monitor_test::Process;
using namespace std::chrono_literals;
using testing_support::OutsideEntryCount;
using testing_support::OutsideReader;
using testing_support::TempDir;

TEST(MonitorAndOutsideReaders, ReadingBetweenRecordingsLosesNone) {
    TempDir dir("hive-monitor-reader");
    std::ofstream(dir.File("nastav.cfg"), std::ios::binary) << "1\r\n1\r\n1\r\n0\r\n1\r\n13637\r\n";
    const std::string path = dir.File("journal.sqlite");
    Process p({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir", dir.Path(),
               "--colony", "3", "--every", "1s", "--frames", "1"});
    const auto printed = [&] { return CountLines(p.out, "  colony 3  "); };
    std::string output;
    for (std::size_t round = 1; round <= 4; ++round) {
        ASSERT_TRUE(p.ReadUntil(
            [&](const std::string&, const std::string&) { return printed() >= round; }, 60s))
            << p.out << p.err;
        const auto reader = round % 2 ? OutsideReader::Python : OutsideReader::SqliteShell;
        const auto counted = OutsideEntryCount(reader, path, &output);
        ASSERT_TRUE(counted.has_value()) << output;
        EXPECT_GE(static_cast<std::size_t>(*counted), printed()) << output;
    }
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(30s), 0) << p.err;
    EXPECT_EQ(p.err, "");
    // Printed after its commit; one more may have been committed as it ended.
    const auto counted = OutsideEntryCount(OutsideReader::Python, path, &output);
    ASSERT_TRUE(counted.has_value()) << output;
    EXPECT_GE(static_cast<std::size_t>(*counted), printed());
    EXPECT_LE(static_cast<std::size_t>(*counted), printed() + 1);
}
