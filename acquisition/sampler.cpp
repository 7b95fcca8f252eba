#include "acquisition/sampler.h"

#include <algorithm>
#include <atomic>

#include "acquisition/busy_pass.h"
#include "acquisition/portinc.h"

namespace acquisition {

namespace {
// Written by the GUI thread only; atomic because the simulated converter's
// clock may be read elsewhere (relaxed: a plain load and store on x86).
std::atomic<std::uint64_t> passCount{0};
std::atomic<std::uint64_t> stepsRun{0};
// Steps to take out of the next passes; the sampling thread's alone.
std::int64_t delayCredit = 0;
// Written once by the pace measurement's thread before passKnown is set.
long double passSecondsTold = 0.0L;
std::atomic<bool> passKnown{false};

void countPass(std::int32_t steps) {
    detail::CountDown(steps);
    passCount.store(passCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    stepsRun.store(stepsRun.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(steps),
                   std::memory_order_relaxed);
}
} // namespace

void BusyPass() {
    countPass(detail::kBusySteps);
}

std::uint64_t BusyStepsRun() {
    return stepsRun.load(std::memory_order_relaxed);
}

std::int32_t ShortenedPass(std::int64_t& credit) {
    if (credit <= 0) return detail::kBusySteps;
    const std::int64_t taken = std::min<std::int64_t>(credit, detail::kBusySteps);
    credit -= taken;
    return static_cast<std::int32_t>(detail::kBusySteps - taken);
}

void TellPassSeconds(long double passSeconds) {
    passSecondsTold = passSeconds;
    passKnown.store(true, std::memory_order_release);
}

void TakeOutOfDelay(long double seconds) {
    // Called after every sample: the pass's length is asked for only until known.
    static long double stepsPerSecond = 0.0L;
    if (!(seconds > 0.0L)) return;
    if (stepsPerSecond == 0.0L) {
        if (!passKnown.load(std::memory_order_acquire)) return;
        const long double passSeconds = passSecondsTold;
        if (!(passSeconds > 0.0L)) return;
        stepsPerSecond = static_cast<long double>(detail::kBusySteps) / passSeconds;
    }
    // At most a second's worth: a pause that long is not sampling any more.
    delayCredit += static_cast<std::int64_t>(std::min(seconds, 1.0L) * stepsPerSecond);
}

void ClearDelayCredit() {
    delayCredit = 0;
}

std::int64_t DelayCreditSteps() {
    return delayCredit;
}

std::uint64_t BusyPassCount() {
    return passCount.load(std::memory_order_relaxed);
}

std::uint8_t ReadSampleLines() {
    PORTINC::RTS(1);
    PORTINC::RTS(0);
    std::int32_t value = 0;
    std::int32_t weight = 128;
    for (int bit = 0; bit < 8; ++bit) {
        if (PORTINC::DSR() == 1) value += weight;
        PORTINC::DTR(1);
        PORTINC::DTR(0);
        weight /= 2;
    }
    return static_cast<std::uint8_t>(value);
}

void WaitAfterSample(std::int32_t sampleDelay) {
    for (std::int32_t pass = 0; pass <= sampleDelay; ++pass)
        countPass(ShortenedPass(delayCredit));
}

std::uint8_t ReadSample(std::int32_t sampleDelay) {
    const std::uint8_t value = ReadSampleLines();
    WaitAfterSample(sampleDelay);
    return value;
}

double SampleVolts(std::uint8_t s, double inputSensitivity) {
    const std::int32_t t = 5 * static_cast<std::int32_t>(s);
    long double v = static_cast<long double>(t) / 255.0L - 2.5L;
    v = v * static_cast<long double>(inputSensitivity) + 2.5L;
    return static_cast<double>(v);
}

} // namespace acquisition
