// The simulated converter's time line: the clock that says when it takes each
// sample, and the system's clocks the pacing and the capture read.
#pragma once

#include <cstdint>

namespace acquisition {

// When the converter takes each sample, in seconds of its own time line.
class ConverterClock {
  public:
    virtual ~ConverterClock() = default;
    // The instant of the request being made now; never less than the previous one.
    virtual long double NextRequest() = 0;
    // The longest interval between two requests of samples taking `passes`
    // busy passes each, in seconds of this clock; 0 when it cannot be said.
    virtual long double LongestInterval(std::int32_t passes) const {
        (void)passes;
        return 0.0L;
    }
};

// Seconds on the monotonic system clock.
long double SteadySeconds();
// Seconds of processor time the calling thread has used (the monotonic clock
// where the system has no such clock).
long double ThreadCpuSeconds();

} // namespace acquisition
