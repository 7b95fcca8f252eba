// A recording without a window is the window's "Záznam" bit for bit: the same
// samples from the line give the same fit, the same moduli, the same maxima
// and levels, and a stop drops the recording whole.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "acquisition/converter.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/window_journal.h"
#include "journal/journal.h"
#include "journaling/headless.h"
#include "numerics/fourier.h"
#include "support/fixed_interval_clock.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"

using testing_support::ScriptedLine;

namespace {

// A two-tone signal through the simulated converter on a clock of fixed
// steps that keeps true seconds, as a recording's does: the same samples at
// the same instants every time, and a measured rate that sets the scale.
class ExactTones : public acquisition::SignalSource {
  public:
    long double Volts(long double t) override {
        return 2.5L + 1.2L * std::sin(2 * 3.14159265358979L * 333.0L * t) +
               0.6L * std::sin(2 * 3.14159265358979L * 777.0L * t);
    }
    bool ExactClock() const override { return true; }
};

std::shared_ptr<acquisition::LineEndpoint> Tones() {
    return std::make_shared<acquisition::SimulatedConverter>(
        std::make_unique<ExactTones>(),
        std::make_unique<testing_support::FixedIntervalClock>(1.0L / 3100.0L));
}

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

} // namespace

TEST(HeadlessRecording, IsTheWindowsRecordingBitForBit) {
    testing_support::FormEnvironment env;
    ASSERT_TRUE(env.Valid());
    acquisition::SetEndpoint(1, Tones());
    std::vector<journal::Entry> windowEntries;
    {
        p1::TForm1 form;
        p1::HzPerBin = 1.3637;
        form.ScrollBar3->SetPosition(37); // OutputGain 0.74
        form.ScrollBar2->SetPosition(61); // InputSensitivity 1.22
        form.ScrollBar4->SetPosition(10); // SampleDelay 0
        form.ScrollBar1->SetPosition(3);
        form.Edit3->SetText("12");
        form.Timer3Timer();
        ASSERT_TRUE(env.errors.empty()) << env.errors.front();
        EXPECT_TRUE(form.Journal().Wait(std::chrono::seconds(20)));
        windowEntries = journal::Journal::Open(journal::DefaultLocation(p1::AppDir))->Entries({});
    }
    ASSERT_EQ(windowEntries.size(), 1u);
    const journal::Entry& w = windowEntries[0];

    // The same line from its start, without the window.
    acquisition::ResetLines();
    acquisition::SetEndpoint(1, Tones());
    PORTINC::OPENCOM("com1:9600,N,8,1");
    journaling::RecordingSettings settings;
    settings.recordSeconds = 3;
    settings.outputGain = w.outputGain;
    settings.inputSensitivity = w.inputSensitivity;
    settings.sampleDelay = w.sampleDelay;
    settings.hzPerBin = 1.3637;
    journaling::Settings entry{"12",          "hive:1",      1.3637,       0.0,
                               w.sampleDelay, w.smoothWidth, w.outputGain, w.inputSensitivity};
    Fourier::FftSetup(2048);
    const std::atomic<bool> stop{false};
    analysis::RateScale scale;
    scale.hzPerBin = settings.hzPerBin;
    const auto r = journaling::RecordHeadless(settings, 3, entry, scale, stop);
    ASSERT_TRUE(r);
    // The window's entry as the journal gave it back: its magnitudes in binary32.
    journal::Entry h = journal::AsStored(r->entry);
    h.id = w.id;
    h.timeMs = w.timeMs;
    EXPECT_EQ(h, w);
    // The exact clock set the scale from the measured rate, in both.
    EXPECT_NEAR(w.sampleRate, 3100.0, 1e-6);
    EXPECT_EQ(Bits(w.hzPerBin), Bits(scale.hzPerBin));
    EXPECT_NE(w.hzPerBin, 1.3637);
    for (std::size_t k = 0; k < w.magnitudes.size(); ++k)
        ASSERT_EQ(Bits(h.magnitudes[k]), Bits(w.magnitudes[k])) << k;
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(Bits(h.fitCoefficients[k]), Bits(w.fitCoefficients[k])) << k;
    EXPECT_FALSE(h.maximaHz.empty());
}

TEST(HeadlessRecording, AStopDropsTheRecordingWhole) {
    acquisition::ResetLines();
    Fourier::FftSetup(2048);
    std::atomic<bool> stop{false};
    auto samples = std::make_shared<int>(0);
    // Stop half way through the second frame.
    acquisition::SetEndpoint(1, std::make_shared<ScriptedLine>([&stop, samples] {
                                 if (++*samples == 2048 + 1024) stop = true;
                                 return static_cast<std::uint8_t>(*samples % 256);
                             }));
    PORTINC::OPENCOM("com1:9600,N,8,1");
    journaling::RecordingSettings settings;
    settings.sampleDelay = 0;
    analysis::RateScale scale;
    const auto r = journaling::RecordHeadless(
        settings, 3, journaling::Settings{"1", "x", 1, 0, 0, 1, 1, 1}, scale, stop);
    EXPECT_FALSE(r);
    EXPECT_LE(*samples, 2048 + 1024 + 1);
    acquisition::ResetLines();
}
