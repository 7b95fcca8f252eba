// `hive-analyzer monitor` on a sound input of a PulseAudio daemon of the
// test's own, whose microphone plays a tone: a recording is made only of
// sound the input delivers, never of the silence before its first sound or
// after it stops.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <fstream>

#include "journal/journal.h"
#include "process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

using monitor_test::CountLines;
using monitor_test::Process;
using namespace std::chrono_literals;
using testing_support::PulseServer;
using testing_support::TempDir;

namespace {

constexpr double kTone = 440.0;

std::vector<std::string> Monitor(const std::string& dir, std::vector<std::string> more) {
    std::vector<std::string> args = {HIVE_ANALYZER_BINARY, "monitor", "--language", "en",
                                     "--data-dir",         dir,       "--com1",     "audio"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The frequency of an entry's strongest bin, in Hz at its own scale.
double Strongest(const journal::Entry& e) {
    const auto at = std::max_element(e.magnitudes.begin(), e.magnitudes.end());
    return e.FrequencyOf(static_cast<std::size_t>(at - e.magnitudes.begin()));
}

class MonitorOnSound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Ok()) << server.Error().toStdString();
        server.PlayTone(kTone);
        // The fastest pace: a frame in about a quarter of a second.
        std::ofstream(dir.File("nastav.cfg"), std::ios::binary)
            << "1\r\n1\r\n1\r\n0\r\n1\r\n13637\r\n";
    }
    std::vector<journal::Entry> Journaled() {
        return journal::Journal::Open(dir.File("journal.sqlite"), journal::OpenMode::ReadOnly)
            ->Entries({});
    }

    PulseServer server;
    TempDir dir{"hive-monitor-sound"};
};

} // namespace

TEST_F(MonitorOnSound, TheFirstRecordingHoldsTheSoundNotTheSilenceBeforeIt) {
    Process p(
        Monitor(dir.Path(), {"--colony", "3", "--every", "0s", "--frames", "1", "--count", "2"}));
    ASSERT_EQ(p.Wait(60s), 0) << p.err;
    EXPECT_EQ(CountLines(p.out, "  colony 3  maxima "), 2u) << p.out;
    const auto entries = Journaled();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_NEAR(Strongest(e), kTone, 15.0) << journal::FormatTime(e.timeMs);
        EXPECT_FALSE(e.maximaHz.empty());
    }
}

// The microphone stops delivering for a while: the recordings made of what
// the input read meanwhile are dropped, the failure is told once, and when
// the sound is back the monitor says so and journals the tone again.
TEST_F(MonitorOnSound, AnInputThatStopsLeavesNoRecordingOfSilence) {
    Process p(Monitor(dir.Path(), {"--colony", "4", "--every", "0s", "--frames", "1"}));
    const auto recordings = [](const std::string& out) { return CountLines(out, "  colony 4  "); };
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string& out, const std::string&) { return recordings(out) >= 2; }, 60s))
        << p.err;
    server.Pause(true);
    ASSERT_TRUE(p.ReadUntil(
        [](const std::string&, const std::string& err) {
            return err.find("Trying again at") != std::string::npos;
        },
        30s))
        << p.err;
    p.PumpFor(3000ms);
    const std::size_t before = recordings(p.out);
    server.Pause(false);
    ASSERT_TRUE(p.ReadUntil(
        [&](const std::string& out, const std::string& err) {
            return recordings(out) >= before + 2 && err.find("works again") != std::string::npos;
        },
        60s))
        << p.out << p.err;
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(5s), 0) << p.err;
    const auto entries = Journaled();
    EXPECT_EQ(entries.size(), recordings(p.out));
    for (const auto& e : entries)
        EXPECT_NEAR(Strongest(e), kTone, 15.0) << journal::FormatTime(e.timeMs);
    EXPECT_LE(CountLines(p.err, ""), 10u) << p.err;
}

// An input that is not there fails at once each time it is looked for: it is
// told once and looked for again after growing pauses, not thousands of times
// a second.
TEST_F(MonitorOnSound, AnInputThatIsNotThereIsToldOnceNotOverAndOver) {
    Process p(Monitor(dir.Path(), {"--colony", "5", "--every", "0s", "--com1", "audio:Nonexist"}));
    p.PumpFor(3000ms);
    EXPECT_FALSE(p.Exited());
    EXPECT_LE(CountLines(p.err, ""), 20u) << p.err.substr(0, 2000);
    EXPECT_EQ(CountLines(p.err, "Nonexist"), 1u) << p.err.substr(0, 2000);
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(5s), 0);
    EXPECT_EQ(CountLines(p.out, "  colony 5  "), 0u) << p.out;
}

int main(int argc, char** argv) {
    // The daemon helper uses Qt's process and file classes.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
