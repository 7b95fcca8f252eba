#include "analyzer/frequency_scale.h"

#include <cmath>

#include "analyzer/state.h"

namespace p1 {

double ScaleRate = 0.0;

namespace {

long double rateSum = 0.0L;
std::int32_t rateFrames = 0;
std::int32_t paceDelay = 0;
const PORTINC::LineEndpoint* pacePort = nullptr;
// The exact-clock port that has set HzPerBin from its rate.
const PORTINC::LineEndpoint* exactScaled = nullptr;

} // namespace

void ResetFrequencyScale() {
    ScaleRate = 0.0;
    rateSum = 0.0L;
    rateFrames = 0;
    paceDelay = 0;
    pacePort = exactScaled = nullptr;
}

long double MeanFrameRate() {
    return rateFrames > 0 ? rateSum / rateFrames : 0.0L;
}

void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay,
                       const PORTINC::LineEndpoint* port, bool exactClock) {
    if (!(rateHz > 0.0L) || !std::isfinite(rateHz)) return;
    const bool samePace = rateFrames > 0 && sampleDelay == paceDelay && port == pacePort;
    if (samePace) {
        rateSum += rateHz;
        ++rateFrames;
    } else {
        // The reference is the mean of the old pace's frames, or the rate the
        // settings file says the calibration was made at.
        if (ScaleRate > 0.0)
            HzPerBin = static_cast<double>(static_cast<long double>(HzPerBin) * rateHz /
                                           static_cast<long double>(ScaleRate));
        rateSum = rateHz;
        rateFrames = 1;
        paceDelay = sampleDelay;
        pacePort = port;
    }
    if (port != exactScaled) exactScaled = nullptr;
    if (exactClock && !exactScaled) {
        // The sound card's clock is true: the scale needs no calibration.
        HzPerBin = static_cast<double>(rateHz / 2048.0L);
        exactScaled = port;
    }
    ScaleRate = static_cast<double>(MeanFrameRate());
}

} // namespace p1
