// The sound card as the converter's signal, through a PulseAudio daemon of
// the test's own whose microphone is a pipe the test plays into: true hertz
// without calibration, at every pace; nothing above half the converter's
// rate folds into the spectrum (for recordings as well); an input that is
// not there reads silence after one message.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/audio_source.h"
#include "acquisition/converter.h"
#include "acquisition/endpoints.h"
#include "acquisition/pacing.h"
#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/seams.h"
#include "acquisition/signal_sources.h"
#include "analyzer/form1.h"
#include "analyzer/frequency_scale.h"
#include "analyzer/state.h"
#include "cli/port_options.h"
#include "support/fixed_interval_clock.h"
#include "support/form_environment.h"
#include "support/pace_clock.h"
#include "support/pulse_server.h"
#include "support/sound_module.h"
#include "support/wav_file.h"

namespace {

using testing_support::PulseServer;

// One daemon for the whole program: Qt Multimedia connects to a sound server
// once per process.
PulseServer* server = nullptr;

// GoogleTest sets this up once before the first test and takes it down after the last. The lines
// are reset before the daemon goes, since a source on one of them may still be listening to it.
class SoundServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { server = new PulseServer; }
    void TearDown() override {
        acquisition::ResetLines();
        delete server;
        server = nullptr;
    }
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object from then on and deletes it itself.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

// No Qt event loop runs in these tests, so the waiting turns it by hand and lets queued audio
// events through. It returns without a word when the time is up, so a caller that depends on the
// condition has to check it again.
void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

// A 16-bit mono WAV file of `seconds` of x(t) at `rate`.
void writeWav(const std::string& path, int rate, double seconds,
              const std::function<double(double)>& x) {
    const auto n = static_cast<std::uint32_t>(rate * seconds);
    std::vector<std::int16_t> samples(n);
    // Sample i is x at the time i / rate, scaled so that 1.0 becomes 32767; 0.5 becomes 16384
    // after rounding. x must stay within -1 to 1, or the value does not fit in 16 bits.
    for (std::uint32_t i = 0; i < n; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(x(static_cast<double>(i) / rate) * 32767.0));
    testing_support::WriteWav16(path, static_cast<std::uint32_t>(rate), samples);
}

class SoundCard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so a daemon that did not
        // start is told with its own error and not by silent samples.
        ASSERT_TRUE(server->Ok()) << server->Error().toStdString();
        acquisition::ResetLines();
        // The reporter holds a pointer to this fixture, so TearDown has to take it back before the
        // fixture dies. It does so after resetting the lines, while a late message still has
        // somewhere to go.
        acquisition::SetFailureReporter([this](const std::string& m) { failures.push_back(m); });
        testing_support::UseBuiltSoundModule();
    }
    void TearDown() override {
        acquisition::ResetLines();
        acquisition::SetFailureReporter({});
        acquisition::seams::SoundModule.Reset();
    }
    std::vector<std::string> failures;
};

