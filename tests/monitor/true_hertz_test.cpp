// What the monitor's line tells a beekeeper is the sound's own: its strongest
// peaks in true hertz (not the fitted curve's maxima, not bins), a word where
// the scale was never calibrated, and --calibrate doing what "Kalibrace 50Hz"
// does, for a station without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "journal/journal.h"
#include "process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

using monitor_test::Process;
using namespace std::chrono_literals;
using testing_support::TempDir;

namespace {

std::vector<std::string> Monitor(const std::string& dir, std::vector<std::string> more) {
    std::vector<std::string> args = {
        HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--data-dir", dir,
        "--colony",           "1",       "--every",    "0s"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The numbers after "  maxima " on the recording's line, up to " Hz".
std::vector<double> LinePeaks(const std::string& out) {
    const auto at = out.find("  colony 1  maxima ");
    if (at == std::string::npos) return {};
    const auto from = at + std::string("  colony 1  maxima ").size();
    std::string list = out.substr(from, out.find(" Hz", from) - from);
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream in(list);
    std::vector<double> v;
    for (double x = 0; in >> x;)
        v.push_back(x);
    return v;
}

std::vector<journal::Entry> Journaled(const std::string& dir) {
    return journal::Journal::Open(dir + "/journal.sqlite", journal::OpenMode::ReadOnly)
        ->Entries({});
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

} // namespace

// 300 Hz and a weaker 450 Hz: the fitted curve puts its maxima elsewhere
// (314 and 38 Hz), the line gives the two tones.
TEST(MonitorTrueHertz, AWavOfTwoTonesReadsItsTonesWithinAFractionOfABin) {
    TempDir dir("hive-true-hertz-test");
    const std::string wav = dir.File("tones.wav");
    std::vector<std::int16_t> samples(44100 * 2);
    for (std::size_t t = 0; t < samples.size(); ++t) {
        const double s = static_cast<double>(t) / 44100.0;
        samples[t] = static_cast<std::int16_t>(
            std::lround(8000.0 * std::sin(2 * std::numbers::pi * 300.0 * s) +
                        5000.0 * std::sin(2 * std::numbers::pi * 450.0 * s)));
    }
    testing_support::WriteWav16(wav, 44100, samples);
    Process p(Monitor(dir.Path(), {"--count", "1", "--frames", "2", "--com1", "wav:" + wav}));
    ASSERT_EQ(p.Wait(60s), 0) << p.err;
    const auto entries = Journaled(dir.Path());
    ASSERT_EQ(entries.size(), 1u);
    const double bin = entries[0].sampleRate / 2048;
    ASSERT_GT(bin, 0.0);
    const std::vector<double> peaks = LinePeaks(p.out);
    ASSERT_GE(peaks.size(), 2u) << p.out;
    EXPECT_NEAR(peaks[0], 300.0, bin / 4) << p.out;
    EXPECT_NEAR(peaks[1], 450.0, bin / 4) << p.out;
    EXPECT_NE(p.out.find("  curve maxima "), std::string::npos) << p.out;
    // A recording's clock is exact: nothing to calibrate, and nothing said.
    EXPECT_EQ(p.out.find("uncalibrated"), std::string::npos) << p.out;
}

// A fresh folder: no nastav.cfg, HzPerBin 1, the simulated hive on COM1.
TEST(MonitorTrueHertz, AFreshFolderOnTheSimulatedHiveSaysTheScaleIsUncalibrated) {
    TempDir dir("hive-true-hertz-test");
    Process p(Monitor(dir.Path(), {"--count", "1", "--frames", "2"}));
    ASSERT_EQ(p.Wait(60s), 0) << p.err;
    EXPECT_NE(p.out.find("(uncalibrated scale"), std::string::npos) << p.out;
    const auto entries = Journaled(dir.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].hzPerBin, 1.0);
    // Its hertz are the measured rate's all the same: the hive's mains hum at 50.
    const std::vector<double> peaks = LinePeaks(p.out);
    ASSERT_FALSE(peaks.empty()) << p.out;
    EXPECT_NEAR(peaks[0], 50.0, entries[0].sampleRate / 2048 / 2) << p.out;
}

TEST(MonitorTrueHertz, CalibrateWritesTheSettingsAsTheWindowWouldThenTheHumReadsFifty) {
    TempDir dir("hive-true-hertz-test");
    // Settings as a window left them, uncalibrated; lines 1 to 5 stay.
    std::ofstream(dir.File("nastav.cfg"), std::ios::binary) << "2\r\n1\r\n1\r\n3\r\n1\r\n10000\r\n";
    {
        // Calibration alone: no recording journaled.
        Process p(Monitor(dir.Path(), {"--calibrate", "--count", "0", "--frames", "2"}));
        ASSERT_EQ(p.Wait(60s), 0) << p.err;
        EXPECT_NE(p.out.find("calibrated: the 50 Hz hum at bin "), std::string::npos) << p.out;
        EXPECT_EQ(p.out.find("  colony 1  "), std::string::npos) << p.out;
    }
    const auto lines = Lines(dir.File("nastav.cfg"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"2", "1", "1", "3", "1"}));
    const int factor = std::stoi(lines[5]);
    const double rate = std::stod(lines[6]);
    // HzPerBin = 50 / the hum's bin, stored x 10000 as the window stores it.
    const int humBin = static_cast<int>(std::lround(50.0 * 10000 / factor));
    EXPECT_EQ(factor, std::lround(50.0L / humBin * 10000)) << lines[5];
    EXPECT_NEAR(humBin, 50.0 * 2048 / rate, 0.5) << "the hum at the measured rate's bin";

    // The next run reads the file as calibrated: the hum at 50 Hz, nothing
    // said. Its first frame rescales HzPerBin by its rate over line 7's, as
    // a started window does.
    Process p(Monitor(dir.Path(), {"--count", "1"}));
    ASSERT_EQ(p.Wait(60s), 0) << p.err;
    EXPECT_EQ(p.out.find("uncalibrated"), std::string::npos) << p.out;
    const auto entries = Journaled(dir.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(entries[0].hzPerBin, factor / 10000.0 * entries[0].sampleRate / rate, 1e-9);
    EXPECT_NEAR(entries[0].hzPerBin * humBin, 50.0, 0.5);
    const std::vector<double> peaks = LinePeaks(p.out);
    ASSERT_FALSE(peaks.empty()) << p.out;
    EXPECT_NEAR(peaks[0], 50.0, rate / 2048 / 2) << p.out;
}
