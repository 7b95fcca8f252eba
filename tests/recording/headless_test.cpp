// A recording without a window is the window's "Záznam" bit for bit: the same
// samples from the line give the same fit, the same moduli, the same maxima
// and levels, and a stop drops the recording whole.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "analyzer/form1.h"
#include "analyzer/journal_hooks.h"
#include "journal/journal.h"
#include "journaling/headless.h"
#include "numerics/fourier.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"

using testing_support::ScriptedLine;

namespace {

// Codes of a 96-sample period with two tones and a ripple, never constant.
std::shared_ptr<ScriptedLine> Tones() {
    // The count sits behind a shared pointer so that copies of the lambda advance one position;
    // each call of Tones() starts a new count at 0 and so replays the same codes.
    auto n = std::make_shared<std::uint64_t>(0);
    return std::make_shared<ScriptedLine>([n]() {
        const double t = static_cast<double>((*n)++);
        // The sum stays within 128 - 90 = 38 and 128 + 90 + 6 = 224, so the cast to a byte never
        // wraps.
        const double v = 128 + 60 * std::sin(t * 2 * 3.14159265358979 / 12.0) +
                         30 * std::sin(t * 2 * 3.14159265358979 / 5.3) +
                         static_cast<double>(*n % 7);
        return static_cast<std::uint8_t>(std::lround(v));
    });
}

// Comparing patterns tells 0.0 from -0.0, which == on doubles would let pass.
std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

} // namespace

TEST(HeadlessRecording, IsTheWindowsRecordingBitForBit) {
    testing_support::FormEnvironment env;
    ASSERT_TRUE(env.Valid());
    PORTINC::SetEndpoint(1, Tones());
    std::vector<journal::Entry> windowEntries;
    {
        // The window lives only in this block, so it is gone before the headless run reopens the
        // line.
        p1::TForm1 form;
        p1::HzPerBin = 1.3637;
        form.ScrollBar3->SetPosition(37); // OutputGain 0.74
        form.ScrollBar2->SetPosition(61); // InputSensitivity 1.22
        form.ScrollBar4->SetPosition(10); // SampleDelay 0
        form.ScrollBar1->SetPosition(3);
        form.Edit3->SetText("12");
        form.Timer3Timer();
        ASSERT_TRUE(env.errors.empty()) << env.errors.front();
        windowEntries = journal::Journal::Open(journal::DefaultLocation(p1::AppDir))->Entries({});
    }
    ASSERT_EQ(windowEntries.size(), 1u);
    const journal::Entry& w = windowEntries[0];

    // The same line from its start, without the window.
    PORTINC::ResetLines();
    PORTINC::SetEndpoint(1, Tones());
    PORTINC::OPENCOM("com1:9600,N,8,1");
    journaling::RecordingSettings settings;
    // Three frames, as ScrollBar1 asked of the window.
    settings.recordSeconds = 3;
    // Taken from the window's entry, not retyped, so a rounding in the scroll bars' scaling cannot
    // make the two runs differ.
    settings.outputGain = w.outputGain;
    settings.inputSensitivity = w.inputSensitivity;
    settings.sampleDelay = w.sampleDelay;
    settings.hzPerBin = w.hzPerBin;
    journaling::Settings entry{"12",          "hive:1",     w.hzPerBin,        w.sampleDelay,
                               w.smoothWidth, w.outputGain, w.inputSensitivity};
    // No form is alive here, so the test prepares the transform itself before recording.
    Fourier::FftSetup(2048);
    const std::atomic<bool> stop{false};
    const auto r = journaling::RecordHeadless(settings, 3, entry, stop);
    ASSERT_TRUE(r);
    journal::Entry h = r->entry;
    // These three fields are copied across so that the comparison below turns on the remaining
    // ones.
    h.id = w.id;
    h.timeMs = w.timeMs;
    h.sampleRate = w.sampleRate;
    EXPECT_EQ(h, w);
    for (std::size_t k = 0; k < w.magnitudes.size(); ++k)
        ASSERT_EQ(Bits(h.magnitudes[k]), Bits(w.magnitudes[k])) << k;
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(Bits(h.fitCoefficients[k]), Bits(w.fitCoefficients[k])) << k;
    // Without this, two recordings that both found no maximum would also agree.
    EXPECT_FALSE(h.maximaHz.empty());
}

TEST(HeadlessRecording, AStopDropsTheRecordingWhole) {
    PORTINC::ResetLines();
    Fourier::FftSetup(2048);
    std::atomic<bool> stop{false};
    // Shared with the line's lambda, so the test can still read the count after the recording
    // returns.
    auto samples = std::make_shared<int>(0);
    // Stop half way through the second frame.
    PORTINC::SetEndpoint(1, std::make_shared<ScriptedLine>([&stop, samples] {
                             // The flag goes up inside the read of sample 3072, while the recorder
                             // is still collecting a frame.
                             if (++*samples == 2048 + 1024) stop = true;
                             return static_cast<std::uint8_t>(*samples % 256);
                         }));
    PORTINC::OPENCOM("com1:9600,N,8,1");
    journaling::RecordingSettings settings;
    settings.sampleDelay = 0;
    const auto r = journaling::RecordHeadless(settings, 3,
                                              journaling::Settings{"1", "x", 1, 0, 1, 1, 1}, stop);
    EXPECT_FALSE(r);
    // One further sample is tolerated after the flag; three full frames would have taken 6144.
    EXPECT_LE(*samples, 2048 + 1024 + 1);
    // The line's lambda refers to the local stop flag, so the lines are reset before that goes out
    // of scope.
    PORTINC::ResetLines();
}
