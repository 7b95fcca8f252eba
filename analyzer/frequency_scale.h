// The frequency scale in true hertz: each frame's measured sample rate keeps
// HzPerBin true when "Šířka spektra" changes the pace, and on a port whose
// clock is exact (a sound card, a recording) the first frame sets it.
#pragma once

#include <cstdint>

namespace acquisition {
class LineEndpoint;
}

namespace p1 {

// The rate at which HzPerBin holds, in Hz (0: not known yet); settings line 7.
extern double ScaleRate;

// A frame was captured at `rateHz` (its 2047 intervals on the port's clock)
// with `sampleDelay`, from `port`, whose clock is exact or not. The first frame
// at a new pace (another SampleDelay or another port) rescales HzPerBin by its
// rate over the mean rate of the frames at the old pace.
void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay,
                       const acquisition::LineEndpoint* port, bool exactClock);

// Forgets the frames seen (start-up, tests).
void ResetFrequencyScale();

} // namespace p1
