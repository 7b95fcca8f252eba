// The frequency scale's arithmetic in true hertz, without a window: each
// frame's measured rate, the mean rate of the frames at one pace, and
// HzPerBin rescaled when the pace changes or set from an exact clock. The
// window keeps one for its run; the monitor keeps its own the same way.
#pragma once

#include <cstdint>

namespace analysis {

// What a scale remembers of the frames since the pace last changed. A frame
// was captured at `rateHz` (its 2047 intervals on the port's clock) with
// `sampleDelay`, from `port` (an identity only), whose clock is exact or not.
// The first frame at a new pace (another SampleDelay or another port) rescales
// hzPerBin by its rate over scaleRate (the rate at which hzPerBin holds; 0: not
// known yet); the first from an exact clock sets hzPerBin to rate / 2048.
// scaleRate becomes the mean rate of the frames at the pace.
class RatePace {
  public:
    void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay, const void* port,
                           bool exactClock, double& hzPerBin, double& scaleRate);

  private:
    // The mean rate of the frames since the pace last changed (0: none yet).
    long double MeanFrameRate() const;

    long double rateSum_ = 0.0L;
    std::int32_t rateFrames_ = 0;
    std::int32_t paceDelay_ = 0;
    const void* pacePort_ = nullptr;
    const void* exactScaled_ = nullptr; // the exact-clock port that set hzPerBin
};

// A whole scale: HzPerBin, the rate it holds at, and the pace it remembers.
struct RateScale {
    double hzPerBin = 1.0;  // HzPerBin
    double scaleRate = 0.0; // the rate at which hzPerBin holds (0: not known yet)
    RatePace pace;

    void FrameRateMeasured(long double rateHz, std::int32_t sampleDelay, const void* port,
                           bool exactClock) {
        pace.FrameRateMeasured(rateHz, sampleDelay, port, exactClock, hzPerBin, scaleRate);
    }
};

} // namespace analysis
