// The recording's pieces that tests reach on their own: the capture it calls
// for each frame, and the fitted curve drawn from FitCoef. What a recording
// computes is in analysis/recording.h.
#pragma once

#include <cstdint>
#include <functional>

#include "analysis/recording.h"
#include "analyzer/canvas.h"

namespace p1 {

// When set, a recording calls this for each frame instead of CaptureFrame, so
// a test can place its own frame in Fourier::FrameBuf. Empty in the program.
extern std::function<void()> RecordingCapture;

// FitValue := P(j) from FitCoef: the terms up to j^4 summed in extended and
// stored as a double, then j^5 .. j^8 added to that stored value.
void SetFitValue(std::int32_t j);

// The curve of the points 1..125 in thick black, every maximum labelled with
// its frequency, on a canvas whose font is already set for the labels.
// Clears CurveRising first; PrevFitValue carries over from the last curve.
void DrawFittedCurve(ui::Canvas& canvas);

} // namespace p1
