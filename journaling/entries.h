// Journal entries from what the analyser measures: the window's recordings
// and stored references, and the monitor's recordings, all made the same way.
// Qt-free; reads nothing of the window's state, changes nothing it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/live_spectrum.h"
#include "analysis/recording.h"
#include "journal/journal.h"
#include "journaling/settings.h"
#include "numerics/cplx.h"

namespace journaling {

// A colony as the user names it ("Včelstvo", --colony): the text as typed,
// and its number 1..200 when the text is one, read once here.
struct Colony {
    Colony() = default;
    Colony(std::string text);
    Colony(const char* text) : Colony(std::string(text)) {}
    std::string text;
    std::optional<std::int32_t> number;
};

// The settings an entry records, as they were when it was measured.
struct Settings {
    Colony colony;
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

// The settings record of an entry made at `at`, of `colony`, from what hangs
// on the port in use (`source`): the window's and the monitor's alike.
Settings EntrySettings(const Colony& colony, const std::string& source,
                       const RecordingSettings& at);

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