TEST_F(SoundCard, TheTestMicrophoneIsListedAndFoundByTheStartOfItsDescription) {
    bool listed = false;
    // rfind with position 0 only asks whether the text starts so. The flag ends up true only if
    // the microphone is listed and is also the default input.
    for (const acquisition::AudioInput& input : acquisition::AudioInputs())
        if (input.description.rfind("Test-microphone", 0) == 0) listed = input.isDefault;
    EXPECT_TRUE(listed) << "the pipe source is listed as the default input";

    // Lower case and cut short on purpose: the input is found by the start of its description
    // whatever the case of the letters.
    acquisition::AudioSource source("test-micro");
    source.Restart();
    EXPECT_EQ(source.InputDescription().rfind("Test-microphone", 0), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(SoundCard, AnInputThatIsNotThereIsToldOnceAndReadsSilence) {
    auto converter = std::make_shared<acquisition::SimulatedConverter>(
        std::make_unique<acquisition::AudioSource>("no such microphone"),
        std::make_unique<testing_support::FixedIntervalClock>(1.0L / 2800.0L));
    acquisition::SetEndpoint(1, converter);
    QElapsedTimer t;
    t.start();
    // Opening the port again must neither repeat the message nor look for the device at length.
    // The single failure and the time limit below cover all three rounds, 6144 samples together;
    // 128 is the middle of the 8-bit range, that is silence.
    for (int reopen = 0; reopen < 3; ++reopen) {
        PORTINC::OPENCOM("com1:9600,N,8,1");
        PORTINC::TXD(1);
        for (int k = 0; k < 2048; ++k)
            ASSERT_EQ(acquisition::ReadSample(-1), 128) << "sample " << k;
    }
    EXPECT_LT(t.elapsed(), 3000) << "no waiting for a device that is not there";
    ASSERT_EQ(failures.size(), 1u);
    // The message has to name the input as it was asked for, the option that lists the real ones,
    // and what is read instead: "ticho" is Czech for silence.
    EXPECT_NE(failures[0].find("„no such microphone“"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("--list-audio"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("ticho"), std::string::npos) << failures[0];
}

// ---- band-limiting ----------------------------------------------------------

// |X(k)| of a frame's DFT, the largest over bins lo..hi.
long double strongest(const std::vector<long double>& frame, int lo, int hi) {
    long double best = 0.0L;
    // A plain DFT sum over the wanted bins, both ends included, which is cheap enough for a dozen
    // bins. The result is not divided by the length: a tone of amplitude 1 exactly on a bin of a
    // 2048-sample frame gives 1024.
    for (int k = lo; k <= hi; ++k) {
        long double re = 0.0L, im = 0.0L;
        for (std::size_t n = 0; n < frame.size(); ++n) {
            const long double a = -2.0L * static_cast<long double>(M_PI) * k *
                                  static_cast<long double>(n) / frame.size();
            re += frame[n] * std::cos(a);
            im += frame[n] * std::sin(a);
        }
        best = std::max(best, std::hypot(re, im));
    }
    return best;
}

struct AliasCase {
    const char* name;
    bool recording; // a WAV file of 48 kHz; else the microphone
};

void PrintTo(const AliasCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes through WithParamInterface because SoundCard already brings the Test base;
// TestWithParam would bring a second one.
class AliasSuppression : public SoundCard, public ::testing::WithParamInterface<AliasCase> {
  protected:
    // One frame at the default pace (the mains hum on bin 37) of a tone of
    // `hz` at half of full scale, in volts around the mid-level.
    std::vector<long double> frameOf(double hz) {
        auto tone = [hz](double t) { return 0.5 * std::sin(2.0 * M_PI * hz * t); };
        std::unique_ptr<acquisition::SignalSource> source;
        acquisition::AudioSource* audio = nullptr;
        if (GetParam().recording) {
            const std::string path = QDir(dir_.path()).filePath("tone.wav").toStdString();
            // Two frames are read, each 2048 samples at about 2767.6 Hz or 0.74 s long, so 3 s of
            // sound is enough for both.
            writeWav(path, 48000, 3.0, tone);
            source = std::make_unique<acquisition::WavSource>(path);
        } else {
            server->Play(tone);
            auto a = std::make_unique<acquisition::AudioSource>("");
            // The plain pointer outlives the move: the source passes to the converter, which the
            // line keeps until ResetLines, and the pointer is not used after that.
            audio = a.get();
            source = std::move(a);
        }
        auto converter = std::make_shared<acquisition::SimulatedConverter>(
            std::move(source), std::make_unique<testing_support::FixedIntervalClock>(
                                   1.0L / acquisition::kDefaultRateHz));
        acquisition::SetEndpoint(1, converter);
        PORTINC::OPENCOM("com1:9600,N,8,1");
        PORTINC::TXD(1);
        // The fixed clock does not wait for real sound, so the 1.48 s of two frames must be there
        // before the reading starts. A recording is complete from the outset and needs no wait.
        if (audio) waitFor([audio] { return audio->BufferedSeconds() > 2.5L; }, 8000);
        std::vector<long double> frame;
        for (int pass = 0; pass < 2; ++pass) { // the second frame, as a running analyser
            frame.clear();
            acquisition::FrameBegins(2048, acquisition::kDefaultSampleDelay + 1);
            for (int k = 0; k < 2048; ++k)
                frame.push_back(acquisition::SampleVolts(acquisition::ReadSample(-1), 1.0) - 2.5);
        }
        // Frees the line, so that the next call in the same test starts with a new source and
        // converter.
        acquisition::ResetLines();
        return frame;
    }
    QTemporaryDir dir_;
};

TEST_P(AliasSuppression, ATwoKilohertzToneLeavesNoPeakAtItsAlias) {
    // At 2767.6 Hz a bin is 50/37 Hz: 500 Hz is bin 370, 2 kHz folds to
    // 767.6 Hz, bin 568.
    const long double reference = strongest(frameOf(500.0), 366, 374);
    // The few bins on either side of 568 catch a peak that is spread or slightly off.
    const long double alias = strongest(frameOf(2000.0), 562, 574);
    // Without this, a silent input would leave two tiny numbers whose ratio says nothing about the
    // filtering.
    ASSERT_GT(reference, 100.0L) << "the 500 Hz tone is heard";
    // -40 dB is a hundredth in amplitude: against a reference of 500 the alias must stay below 5.
    EXPECT_LT(20.0L * std::log10(alias / reference), -40.0L)
        << "alias " << alias << " against " << reference;
}

INSTANTIATE_TEST_SUITE_P(Sources, AliasSuppression,
                         ::testing::Values(AliasCase{"Microphone", false},
                                           AliasCase{"Recording", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- true hertz in the window ---------------------------------------------

using testing_support::PaceClock;

class TrueHertz : public SoundCard {
  protected:
    void SetUp() override {
        SoundCard::SetUp();
        ASSERT_TRUE(env_.Valid());
    }
    void TearDown() override {
        // The form goes before the lines are reset, so it never meets a line already taken from
        // it. env_ is declared before it and so outlives it as well.
        form.reset();
        SoundCard::TearDown();
    }

    // The strongest peak of the next live ticks: its frequency, and one bin.
    void tick(double* hz, double* bin) {
        // The result lies in globals of p1 and not in the form; they are read after the second
        // tick. At 50/37 Hz a bin, a tone of 440 Hz falls nearest to bin 326, which reads 440.5
        // Hz.
        for (int k = 0; k < 2; ++k)
            form->Timer2Timer();
        *hz = p1::PeakBin * p1::HzPerBin;

        *bin = p1::HzPerBin;
    }

    void expectReads(double expected, const char* when) {
        double hz = 0, bin = 0;
        tick(&hz, &bin);
        // The tolerance is one bin as wide as it is at this pace, since a peak can only be told to
        // the nearest bin and the width changes with the pace.
        EXPECT_NEAR(hz, expected, bin) << when << ": " << form->Edit1->Text();
    }

    testing_support::FormEnvironment env_;
    std::unique_ptr<p1::TForm1> form;
};

TEST_F(TrueHertz, AToneThroughTheSoundCardReadsInHertzWithoutCalibrationAtEveryPace) {
    server->PlayTone(440.0);
    auto source = std::make_unique<acquisition::AudioSource>("");
    auto* audio = source.get();
    // The endpoint is set before the form is made, so the form finds the microphone on its port.
    acquisition::SetEndpoint(1, std::make_shared<acquisition::SimulatedConverter>(
                                    std::move(source), std::make_unique<PaceClock>()));
    form = std::make_unique<p1::TForm1>();
    waitFor([audio] { return audio->BufferedSeconds() > 3.0L; }, 8000);
    // waitFor gives up silently, so this tells a dead microphone from a wrong frequency.
    ASSERT_GT(audio->BufferedSeconds(), 3.0L) << "the microphone delivers";

    expectReads(440.0, "at the default pace");
    // The form and the tone stay the same while the pace changes, so the reading holds only if the
    // hertz per bin follow the scroll bar.
    form->ScrollBar4->SetPosition(6); // slower
    expectReads(440.0, "after a slower pace");
    form->ScrollBar4->SetPosition(9); // faster
    expectReads(440.0, "after a faster pace");
    EXPECT_TRUE(failures.empty());
}

TEST_F(TrueHertz, ARecordingOf48KilohertzReadsInHertzWithoutCalibration) {
    const std::string path = env_.Dir().filePath("hive.wav").toStdString();
    writeWav(path, 48000, 4.0, [](double t) { return 0.5 * std::sin(2.0 * M_PI * 300.0 * t); });
    // MakeEndpoint builds the clock itself, so the replacement has to be in place before it is
    // called on the next line.
    acquisition::seams::SimulatedClock.Replace([] { return std::make_unique<PaceClock>(); });
    acquisition::SetEndpoint(1, acquisition::MakeEndpoint(cli::ParsePortChoice(path, 1)));
    form = std::make_unique<p1::TForm1>();
    expectReads(300.0, "at the default pace");
    form->ScrollBar4->SetPosition(4);
    expectReads(300.0, "after a slower pace");
}

} // namespace
