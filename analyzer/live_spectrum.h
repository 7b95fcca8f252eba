// The live spectrum's peak tracking and label record, and a seam that lets a
// test or a benchmark supply the frame instead of the converter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace p1 {

// A peak of the tick under way: its ordinate and its bin; bin 0 means none.
struct LivePeak {
    std::int32_t y = 0;
    std::int32_t bin = 0;
    bool operator==(const LivePeak&) const = default;
};

// Peaks 2 and 3 of the tick under way; peak 1 is (PeakY, PeakBin).
struct LivePeaks {
    LivePeak second;
    LivePeak third;
};

// Applies the first peak rule that holds for bin i with ordinate y. D is the
// distance a new maximum needs to push peak 1 down, and a third peak from both.
void UpdatePeaks(std::int32_t y, std::int32_t i, std::int32_t D, LivePeaks& peaks);

// The nearest integer to (smoothWidth + 1) / 2, halves to even.
std::int32_t HalfWidthFor(std::int32_t smoothWidth);

// A frequency label as the last tick drew it.
struct PeakLabel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string text;
    bool operator==(const PeakLabel&) const = default;
};

// The labels of the last live tick, peak 1 first; a peak the tick did not
// find has none.
const std::vector<PeakLabel>& LastPeakLabels();

// When set, the live tick calls this instead of CaptureFrame (it must fill
// Fourier::FrameBuf). Returns the previous hook; an empty one restores the capture.
using CaptureHook = std::function<void()>;
CaptureHook SetLiveCaptureHook(CaptureHook hook);

} // namespace p1
