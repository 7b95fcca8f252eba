// Piping (toot, quack) and knocks (disturbance) in continuous sound: the
// monitor's audio, an imported file. Piping lasts seconds, so it is looked
// for frame by frame, not in averaged entries.
//
// The sound is low-passed and decimated to about 2.7–5.4 kHz (piping's
// fundamental is 350–550 Hz), then cut into Hann frames of about 45 ms every
// quarter frame (about 11 ms, well under the shortest quack pulse). Each bin
// keeps the sound's usual level there (an average of its dB over some
// seconds), so the hum, its harmonics and the mains hum are the background,
// and what stands out is new:
//  - a pulse is a run of frames in which one narrow peak in 300–620 Hz stands
//    well above its bin's usual level and above the frame's other bins
//    (a knock lifts them all), at the same pitch from frame to frame;
//  - a bout is a train of at least three pulses with short gaps; it is a toot
//    when it holds a long pulse (the toot's first, about 1 s) or steady pulses
//    of a quarter second at a toot's pitch, else a quack (pulses under 0.2 s
//    around 350 Hz);
//  - a knock is a frame whose whole spectrum jumps far above its usual level.
// Bouts of one kind closer together than `mergeSeconds` extend one event, as
// piping goes on for hours; so do knocks.
//
// Cost: one FIR output per decimated sample and one 128- or 256-point FFT per
// hop, far under 1 % of a core at 48 kHz.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "events/event.h"

namespace events {

struct StreamOptions {
    double pulseLowHz = 300.0; // where a pulse's fundamental may be
    double pulseHighHz = 620.0;
    double pulseExcessDb = 10.0;  // above its bin's usual level
    double pulseContrastDb = 7.0; // above the frame's median excess (a knock lifts every bin)
    double minPulseS = 0.06;
    double maxPulseS = 2.5;         // longer steady tones are not piping (a mains change, a fan)
    double maxPulseGapS = 0.8;      // between the pulses of one bout
    std::int32_t minPulses = 3;     // in a bout
    double maxBoutSpreadHz = 100.0; // the pulses of a bout keep to one pitch
    double longPulseS = 0.5;        // a toot's first pulse
    double tootPitchHz = 420.0;     // steady quarter-second pulses at or above it: toot
    double knockDb = 9.0;           // a frame's total above its usual level
    double knockSpreadDb = 6.0;     // ... with the median bin at least this far up
    double backgroundSeconds = 6.0; // how fast the usual levels follow the sound
    double mergeSeconds = 600.0;    // bouts (or knocks) this close extend one event
};

// One pulse of piping.
struct Pulse {
    double startS = 0.0; // seconds from the stream's start
    double endS = 0.0;
    double hz = 0.0;
    double levelDb = 0.0;      // its peak bin's level, mean over its frames
    double backgroundDb = 0.0; // that bin's usual level
    double DurationS() const { return endS - startS; }
};

// A bout: a train of pulses, classified.
struct Bout {
    Kind kind = Kind::Toot;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::vector<Pulse> pulses;
    double hz = 0.0;       // the pulses' median pitch
    double longestS = 0.0; // the longest pulse
};

class StreamDetector {
  public:
    // Sound of `colony` at `sampleRate` samples per second (about 1 kHz to
    // 48 kHz and more), its first sample at startMs (UTC ms).
    StreamDetector(std::int32_t colony, double sampleRate, std::int64_t startMs,
                   StreamOptions options = {});

    // The next samples (any block size, any scale); returns the events raised,
    // extended or ended by them.
    std::vector<Change> Push(std::span<const float> samples);
    // The stream is over: a bout or knock under way is closed, and so is
    // every event.
    std::vector<Change> Finish();

    const std::vector<Bout>& Bouts() const { return bouts_; }
    const std::vector<Event>& Events() const { return events_; }
    double FrameRate() const { return rate_ / static_cast<double>(hop_); }
    double DecimatedRate() const { return rate_; }
    std::int32_t FrameSize() const { return frame_; }

  private:
    struct Candidate {
        std::int32_t bin = 0;
        double hz = 0.0;
        double levelDb = 0.0;
        double backgroundDb = 0.0;
    };
    struct OpenPulse {
        std::int64_t firstFrame = 0, lastFrame = 0;
        std::int32_t bin = 0;
        double hzSum = 0.0, levelSum = 0.0, backgroundSum = 0.0;
        std::int32_t frames = 0;
    };

    void frame(std::vector<Change>& changes);
    // One frame, step by step.
    void transform();        // the windowed frame into fft_
    double levels();         // db_ of every bin; the power between lowBin_ and highBin_
    double medianExcessDb(); // how far the frame's bins stand over their usual, median
    std::optional<Candidate> findPulse(double medianExcess) const; // the frame's pulse, if any
    void followUsual(const std::optional<Candidate>& candidate, double totalDb,
                     double backgroundFrames);
    void trackPulse(const std::optional<Candidate>& candidate, double now,
                    std::vector<Change>& changes);
    void trackKnock(bool knock, std::int64_t nowMs, double totalDb, std::vector<Change>& changes);
    void closePulse(std::vector<Change>& changes);
    void closeBout(std::vector<Change>& changes);
    void report(Kind kind, std::int64_t startMs, std::int64_t endMs, const Bout* bout,
                double levelDb, double backgroundDb, std::vector<Change>& changes);
    void endStale(std::int64_t nowMs, std::vector<Change>& changes);
    double timeOfFrame(std::int64_t frame) const; // seconds from the start: the frame's centre
    std::int64_t msOf(double seconds) const;

    std::int32_t colony_;
    double inputRate_;
    std::int64_t startMs_;
    StreamOptions options_;
    // Decimation: a windowed-sinc low-pass evaluated at every decim_-th input.
    std::int32_t decim_ = 1;
    std::vector<float> taps_;
    std::vector<float> history_; // the last taps_.size() inputs, twice over (no wrap)
    std::size_t historyAt_ = 0;
    std::int64_t inputs_ = 0;
    double rate_ = 0.0; // after decimation
    // Frames.
    std::int32_t frame_ = 128, hop_ = 32;
    std::vector<float> ring_; // the last frame_ decimated samples
    std::int64_t decimated_ = 0;
    std::int64_t frames_ = 0;
    std::vector<float> window_;
    std::vector<std::complex<float>> fft_, twiddles_;
    std::vector<std::uint32_t> reversed_;
    std::vector<double> usualDb_; // per bin
    double usualTotalDb_ = 0.0;
    std::int32_t lowBin_ = 0, highBin_ = 0, pulseLow_ = 0, pulseHigh_ = 0;
    std::vector<double> db_, scratch_;
    // Pulses and bouts.
    std::optional<OpenPulse> pulse_;
    std::int32_t missed_ = 0;
    std::vector<Pulse> train_; // the bout under way
    std::vector<Bout> bouts_;
    // Knocks.
    bool knocking_ = false;
    std::int64_t knockStartMs_ = 0, knockEndMs_ = 0;
    double knockLevel_ = 0.0, knockUsual_ = 0.0;
    // Events: the open one of each kind (toot, quack, disturbance).
    std::vector<Event> events_;
    std::optional<std::size_t> open_[3];
    double levelSum_[3] = {}, usualSum_[3] = {};
    std::int32_t parts_[3] = {};
    std::int64_t serial_ = 0;
};

} // namespace events
