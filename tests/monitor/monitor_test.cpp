// `hive-analyzer monitor` as a user runs it: on the simulated hive, without a
// display. Each period one recording is printed and journaled; a signal ends
// it within a second dropping the recording under way; a port or a journal
// that fails is told once and tried again after growing pauses, what the
// journal cannot take waits in the spool; a kill never damages the journal
// nor loses a printed recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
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
        p.PumpFor(1500ms);
        const auto sent = std::chrono::steady_clock::now();
        p.Signal(sig);
        ASSERT_EQ(p.Wait(5s), 0) << p.err;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        EXPECT_NE(p.out.find("stopped by signal"), std::string::npos) << p.out;
    }
}

// The monitor never waits on the journal: against a server that takes the
// connection and never answers, every period is recorded and printed, the
// silence told once, and what waits is kept in the spool at the end.
TEST(Monitor, AServerThatNeverAnswersDoesNotHoldTheSchedule) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    testing_support::SilentServer server;
    ASSERT_NE(server.Port(), 0);
    Process p(Monitor(dir.Path(), {"--colony", "3", "--every", "1s", "--frames", "1", "--journal",
                                   server.Url()}));
    // Connecting alone would take 10 s a recording if the monitor waited.
    EXPECT_TRUE(p.ReadUntil([](const std::string& out,
                               const std::string&) { return CountLines(out, "  colony 3  ") >= 8; },
                            40s))
        << p.out << p.err;
    EXPECT_EQ(CountLines(p.out, "  colony 3  "), CountLines(p.out, "(not journaled yet)")) << p.out;
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(5s), 0) << p.err;
    EXPECT_EQ(CountLines(p.err, "does not answer"), 1u) << p.err;
    EXPECT_EQ(CountLines(p.err, "the next run writes them"), 1u) << p.err;
    EXPECT_TRUE(fs::exists(dir.File("journal-spool.sqlite")));
}

// A port that fails is tried again after pauses that grow from a second to
// the period, told once with its reason, and when it works again told with
// the count of failures: a log stays readable even at --every 0s.
TEST(Monitor, AFailingPortIsToldOnceAndRetriedWithoutFloodingTheLog) {
    struct Case {
        const char* name;
        std::string com1;
        std::string told; // in the failure's line
    };
    TempDir runtime("hive-monitor-runtime");
    const std::string device = runtime.File("ttyNoSuchConverter");
    const std::vector<Case> cases = {
        {"a device that is not there", device, device},
        // No sound server at all: the sound system finds no inputs.
        {"a sound input without a sound server", "audio:Nonexist", "sound"},
    };
    // Sound clients of the monitor find no server.
    const char* oldServer = std::getenv("PULSE_SERVER");
    const std::string keptServer = oldServer ? oldServer : "";
    ::setenv("PULSE_SERVER", ("unix:" + runtime.File("no-server")).c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("hive-monitor-test");
        WriteSettings(dir.Path(), 0);
        Process p(Monitor(dir.Path(), {"--colony", "2", "--every", "0s", "--com1", c.com1}));
        // The first failure first (a loaded machine starts slowly), then three
        // seconds of retries, in which a flood would be thousands of lines.
        EXPECT_TRUE(p.ReadUntil(
            [&](const std::string&, const std::string& err) {
                return CountLines(err, "Trying again at") >= 1;
            },
            30s))
            << p.err.substr(0, 2000);
        p.PumpFor(3000ms);
        EXPECT_FALSE(p.Exited());
        EXPECT_LE(CountLines(p.err, ""), 20u) << p.err.substr(0, 2000);
        EXPECT_EQ(CountLines(p.err, "Trying again at"), 1u) << p.err.substr(0, 2000);
        EXPECT_GE(CountLines(p.err, c.told), 1u) << p.err.substr(0, 2000);
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(5s), 0);
        EXPECT_TRUE(Journaled(dir.File("journal.sqlite")).empty());
    }
    if (oldServer)
        ::setenv("PULSE_SERVER", keptServer.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

// A pseudo-terminal stands for a USB converter; its name comes and goes. Its
// handshake lines do not work, so what it reads is silence, never journaled;
// each change of what is wrong is told once, the retries in between not.
TEST(Monitor, APortWhoseDeviceGoesAwayIsToldAndTakenAgainWhenBack) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = dir.File("ttyConverter");
    ASSERT_EQ(::symlink(::ptsname(master), device.c_str()), 0);
    Process p(
        Monitor(dir.Path(), {"--colony", "6", "--every", "1s", "--frames", "1", "--com1", device}));
    const auto told = [](const std::string& err) { return CountLines(err, "Trying again at"); };
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string&, const std::string& err) { return told(err) >= 1; }, 15s))
        << p.err;
    EXPECT_EQ(CountLines(p.err, "stopped working during the recording"), 1u) << p.err;
    ::unlink(device.c_str());
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string&, const std::string& err) { return told(err) >= 2; }, 15s))
        << p.err;
    // Gone for a few tries: told once.
    p.PumpFor(2500ms);
    EXPECT_EQ(told(p.err), 2u) << p.err;
    ASSERT_EQ(::symlink(::ptsname(master), device.c_str()), 0);
    // Back: opened and read again.
    EXPECT_TRUE(p.ReadUntil(
        [&](const std::string&, const std::string& err) {
            return CountLines(err, "stopped working during the recording") >= 2;
        },
        15s))
        << p.err;
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(3s), 0);
    EXPECT_EQ(CountLines(p.out, "  colony 6  "), 0u) << p.out;
    EXPECT_TRUE(Journaled(dir.File("journal.sqlite")).empty());
    ::close(master);
}

namespace {

// The number in a line "...: N", or 0 when there is no such line.
std::size_t CountAfter(const std::string& text, const std::string& words) {
    const auto at = text.find(words);
    if (at == std::string::npos) return 0;
    return std::stoul(text.substr(at + words.size()));
}

// Times of the recordings the monitor printed, in order.
std::vector<std::string> PrintedTimes(const std::string& out, const std::string& colony) {
    std::vector<std::string> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("  colony " + colony + "  ") == 20) times.push_back(line.substr(0, 20));
    return times;
}

std::vector<std::string> JournaledTimes(const std::vector<journal::Entry>& entries) {
    std::vector<std::string> times;
    for (const auto& e : entries)
        times.push_back(journal::FormatTime(e.timeMs).substr(0, 19) + "Z");
    return times;
}

} // namespace

TEST(Monitor, AJournalThatCannotGrowIsToldOnceAndTheNextRunWritesWhatWaits) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const std::string path = dir.File("journal.sqlite");
    journal::Journal::Open(path); // made with room; the monitor may not grow it much
    Process p(
        Monitor(dir.Path(), {"--colony", "4", "--every", "0s", "--frames", "1", "--count", "14"}),
        48 * 1024);
    ASSERT_EQ(p.Wait(90s), 0) << p.err;
    EXPECT_EQ(CountLines(p.out, "  colony 4  "), 14u) << p.out;
    EXPECT_EQ(CountLines(p.err, "cannot write to the journal"), 1u) << p.err;
    EXPECT_NE(p.err.find("disk"), std::string::npos) << p.err;
    EXPECT_GT(CountLines(p.out, "(not journaled yet)"), 0u) << p.out;
    // What the spool (on the same full disk) could not keep is counted at the end.
    const std::size_t lost = CountAfter(p.err, "were not journaled: ");
    {
        auto j = journal::Journal::Open(path, journal::OpenMode::ReadOnly);
        EXPECT_EQ(j->CheckIntegrity(), "ok");
        EXPECT_LT(j->Entries({}).size(), 14u);
    }
    // With room again, the next run writes what waits first, then its own.
    Process again(
        Monitor(dir.Path(), {"--colony", "4", "--every", "0s", "--frames", "1", "--count", "1"}));
    ASSERT_EQ(again.Wait(60s), 0) << again.err;
    EXPECT_EQ(again.out.find("(not journaled"), std::string::npos) << again.out;
    auto j = journal::Journal::Open(path, journal::OpenMode::ReadOnly);
    EXPECT_EQ(j->CheckIntegrity(), "ok");
    const auto entries = j->Entries({});
    EXPECT_EQ(entries.size(), 15u - lost) << p.err;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].timeMs, entries[i].timeMs) << i;
        EXPECT_LT(entries[i - 1].id, entries[i].id) << i;
    }
    std::vector<std::string> printed = PrintedTimes(p.out, "4");
    const auto second = PrintedTimes(again.out, "4");
    printed.insert(printed.end(), second.begin(), second.end());
    if (lost == 0) {
        EXPECT_EQ(JournaledTimes(entries), printed);
    }
}

