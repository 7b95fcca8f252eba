// Journal entries from what the analyser measures: the window's recordings
// and stored references, and the monitor's recordings, all made the same way.
// Qt-free; reads nothing of the window's state, changes nothing it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/live_spectrum.h"
#include "analysis/recording.h"
#include "journal/journal.h"
#include "numerics/cplx.h"

namespace journaling {

// The settings an entry records, as they were when it was measured.
struct Settings {
    std::string colony; // Edit3's text
    std::string source; // what hangs on the port in use ("hive:1", "wav:FILE", ...)
    double hzPerBin = 0.0;
    // The measured sample rate: the mean of the frames since the pace last
    // changed, as the frequency scale keeps it (0: not measured).
    double sampleRate = 0.0;
    std::int32_t sampleDelay = 0;
    std::int32_t smoothWidth = 0;
    double outputGain = 0.0;
    double inputSensitivity = 0.0;
};

// What a recording's frames add up to beyond the window's own sums: the
// level range of the samples and the moduli of bins 10..512 before the gain
// and any rounding.
class FrameMeter {
  public:
    void Clear();
    // A frame in volts, before the transform.
    void AddCaptured(const cplx::TComplex* frame);
    // The same frame after the forward transform.
    void AddTransformed(const cplx::TComplex* spectrum);

    std::int32_t Frames() const { return frames_; }
    // CAbs of each bin averaged over the frames: sums in extended, one
    // division, stored as doubles.
    std::vector<double> MeanMagnitudes() const;
    double MinVolts() const { return minVolts_; }
    double MaxVolts() const { return maxVolts_; }

  private:
    std::vector<long double> sums_ = std::vector<long double>(journal::kBinCount, 0.0L);
    std::int32_t frames_ = 0;
    std::int32_t captured_ = 0;
    double minVolts_ = 0.0;
    double maxVolts_ = 0.0;
};

// The entry of a completed recording: the meter of its frames, its fit
// coefficients c0..c8, and the maxima its curve labels (at 4 x point x
// HzPerBin, the frequency each label rounds).
journal::Entry RecordingEntry(const Settings& settings, const FrameMeter& meter,
                              const double (&coefficients)[9], const analysis::FittedCurve& curve,
                              std::int64_t timeMs);

// The entry of a stored reference: one live frame's meter and its labelled
// peaks (bin x HzPerBin each, peak 1 first).
journal::Entry ReferenceEntry(const Settings& settings, const FrameMeter& meter,
                              const analysis::LivePeaks& peaks, std::int32_t height,
                              std::int64_t timeMs);

} // namespace journaling
