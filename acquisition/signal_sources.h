// What the simulated converter hears: the voltage at its input as a function
// of the converter's own clock. The converter asks at strictly rising instants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace acquisition {

// Mid-level of the converter input and its full range, in volts.
constexpr long double kBiasVolts = 2.5L;
constexpr long double kFullScaleVolts = 5.0L;

class SignalSource {
  public:
    virtual ~SignalSource() = default;
    // Input voltage at instant t (seconds of the converter clock). Sources may
    // keep state (noise), so they are asked once per sample, t never falling.
    virtual long double Volts(long double t) = 0;
    // The port was opened (again): a source on a device (re)starts it.
    virtual void Restart() {}
    // The next `samples` requests are one frame, each at most
    // `longestInterval` seconds after the one before (0: not known).
    virtual void FrameBegins(std::int32_t samples, long double longestInterval) {
        (void)samples;
        (void)longestInterval;
    }
    // True when the converter's seconds are the source's own true seconds (a
    // sound card, a recording), so the measured rate is in true hertz.
    virtual bool ExactClock() const { return false; }
    // False while it reads silence for want of its sound (see
    // PORTINC::LineEndpoint::DeliversSignal).
    virtual bool DeliversSignal() const { return true; }
};

// A colony as a microphone in the hive hears it: a few groups of bees humming
// at slightly different wing-beat fundamentals (200 to 300 Hz) with their
// harmonics, pitch and level drifting slowly, broadband noise, and the 50 Hz
// mains hum that the calibration locks on to. Stays inside 0..5 V. The same
// seed gives the same voltages for the same sequence of instants.
class SyntheticHive : public SignalSource {
  public:
    explicit SyntheticHive(std::uint64_t seed = 1);
    long double Volts(long double t) override;

    struct Voice {
        long double frequency;  // Hz, at the centre of its drift
        long double amplitude;  // volts of the fundamental
        long double pitchDrift; // relative depth of the pitch drift
        long double pitchPeriod, pitchPhase, cosPitchPhase;
        long double levelDrift; // relative depth of the level drift
        long double levelPeriod, levelPhase;
        long double phase;
    };
    const std::vector<Voice>& Voices() const { return voices_; }
    // Instantaneous fundamental of a voice at t (Hz).
    static long double VoiceFrequency(const Voice& v, long double t);

    static constexpr long double kMainsHz = 50.0L;
    static constexpr long double kMainsVolts = 0.7L;
    // Harmonic levels relative to the fundamental (2nd, 3rd, 4th).
    static constexpr double kHarmonics[3] = {0.40, 0.15, 0.06};
    // Noise: the sum of four uniform values in -0.5..0.5, times this.
    static constexpr long double kNoiseScale = 0.2L;

  private:
    long double noise();
    std::vector<Voice> voices_;
    long double mainsPhase_;
    std::uint64_t state_;
};

// A sine of the given frequency and amplitude around the 2.5 V mid-level.
class PureTone : public SignalSource {
  public:
    explicit PureTone(long double frequency, long double amplitude = 2.0L);
    long double Volts(long double t) override;

  private:
    long double frequency_, amplitude_;
};

class BandLimiter;
class ConverterRate;

// A WAV recording played in a loop, channels mixed down, full scale mapped on
// 0..5 V, band-limited to the converter's rate (nothing above half of it
// folds into the spectrum) and read at the converter's instants.
class WavSource : public SignalSource {
  public:
    // The longest recording played: 2^25 samples per channel (128 MiB of
    // samples in memory; 12 minutes at 44.1 kHz). A longer one is refused.
    static constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 25;

    // Read through a WavReader: only a regular file (not a device or a pipe),
    // at most WavReader::kMaxChannels channels, at a rate of
    // WavReader::kMinRate to kMaxRate. Throws rt::Error naming the file and
    // why it cannot be used.
    explicit WavSource(const std::string& path);
    ~WavSource() override;
    long double Volts(long double t) override;
    void FrameBegins(std::int32_t samples, long double longestInterval) override;
    bool ExactClock() const override { return true; }

    // The recording, mixed down to one channel, in -1..1 (float data may exceed it).
    const std::vector<float>& Samples() const { return samples_; }
    std::uint32_t SampleRate() const { return rate_; }

  private:
    void feed(std::int64_t upTo);
    std::vector<float> samples_;
    std::uint32_t rate_ = 0;
    std::unique_ptr<BandLimiter> limiter_;
    std::unique_ptr<ConverterRate> converterRate_;
    bool frameStarts_ = false;
    std::vector<float> chunk_;
};

} // namespace acquisition
