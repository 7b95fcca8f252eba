// A converter clock for tests: evenly spaced requests whose interval follows
// the busy passes of the samples, as the paced clock's do on average; the
// default pace samples at 2767.6 Hz (the mains hum on bin 37). How even the
// program's own clock keeps the intervals within a frame is its own matter.
#pragma once

#include <cstdint>

#include "acquisition/converter.h"

namespace testing_support {

class PaceClock : public acquisition::ConverterClock {
  public:
    // `speed` scales the rate, as a rebuilt program's busy wait might.
    explicit PaceClock(long double speed = 1.0L) : speed_(speed) {}
    long double NextRequest() override {
        if (started_) instant_ += LongestInterval(passes_);
        started_ = true;
        return instant_;
    }
    void SampleDone(std::int32_t passes) override { passes_ = passes; }
    long double LongestInterval(std::int32_t passes) const override {
        return (passes + 0.4L) / (4.4L * acquisition::kDefaultRateHz * speed_);
    }

  private:
    long double speed_;
    bool started_ = false;
    long double instant_ = 0.0L;
    std::int32_t passes_ = acquisition::kDefaultSampleDelay + 1;
};

} // namespace testing_support
