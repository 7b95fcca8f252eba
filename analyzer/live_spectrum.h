// The live tick's record of its labels. What the tick computes is in
// analysis/live_spectrum.h; p1::seams::LiveCapture may supply its frame.
#pragma once

#include <vector>

#include "analysis/live_spectrum.h"

namespace p1 {

// The labels of the last live tick, peak 1 first; a peak the tick did not
// find has none.
const std::vector<analysis::PeakLabel>& LastPeakLabels();

} // namespace p1
