// The live tick's record of its labels, and a seam that lets a test or a
// benchmark supply the frame instead of the converter. What the tick computes
// is in analysis/live_spectrum.h.
#pragma once

#include <functional>
#include <vector>

#include "analysis/live_spectrum.h"

namespace p1 {

// The labels of the last live tick, peak 1 first; a peak the tick did not
// find has none.
const std::vector<PeakLabel>& LastPeakLabels();

// When set, the live tick calls this instead of CaptureFrame (it must fill
// Fourier::FrameBuf). Returns the previous hook; an empty one restores the capture.
using CaptureHook = std::function<void()>;
CaptureHook SetLiveCaptureHook(CaptureHook hook);

} // namespace p1