// A journal that cannot be reached for a while (its folder is not there
// yet): every recording is printed on schedule, kept, and written once it
// can be, in order and once each; the monitor says what waits and when it
// is written.
TEST(Monitor, AJournalThatComesBackGetsEveryRecordingInOrderOnce) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const std::string folder = dir.File("later");
    const std::string path = folder + "/journal.sqlite";
    Process p(Monitor(dir.Path(),
                      {"--colony", "8", "--every", "1s", "--frames", "1", "--journal", path}));
    ASSERT_TRUE(
        p.ReadUntil([](const std::string& out,
                       const std::string&) { return CountLines(out, "(not journaled yet)") >= 3; },
                    30s))
        << p.out << p.err;
    EXPECT_EQ(CountLines(p.err, "recording goes on"), 1u) << p.err;
    fs::create_directory(folder);
    ASSERT_TRUE(p.ReadUntil(
        [](const std::string&, const std::string& err) {
            return err.find("accepts entries again") != std::string::npos;
        },
        30s))
        << p.err;
    // A few more, written as they come.
    const std::size_t before = CountLines(p.out, "  colony 8  ");
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string& out, const std::string&) {
            return CountLines(out, "  colony 8  ") >= before + 2;
        },
        30s));
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(5s), 0) << p.err;
    EXPECT_EQ(CountLines(p.err, "accepts entries again"), 1u) << p.err;
    EXPECT_EQ(p.err.find("the next run writes them"), std::string::npos) << p.err;
    const auto entries = Journaled(path);
    EXPECT_EQ(JournaledTimes(entries), PrintedTimes(p.out, "8"));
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
    // Told once; at the end, where the recordings wait for it.
    EXPECT_EQ(CountLines(p.err, "recording goes on"), 1u) << p.err;
    EXPECT_EQ(CountLines(p.err, path), 2u) << p.err;
    EXPECT_EQ(CountLines(p.err, "the next run writes them"), 1u) << p.err;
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
    ASSERT_EQ(colonies.size(), 2u) << a.err << b.err;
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
        // Besides what was printed, at most the one being recorded when each
        // run was killed.
        ASSERT_LE(j->Entries({}).size(), printed + static_cast<std::size_t>(round + 1));
    }
    // A printed entry is in the journal or kept in the spool: a last run
    // writes what waits. Every one is there, whole and once.
    Process last(
        Monitor(dir.Path(), {"--colony", "1", "--every", "0s", "--frames", "1", "--count", "1"}));
    ASSERT_EQ(last.Wait(60s), 0) << last.err;
    ++printed;
    auto j = journal::Journal::Open(dir.File("journal.sqlite"));
    ASSERT_EQ(j->CheckIntegrity(), "ok");
    const auto entries = j->Entries({});
    EXPECT_GE(entries.size(), printed);
    EXPECT_LE(entries.size(), printed + static_cast<std::size_t>(rounds));
    std::set<std::pair<std::string, std::int64_t>> seen;
    for (const auto& e : entries) {
        EXPECT_TRUE(seen.insert({e.colony, e.timeMs}).second) << e.colony << " " << e.timeMs;
        ASSERT_EQ(e.magnitudes.size(), 503u);
        ASSERT_EQ(e.fitCoefficients.size(), 9u);
        for (const double m : e.magnitudes)
            ASSERT_TRUE(std::isfinite(m));
    }
    EXPECT_GT(printed, 1u);
}

// Temporary files that a killed run's writes left in the data folder are
// removed by the monitor as by the window.
TEST(Monitor, TemporariesOfAKilledRunAreRemoved) {
    TempDir dir("hive-monitor-test");
    WriteSettings(dir.Path(), 0);
    const std::string left = dir.File(".hive-analyzer-k3x9q2m7.tmp");
    std::ofstream(left) << "half a colony file";
    Process p(
        Monitor(dir.Path(), {"--colony", "1", "--every", "0s", "--frames", "1", "--count", "1"}));
    ASSERT_EQ(p.Wait(30s), 0) << p.err;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(dir.File("nastav.cfg")));
}
