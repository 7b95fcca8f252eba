// A converter clock for tests and benchmarks: request k (from 0) at k x
// interval, whatever the busy passes.
#pragma once

#include <cstdint>

#include "acquisition/clock.h"

namespace testing_support {

class FixedIntervalClock : public acquisition::ConverterClock {
  public:
    explicit FixedIntervalClock(long double interval) : interval_(interval) {}
    long double NextRequest() override { return interval_ * static_cast<long double>(k_++); }
    long double LongestInterval(std::int32_t) const override { return interval_; }

  private:
    long double interval_;
    std::uint64_t k_ = 0;
};

} // namespace testing_support
