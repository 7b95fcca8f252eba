// A microphone or line input on the sound card as the converter's signal:
// Qt Multimedia's device thread writes what it hears into a ring, and the
// converter, on the GUI thread, reads each frame as the most recent stretch
// of sound, band-limited to its own rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/band_limit.h"
#include "acquisition/sample_ring.h"
#include "acquisition/signal_sources.h"
#include "acquisition/sound_system.h"

namespace acquisition {

// Live sound from a ring that someone else fills in real time. The converter's
// clock runs faster than real time, so each frame is laid over the last
// seconds of the ring so that it ends at the present: contiguous, every
// sound sample in it used once, none skipped. Reads outside a frame (the
// level meter) read the last moments. With nothing in the ring it reads
// silence, the 2.5 V mid-level.
class LiveSoundSource : public SignalSource {
  public:
    LiveSoundSource();
    ~LiveSoundSource() override;

    long double Volts(long double t) override;
    void FrameBegins(std::int32_t samples, long double longestInterval) override;
    bool ExactClock() const override { return true; }

    // Sound at `inputRate` samples per second goes into a fresh ring from now
    // on; what the previous ring held is forgotten.
    void Begin(double inputRate, long double ringSeconds = 10.0L);
    // The ring the device writes into (null before Begin).
    SampleRing* Ring() const { return ring_.get(); }
    // Seconds of sound in the ring so far.
    long double BufferedSeconds() const;
    // Once the ring holds enough sound for a frame and its filters to settle.
    bool DeliversSignal() const override;

  protected:
    // Silence from now on, until the next Begin.
    void Silence();

  private:
    void anchor(long double t, long double span);
    void pull();
    bool reach(long double at);

    std::unique_ptr<SampleRing> ring_;
    std::unique_ptr<BandLimiter> limiter_;
    double inputRate_ = 0.0;
    ConverterRate rate_;
    std::vector<float> chunk_;
    long double offset_ = 0.0L; // sound time minus converter time, within a burst
    long double lastValue_ = 0.0L;
    bool anchored_ = false;
    bool frameStarts_ = false;
    std::int32_t frameSamples_ = 0, frameLeft_ = 0;
    long double frameSpan_ = 0.0L;
    long double lastReal_ = 0.0L;    // monotonic seconds of the last request
    long double waitedUntil_ = 0.0L; // a frame waits for sound at most until then
};

// The inputs the sound system offers now (needs a Qt application object);
// none, with the reason in `failure`, when the sound module cannot be loaded.
std::vector<AudioInput> AudioInputs(std::string* failure = nullptr);

// The sound card's input through the sound system (Qt Multimedia). `device` is an input's id or
// the beginning of its description; empty for the default input. Nothing is
// opened until the port is (Restart); an input that is missing or fails is
// told once through acquisition::ReportFailure, and the port reads silence until
// it is opened again.
class AudioSource : public LiveSoundSource {
  public:
    explicit AudioSource(std::string device);
    ~AudioSource() override;

    void Restart() override;
    long double Volts(long double t) override;
    // An input that runs, has sound in its ring, and delivered some lately.
    bool DeliversSignal() const override;

    // The input in use: its description, empty when none.
    std::string InputDescription() const;

  private:
    void stop();
    void fail(const std::string& key, const std::string& message);
    std::string spec_;
    std::unique_ptr<SoundCapture> device_;
    bool failed_ = false;
    // What the device had written when last looked at, and when that changed.
    mutable std::uint64_t seenWritten_ = 0;
    mutable long double seenAt_ = 0.0L;
};

} // namespace acquisition
