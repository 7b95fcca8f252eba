// `hive-analyzer monitor` as a user runs it: on the simulated hive, without a
// display. Each period one recording is printed and journaled; a signal ends
// it within a second dropping the recording under way; a port or a journal
// that fails is told and the monitor goes on; a kill never damages the journal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "journal/journal.h"
#include "process.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using monitor_test::CountLines;
using monitor_test::Process;
using namespace std::chrono_literals;

using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

// nastav.cfg with a SampleDelay: 0 samples fastest (about a quarter second a
// frame on the simulated hive), 3 as the program starts.
void WriteSettings(const std::string& dir, int sampleDelay) {
    std::ofstream(dir + "/nastav.cfg", std::ios::binary) << "1\r\n1\r\n1\r\n"
                                                         << sampleDelay << "\r\n1\r\n13637\r\n";
}

std::vector<std::string> Monitor(const std::string& dir, std::vector<std::string> more) {
    // The behaviour is checked in English; the languages have a test of their own.
    std::vector<std::string> args = {HIVE_ANALYZER_BINARY, "monitor", "--language", "en",
                                     "--data-dir",         dir};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<journal::Entry> Journaled(const std::string& location) {
    return journal::Journal::Open(location, journal::OpenMode::ReadOnly)->Entries({});
}

} // namespace

TEST(Monitor, RecordsEveryPeriodPrintsALineAndJournalsIt) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    Process p(
        Monitor(dir.Path(), {"--colony", "7", "--every", "1s", "--frames", "2", "--count", "3"}));
    ASSERT_EQ(p.Wait(30s), 0) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(CountLines(p.out, "  colony 7  maxima "), 3u) << p.out;
    EXPECT_EQ(CountLines(p.out, "  next "), 2u) << p.out;
    const auto entries = Journaled(dir.File("journal.sqlite"));
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        EXPECT_EQ(e.colony, "7");
        EXPECT_EQ(e.colonyNumber, 7);
        EXPECT_EQ(e.source, "hive");
        EXPECT_EQ(e.frames, 2);
        EXPECT_EQ(e.sampleDelay, 0);
        EXPECT_EQ(e.hzPerBin, 1.3637);
        EXPECT_EQ(e.fitCoefficients.size(), 9u);
        EXPECT_GT(e.sampleRate, 1000.0);
        EXPECT_LT(e.levelMinVolts, e.levelMaxVolts);
        // The line names the time and the strongest maxima as labelled.
        EXPECT_NE(p.out.find(journal::FormatTime(e.timeMs).substr(0, 19) + "Z  colony 7"),
                  std::string::npos);
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(e.timeMs - entries[i - 1].timeMs), 1000.0, 400.0);
        }
    }
}

TEST(Monitor, ASignalEndsItWithinASecondDroppingTheRecordingUnderWay) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir dir("hive-monitor-test");
        // The slowest pace: ten frames take far longer than the wait below, on
        // a fast machine and under the sanitizers alike.
        WriteSettings(dir.Path(), 10);
        Process p(Monitor(dir.Path(), {"--colony", "1", "--every", "0s", "--frames", "10"}));
        ASSERT_TRUE(p.ReadUntil(
            [](const std::string& out, const std::string&) {
                return out.find("monitoring colony 1") != std::string::npos;
            },
            10s))
            << p.err;
        // The first recording starts right after that line; a short wait puts
        // the signal among its frames, not before or after it.
        std::this_thread::sleep_for(200ms);
        const auto sent = std::chrono::steady_clock::now();
        p.Signal(sig);
        ASSERT_EQ(p.Wait(3s), 0) << p.err;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        EXPECT_EQ(CountLines(p.out, "  colony 1  "), 0u) << p.out;
        EXPECT_NE(p.out.find("stopped by signal"), std::string::npos);
        EXPECT_TRUE(Journaled(dir.File("journal.sqlite")).empty());
    }
}

TEST(Monitor, ASignalEndsItWithinASecondWhileTheJournalServerDoesNotAnswer) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir dir("hive-monitor-test");
        WriteSettings(dir.Path(), 0);
        testing_support::SilentServer server;
        ASSERT_NE(server.Port(), 0);
        // Connecting would take 10 s; the signal comes while it hangs.
        Process p(
            Monitor(dir.Path(), {"--colony", "1", "--every", "0s", "--journal", server.Url()}));
        p.Pump(1500ms);
        const auto sent = std::chrono::steady_clock::now();
        p.Signal(sig);
        ASSERT_EQ(p.Wait(5s), 0) << p.err;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        EXPECT_EQ(CountLines(p.out, "  colony 1  "), 0u) << p.out;
        EXPECT_EQ(p.out.find("hive@"), std::string::npos) << p.out; // no word of it yet
    }
}

TEST(Monitor, APortThatDoesNotOpenIsToldAndTriedAgainEachPeriod) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    // A device path that names no device.
    const std::string device = dir.File("ttyNoSuchConverter");
    Process p(Monitor(dir.Path(), {"--colony", "2", "--every", "1s", "--com1", device}));
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string&, const std::string& err) { return CountLines(err, device) >= 2; },
        10s))
        << p.err;
    EXPECT_FALSE(p.Exited());
    EXPECT_NE(p.err.find("Trying again at"), std::string::npos) << p.err;
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(3s), 0);
    EXPECT_TRUE(Journaled(dir.File("journal.sqlite")).empty());
}

