// The fitted curve drawn from FitCoef, which tests reach on their own. What a
// recording computes is in analysis/recording.h; p1::seams::RecordingCapture
// may supply its frames.
#pragma once

#include <cstdint>

#include "analysis/recording.h"
#include "ui/canvas.h"

namespace p1 {

// For tests only (the window draws through DrawFittedCurve): FitValue := P(j)
// from FitCoef: the terms up to j^4 summed in extended and stored as a double,
// then j^5 .. j^8 added to that stored value.
void SetFitValue(std::int32_t j);

// The curve of the points 1..125 in thick black, every maximum labelled with
// its frequency, on a canvas whose font is already set for the labels.
// Clears CurveRising first; PrevFitValue carries over from the last curve.
// Returns the curve drawn.
analysis::FittedCurve DrawFittedCurve(ui::Canvas& canvas);

} // namespace p1
