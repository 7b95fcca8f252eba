// The monitor journals into PostgreSQL and the export reads it back, with
// the password in the URL shown nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/csv.h"
#include "journal/journal.h"
#include "monitor/process.h"
#include "support/pg_cluster.h"

using monitor_test::CountLines;
using monitor_test::Process;
using namespace std::chrono_literals;

namespace testing_support {
// Defined in postgres_journal_test.cpp, where a global test environment fills the pointer before
// the first test and empties it after the last. It must be asked for inside a test, not while
// static objects are being built.
PgCluster* SharedCluster();
}

TEST(PostgresCommands, MonitorWritesAndExportReadsWithoutShowingThePassword) {
    auto* cluster = testing_support::SharedCluster();
    ASSERT_TRUE(cluster && cluster->Ok());
    cluster->CreateDatabase("commands");
    const std::string url = cluster->UrlWithPassword("commands");
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/hive-pg-commands-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/nastav.cfg", std::ios::binary) << "1\r\n1\r\n1\r\n0\r\n1\r\n10000\r\n";

    // With --count 3 the monitor ends by itself, so the wait below needs no signal and an exit
    // code of 0 is its ordinary end.
    Process monitor({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir", dir,
                     "--journal", url, "--colony", "9", "--every", "0s", "--frames", "1", "--count",
                     "3"});
    ASSERT_EQ(monitor.Wait(60s), 0) << monitor.err;
    // The spaces on both sides belong to the search: they keep colony 9 from matching a name such
    // as 19 or 90.
    EXPECT_EQ(CountLines(monitor.out, "  colony 9  "), 3u) << monitor.out;
    EXPECT_EQ(monitor.out.find(cluster->Password()), std::string::npos);
    EXPECT_EQ(monitor.err, "");

    auto j = journal::Journal::Open(url, journal::OpenMode::ReadOnly);
    const auto entries = j->Entries({});
    ASSERT_EQ(entries.size(), 3u);
    std::ostringstream expected;
    // The expected text is made in this process from the entries just read, so the export has to
    // agree with the library's own CSV to the byte.
    journal::WriteCsv(expected, entries, journal::CsvLayout::Long);
    Process exporter(
        {HIVE_ANALYZER_BINARY, "export", "--language", "en", "--journal", url, "--layout", "long"});
    ASSERT_EQ(exporter.Wait(30s), 0) << exporter.err;
    EXPECT_EQ(exporter.out, expected.str());

    // A wrong password: told, and the password given appears nowhere.
    const std::string wrong = url;
    // Swaps the password inside a copy of the URL. If the URL did not hold the password as plain
    // text, find would give npos and replace would throw.
    const std::string bad = std::string(wrong).replace(
        wrong.find(cluster->Password()), cluster->Password().size(), "not-the-password-4711");
    Process refused({HIVE_ANALYZER_BINARY, "export", "--language", "en", "--journal", bad});
    // Asks just that the export ends within the wait; what it told on stderr is what matters here,
    // not its exit code.
    ASSERT_TRUE(refused.Wait(30s).has_value());
    EXPECT_NE(refused.err.find("cannot connect"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("not-the-password-4711"), std::string::npos) << refused.err;
    // The monitor on that URL: it records, tells why it journals nothing, and
    // shows the URL only without its password.
    Process lonely({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir", dir,
                    "--journal", bad, "--colony", "9", "--every", "0s", "--frames", "1", "--count",
                    "1"});
    // A journal that cannot be reached does not fail the run: the recording is still made and
    // printed, and the monitor exits with 0.
    ASSERT_EQ(lonely.Wait(60s), 0) << lonely.err;
    EXPECT_EQ(CountLines(lonely.out, "(not journaled yet)"), 1u) << lonely.out;
    EXPECT_EQ(CountLines(lonely.err, "the next run writes them"), 1u) << lonely.err;
    EXPECT_EQ(CountLines(lonely.err, "cannot connect"), 1u) << lonely.err;
    EXPECT_EQ((lonely.out + lonely.err).find("not-the-password-4711"), std::string::npos)
        << lonely.out << lonely.err;
    std::filesystem::remove_all(dir);
}

namespace {

// Collects the time stamps at the start of a colony's lines. A stamp is 19 characters of date and
// time and a Z, 20 in all, so the colony's label has to begin at position 20; lines with it
// elsewhere are passed over.
std::vector<std::string> PrintedTimes(const std::string& out, const std::string& colony) {
    std::vector<std::string> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("  colony " + colony + "  ") == 20) times.push_back(line.substr(0, 20));
    return times;
}

} // namespace