TEST(Monitor, APortWhoseDeviceGoesAwayIsToldAndTakenAgainWhenBack) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    // A pseudo-terminal stands for a USB converter; its name comes and goes.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = dir.File("ttyConverter");
    ASSERT_EQ(::symlink(::ptsname(master), device.c_str()), 0);
    Process p(
        Monitor(dir.Path(), {"--colony", "6", "--every", "1s", "--frames", "1", "--com1", device}));
    const auto recordings = [](const std::string& out) { return CountLines(out, "  colony 6  "); };
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string& out, const std::string&) { return recordings(out) >= 1; }, 15s))
        << p.err;
    ::unlink(device.c_str());
    ASSERT_TRUE(
        p.ReadUntil([&](const std::string&,
                        const std::string& err) { return CountLines(err, "Trying again at") >= 2; },
                    15s))
        << p.err;
    const std::size_t before = recordings(p.out);
    ASSERT_EQ(::symlink(::ptsname(master), device.c_str()), 0);
    EXPECT_TRUE(p.ReadUntil(
        [&](const std::string& out, const std::string&) { return recordings(out) > before; }, 15s))
        << p.err;
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(3s), 0);
    ::close(master);
}

TEST(Monitor, AJournalThatCannotGrowIsToldOnceAndRecordingsGoOn) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const std::string path = dir.File("journal.sqlite");
    journal::Journal::Open(path); // made with room; the monitor may not grow it much
    Process p(
        Monitor(dir.Path(), {"--colony", "4", "--every", "0s", "--frames", "1", "--count", "14"}),
        48 * 1024);
    ASSERT_EQ(p.Wait(60s), 0) << p.err;
    EXPECT_EQ(CountLines(p.out, "  colony 4  "), 14u) << p.out;
    EXPECT_EQ(CountLines(p.err, "cannot write to the journal"), 1u) << p.err;
    EXPECT_NE(p.err.find("disk"), std::string::npos) << p.err;
    const std::size_t notJournaled = CountLines(p.out, "(not journaled)");
    EXPECT_GT(notJournaled, 0u);
    auto j = journal::Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_EQ(j->CheckIntegrity(), "ok");
    EXPECT_EQ(j->Entries({}).size(), 14u - notJournaled);
}

TEST(Monitor, ADamagedJournalIsToldAndNeverOverwritten) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const std::string path = dir.File("journal.sqlite");
    std::ofstream(path, std::ios::binary) << std::string(10000, '\x42');
    const std::string before = ReadBytes(path);
    Process p(
        Monitor(dir.Path(), {"--colony", "5", "--every", "0s", "--frames", "1", "--count", "2"}));
    ASSERT_EQ(p.Wait(30s), 0) << p.err;
    EXPECT_EQ(CountLines(p.out, "  colony 5  "), 2u) << p.out;
    EXPECT_EQ(CountLines(p.err, path), 1u) << p.err;
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(Monitor, TwoMonitorsOnOneJournalLoseNothing) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    Process a(
        Monitor(dir.Path(), {"--colony", "1", "--every", "0s", "--frames", "1", "--count", "8"}));
    Process b(
        Monitor(dir.Path(), {"--colony", "2", "--every", "0s", "--frames", "1", "--count", "8"}));
    ASSERT_EQ(a.Wait(60s), 0) << a.err;
    ASSERT_EQ(b.Wait(60s), 0) << b.err;
    auto j = journal::Journal::Open(dir.File("journal.sqlite"), journal::OpenMode::ReadOnly);
    EXPECT_EQ(j->CheckIntegrity(), "ok");
    const auto colonies = j->Colonies();
    ASSERT_EQ(colonies.size(), 2u);
    EXPECT_EQ(colonies[0].entryCount, 8);
    EXPECT_EQ(colonies[1].entryCount, 8);
}

// Killed at random moments, over and over: every entry the monitor printed
// (it prints after the commit) is in the journal and whole, and the journal
// stays sound. HIVE_KILL_ROUNDS sets how many times (default 8).
TEST(Monitor, KilledAtRandomMomentsLosesNoCompletedEntry) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const char* env = std::getenv("HIVE_KILL_ROUNDS");
    const int rounds = env ? std::atoi(env) : 8;
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> when(200, 1500);
    std::size_t printed = 0;
    for (int round = 0; round < rounds; ++round) {
        Process p(Monitor(dir.Path(), {"--colony", std::to_string(round % 3 + 1), "--every", "0s",
                                       "--frames", "1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(when(rng)));
        p.Signal(SIGKILL);
        // A process killed inside an fsync ends only when the fsync does: read
        // the journal once it is really gone, not while it may still commit.
        ASSERT_TRUE(p.Wait(60s).has_value()) << "round " << round;
        printed += CountLines(p.out, "  maxima ") + CountLines(p.out, "  no maxima");
        auto j = journal::Journal::Open(dir.File("journal.sqlite"));
        ASSERT_EQ(j->CheckIntegrity(), "ok") << "round " << round;
        const auto entries = j->Entries({});
        // At most the one being written when killed is there unprinted.
        ASSERT_GE(entries.size(), printed) << "round " << round;
        ASSERT_LE(entries.size(), printed + static_cast<std::size_t>(round + 1));
        printed = entries.size();
        for (const auto& e : entries) {
            ASSERT_EQ(e.magnitudes.size(), 503u);
            ASSERT_EQ(e.fitCoefficients.size(), 9u);
            for (const double m : e.magnitudes)
                ASSERT_TRUE(std::isfinite(m));
        }
    }
    EXPECT_GT(printed, 0u);
}
