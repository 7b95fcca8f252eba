// The settings the monitor records at are those a freshly started window
// records at, for every kind of nastav.cfg: in range, out of range, values
// a bar leaves alone, lines that do not convert, no file at all.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "analyzer/form1.h"
#include "analyzer/frequency_scale.h"
#include "journaling/settings.h"
#include "support/form_environment.h"

namespace {

struct SettingsCase {
    const char* name;
    const char* file; // nullptr: no nastav.cfg
};

class StartedWindowSettings : public ::testing::TestWithParam<SettingsCase> {};

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

} // namespace

TEST_P(StartedWindowSettings, AreWhatTheMonitorReads) {
    testing_support::FormEnvironment env;
    ASSERT_TRUE(env.Valid());
    if (GetParam().file) std::ofstream("nastav.cfg", std::ios::binary) << GetParam().file;
    p1::TForm1 form;
    std::vector<std::string> problems;
    const auto s = journaling::ReadRecordingSettings(p1::AppDir, &problems);
    EXPECT_EQ(s.recordSeconds, form.ScrollBar1->Position());
    EXPECT_EQ(Bits(s.inputSensitivity), Bits(p1::InputSensitivity));
    EXPECT_EQ(Bits(s.outputGain), Bits(p1::OutputGain));
    EXPECT_EQ(s.sampleDelay, p1::SampleDelay);
    EXPECT_EQ(s.smoothWidth, form.ScrollBar5->Position());
    EXPECT_EQ(Bits(s.hzPerBin), Bits(p1::HzPerBin));
    EXPECT_EQ(Bits(s.scaleRate), Bits(p1::ScaleRate));
    EXPECT_EQ(s.comPort, p1::ComPort);
    EXPECT_EQ(problems, env.errors);
}

INSTANTIATE_TEST_SUITE_P(
    NastavCfg, StartedWindowSettings,
    ::testing::Values(SettingsCase{"Missing", nullptr},
                      SettingsCase{"Typical", "7\r\n1.2\r\n0.64\r\n2\r\n5\r\n13638\r\n"},
                      // 1.005 x 50 rounds to the bar's start: the bar does not move and
                      // the value read stays as it is; likewise delay 7 at position 3.
                      SettingsCase{"BarsThatDoNotMove",
                                   "1\r\n1.005\r\n0.9999\r\n7\r\n1\r\n10000\r\n"},
                      SettingsCase{"OutOfRange", "40\r\n9\r\n-3\r\n25\r\n99\r\n-5\r\n"},
                      SettingsCase{"BadLines", "x\r\n1,5\r\n\r\n3\r\n1e3\r\n20000\r\n"},
                      SettingsCase{"Short", "4\r\n0.5\r\n"},
                      SettingsCase{"WithTheRate", "3\r\n1\r\n1\r\n3\r\n1\r\n13512\r\n2767.567\r\n"},
                      SettingsCase{"BadRate", "3\r\n1\r\n1\r\n3\r\n1\r\n13512\r\n-4\r\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });
