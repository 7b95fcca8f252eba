// An entry's frequencies in true hertz, and the strongest peaks of its stored
// magnitudes, for whatever shows a journaled spectrum away from the window
// (the monitor's line, the journal window, the CSV export). The window's own
// labels stay as it draws them: the fitted curve's maxima at HzPerBin.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace analysis {

// Where an entry's scale comes from.
enum class ScaleOrigin {
    Measured,     // its sample rate was measured: rate / 2048 per bin
    Calibrated,   // no rate, but HzPerBin was calibrated ("Kalibrace 50Hz")
    Uncalibrated, // neither: HzPerBin as it starts, so "hertz" are bins
};

struct TrueScale {
    double hzPerBin = 1.0;
    ScaleOrigin origin = ScaleOrigin::Uncalibrated;
    // Whether HzPerBin itself (the window's labels, the fitted maxima) was
    // calibrated, whatever the rate says.
    bool hzPerBinCalibrated = false;
};

// The scale of an entry measured at `sampleRate` (0 when not measured) with
// HzPerBin `hzPerBin`. HzPerBin 1 is the value a fresh settings file starts
// with: bins, not hertz. A non-positive or non-finite HzPerBin counts as 1.
TrueScale EntryScale(double sampleRate, double hzPerBin);

// A peak of the stored magnitudes: where it lies in bins (refined between
// bins), in hertz at the scale given, its refined magnitude, and its bin.
struct TruePeak {
    double bin = 0.0;
    double hz = 0.0;
    double magnitude = 0.0;
    int maximumBin = 0; // the bin of the maximum itself, before refining
    bool operator==(const TruePeak&) const = default;
};

// The `count` strongest local maxima of `magnitudes` (magnitudes[k] is bin
// firstBin + k), strongest first. A maximum is a bin above its lower
// neighbour and not below its upper one; the two end bins have no pair of
// neighbours and are never one. Each is refined by the parabola through the
// logarithms of its bin and its two neighbours (a sine's main lobe is close
// to a parabola in log magnitude), moved at most half a bin.
std::vector<TruePeak> StrongestPeaks(std::span<const double> magnitudes, double hzPerBin,
                                     std::size_t count = 3, int firstBin = 10);

// An entry's scale and strongest peaks together, as they are shown.
struct TrueSpectrum {
    TrueScale scale;
    std::vector<TruePeak> peaks;
};
TrueSpectrum EntrySpectrum(double sampleRate, double hzPerBin,
                           const std::vector<double>& magnitudes, std::size_t count = 3);

} // namespace analysis
