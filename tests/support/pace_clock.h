// A converter clock for tests: evenly spaced requests whose interval follows
// the busy passes of the samples, as the paced clock's do on average; the
// default pace samples at 2767.6 Hz (the mains hum on bin 37). How even the
// program's own clock keeps the intervals within a frame is its own matter.
#pragma once

#include <cstdint>

#include "acquisition/converter.h"
#include "acquisition/pacing.h"
#include "acquisition/sampler.h"

namespace testing_support {

class PaceClock : public acquisition::ConverterClock {
  public:
    // `speed` scales the rate, as a rebuilt program's busy wait might.
    explicit PaceClock(long double speed = 1.0L) : speed_(speed) {}
    // The busy passes run since the previous request are those of its wait.
    long double NextRequest() override {
        const std::uint64_t passes = acquisition::BusyPassCount();
        if (started_) instant_ += LongestInterval(static_cast<std::int32_t>(passes - passes_));
        started_ = true;
        passes_ = passes;
        return instant_;
    }
    long double LongestInterval(std::int32_t passes) const override {
        return (passes + 0.4L) / (4.4L * acquisition::kDefaultRateHz * speed_);
    }

  private:
    long double speed_;
    bool started_ = false;
    long double instant_ = 0.0L;
    std::uint64_t passes_ = 0;
};

} // namespace testing_support