// The server hangs (every process stopped, connections open), then it is
// restarted: the monitor records every period all the while, says once what
// waits and when it is written, reconnects by itself, and the journal ends up
// with every recording printed, in order, once each.
TEST(PostgresCommands, TheMonitorKeepsItsScheduleThroughAnOutageAndLosesNoRecording) {
    auto* cluster = testing_support::SharedCluster();
    ASSERT_TRUE(cluster && cluster->Ok());
    cluster->CreateDatabase("outage");
    const std::string url = cluster->UrlWithPassword("outage");
    char tmpl[] = "/tmp/hive-pg-outage-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/nastav.cfg", std::ios::binary) << "1\r\n1\r\n1\r\n0\r\n1\r\n10000\r\n";
    Process monitor({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir", dir,
                     "--journal", url, "--colony", "11", "--every", "1s", "--frames", "1"});
    // Takes the output as an argument because it serves both inside the ReadUntil conditions and
    // on monitor.out directly.
    const auto recordings = [](const std::string& out) { return CountLines(out, "  colony 11  "); };
    ASSERT_TRUE(monitor.ReadUntil(
        [&](const std::string& out, const std::string&) { return recordings(out) >= 3; }, 60s))
        << monitor.err;

    ASSERT_TRUE(cluster->Freeze());
    std::size_t before = recordings(monitor.out);
    // The result is kept and asserted after Thaw: a failed ASSERT leaves the test at once and
    // would leave the shared server frozen for the tests that follow.
    const bool heldOn = monitor.ReadUntil(
        [&](const std::string& out, const std::string& err) {
            return recordings(out) >= before + 8 &&
                   err.find("does not answer") != std::string::npos;
        },
        90s);
    ASSERT_TRUE(cluster->Thaw());
    ASSERT_TRUE(heldOn) << monitor.out << monitor.err;
    // Of the eight or more recordings awaited during the freeze at least six must carry the note,
    // which leaves room for two printed without it.
    EXPECT_GE(CountLines(monitor.out, "(not journaled yet)"), 6u) << monitor.out;
    ASSERT_TRUE(monitor.ReadUntil(
        [](const std::string&, const std::string& err) {
            return CountLines(err, "answers again; entries that waited, now written") >= 1;
        },
        60s))
        << monitor.err;

    ASSERT_TRUE(cluster->Stop());
    // Counts afresh from here, so that the four recordings awaited next were made with the server
    // down. As above, the outcome is asserted after the server is started again.
    before = recordings(monitor.out);
    const bool wentOn = monitor.ReadUntil(
        [&](const std::string& out, const std::string&) { return recordings(out) >= before + 4; },
        60s);
    ASSERT_TRUE(cluster->Start());
    ASSERT_TRUE(wentOn) << monitor.out << monitor.err;
    ASSERT_TRUE(monitor.ReadUntil(
        [](const std::string&, const std::string& err) {
            return CountLines(err, "accepts entries again") >= 1;
        },
        90s))
        << monitor.err;
    // Without --count the monitor runs until it is told to stop. The signal is sent after the
    // journal accepts entries again, so nothing should be left over for a next run.
    monitor.Signal(SIGTERM);
    ASSERT_EQ(monitor.Wait(10s), 0) << monitor.err;

    // Each change told once: no line a retry.
    EXPECT_EQ(CountLines(monitor.err, "does not answer"), 1u) << monitor.err;
    // An empty text matches each line, so this bounds the whole of stderr. At least 8 + 4 = 12
    // recordings fall into the two outages; a line for each would already break the limit of 8.
    EXPECT_LE(CountLines(monitor.err, ""), 8u) << monitor.err;
    EXPECT_EQ(CountLines(monitor.err, "the next run writes them"), 0u) << monitor.err;
    EXPECT_EQ((monitor.out + monitor.err).find(cluster->Password()), std::string::npos);
    std::vector<std::string> journaled;
    // Cuts the stored time after its 19th character and adds the Z, which gives the form the
    // monitor prints.
    for (const auto& e : journal::Journal::Open(url, journal::OpenMode::ReadOnly)->Entries({}))
        journaled.push_back(journal::FormatTime(e.timeMs).substr(0, 19) + "Z");
    // Comparing the two lists whole finds a lost entry, a doubled one and a changed order alike.
    EXPECT_EQ(journaled, PrintedTimes(monitor.out, "11"));
    std::filesystem::remove_all(dir);
}
