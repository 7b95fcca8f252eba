/*
 * Turns two system clocks into long double seconds: a monotonic one, and the calling thread's
 * processor time, which falls back on the first.
 */
#include "acquisition/clock.h"

#include <chrono>
#include <ctime>

namespace acquisition {

long double SteadySeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // The clock's epoch is unspecified, so only differences between readings mean anything;
    // 1500000000 ns apart gives 1.5.
    return static_cast<long double>(ns) * 1e-9L;
}

long double ThreadCpuSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts{};
    // A call that fails at run time also drops through to the monotonic clock, whose seconds
    // include time the thread sleeps.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return static_cast<long double>(ts.tv_sec) + static_cast<long double>(ts.tv_nsec) * 1e-9L;
#endif
    return SteadySeconds();
}

} // namespace acquisition
