// The live spectrum's arithmetic without a window: the ordinates of a
// transformed frame, its three peaks and their labels. The analyser's live
// tick calls these, then draws what they give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numerics/bins.h"
#include "numerics/cplx.h"

namespace analysis {

// The bins a spectrum shows and a colony file holds, and the size of the
// arrays kept by bin (numbered from 1, as the bins are).
using Fourier::kFirstBin;
using Fourier::kLastBin;
constexpr std::size_t kBinSlots = kLastBin + 1;

// A peak: its ordinate and its bin; bin 0 means none.
struct LivePeak {
    std::int32_t y = 0;
    std::int32_t bin = 0;
    bool operator==(const LivePeak&) const = default;
};

// The three peaks of a tick, the highest (smallest ordinate) first.
struct LivePeaks {
    LivePeak first;
    LivePeak second;
    LivePeak third;
};

// Applies the first peak rule that holds for bin i with ordinate y. D is the
// distance a new maximum needs to push peak 1 down, and a third peak from both.
void UpdatePeaks(std::int32_t y, std::int32_t i, std::int32_t D, LivePeaks& peaks);

// The nearest integer to (smoothWidth + 1) / 2, halves to even.
std::int32_t HalfWidthFor(std::int32_t smoothWidth);

// Text of a frequency label: right-aligned in three characters, and as wide as
// the number needs from 1000 Hz on (never cut). Below that, negative values
// included, it is IntToFixed's three characters.
std::string FrequencyLabel(std::int32_t hz);

// "Max: " + FormatGeneral(peakBin x hzPerBin, 3) + " Hz."
std::string MaxText(std::int32_t peakBin, double hzPerBin);

// A frequency label at its place in the picture.
struct PeakLabel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string text;
    bool operator==(const PeakLabel&) const = default;
};

// Ordinates by bin: slots 1..512, bins kFirstBin..kLastBin set.
using Ordinates = std::array<std::int32_t, kBinSlots>;

// The ordinates of a transformed frame in a picture `height` pixels high:
// each the mean of smoothWidth moduli around its bin, times outputGain, up
// from 5 pixels above the bottom. Reads bins 1..522 at most.
Ordinates LiveOrdinates(const cplx::TComplex* spectrum, std::int32_t smoothWidth, double outputGain,
                        std::int32_t height);

// The peaks the rules find scanning the ordinates from kFirstBin to kLastBin.
// Peak 1 starts at the bottom with the previous tick's bin, peaks 2 and 3
// without a bin.
LivePeaks FindPeaks(const Ordinates& y, std::int32_t smoothWidth, std::int32_t height,
                    std::int32_t previousPeakBin);

// The labels of the peaks, peak 1 first. A peak without a bin, or still at
// the bottom (the previous tick's maximum carried along), has none.
std::vector<PeakLabel> LabelPeaks(const LivePeaks& peaks, std::int32_t height, double hzPerBin);

// What a live tick reads from the settings and the window.
struct LiveSettings {
    std::int32_t smoothWidth = 1; // 1..20
    double outputGain = 1.0;
    std::int32_t height = 241; // of the spectrum picture
    double hzPerBin = 1.0;
};

// One live tick's results.
struct LiveSpectrum {
    Ordinates y{};
    LivePeaks peaks;
    std::vector<PeakLabel> labels;
};

// Everything a live tick computes from a transformed frame.
LiveSpectrum ComputeLiveSpectrum(const cplx::TComplex* spectrum, const LiveSettings& settings,
                                 std::int32_t previousPeakBin);

} // namespace analysis
