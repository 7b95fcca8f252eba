#include "analyzer/frequency_scale.h"

#include "analysis/rate_scale.h"
#include "analyzer/state.h"

namespace p1 {

double ScaleRate = 0.0;

namespace {

// HzPerBin and ScaleRate are the window's; the rest of the scale lives here.
analysis::RateScale scale;

} // namespace

void ResetFrequencyScale() {
    ScaleRate = 0.0;
    scale = analysis::RateScale();
}

void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay,
                       const acquisition::LineEndpoint* port, bool exactClock) {
    scale.hzPerBin = HzPerBin;
    scale.scaleRate = ScaleRate;
    scale.FrameRateMeasured(rateHz, sampleDelay, port, exactClock);
    HzPerBin = scale.hzPerBin;
    ScaleRate = scale.scaleRate;
}

} // namespace p1
