#include "analyzer/frequency_scale.h"

#include "analysis/rate_scale.h"
#include "analyzer/state.h"

namespace p1 {

double ScaleRate = 0.0;

namespace {

// HzPerBin and ScaleRate are the window's; what the scale remembers of the
// frames lives here.
analysis::RatePace pace;

} // namespace

void ResetFrequencyScale() {
    ScaleRate = 0.0;
    pace = analysis::RatePace();
}

void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay,
                       const acquisition::LineEndpoint* port, bool exactClock) {
    pace.FrameRateMeasured(rateHz, sampleDelay, port, exactClock, HzPerBin, ScaleRate);
}

} // namespace p1
