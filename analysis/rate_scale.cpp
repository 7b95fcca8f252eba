#include "analysis/rate_scale.h"

#include <cmath>

namespace analysis {

long double RatePace::MeanFrameRate() const {
    return rateFrames_ > 0 ? rateSum_ / rateFrames_ : 0.0L;
}

void RatePace::FrameRateMeasured(long double rateHz, std::int32_t sampleDelay, const void* port,
                                 bool exactClock, double& hzPerBin, double& scaleRate) {
    if (!(rateHz > 0.0L) || !std::isfinite(rateHz)) return;
    const bool samePace = rateFrames_ > 0 && sampleDelay == paceDelay_ && port == pacePort_;
    if (samePace) {
        rateSum_ += rateHz;
        ++rateFrames_;
    } else {
        // The reference is the mean of the old pace's frames, or the rate the
        // settings file says the calibration was made at.
        if (scaleRate > 0.0)
            hzPerBin = static_cast<double>(static_cast<long double>(hzPerBin) * rateHz /
                                           static_cast<long double>(scaleRate));
        rateSum_ = rateHz;
        rateFrames_ = 1;
        paceDelay_ = sampleDelay;
        pacePort_ = port;
    }
    if (port != exactScaled_) exactScaled_ = nullptr;
    if (exactClock && !exactScaled_) {
        // The sound card's clock is true: the scale needs no calibration.
        hzPerBin = static_cast<double>(rateHz / 2048.0L);
        exactScaled_ = port;
    }
    scaleRate = static_cast<double>(MeanFrameRate());
}

} // namespace analysis
