#include "acquisition/sampler.h"

#include <atomic>

#include "acquisition/busy_pass.h"
#include "acquisition/portinc.h"

namespace acquisition {

namespace {
// Written by the GUI thread only; atomic because the simulated converter's
// clock may be read elsewhere (relaxed: a plain load and store on x86).
std::atomic<std::uint64_t> passCount{0};
} // namespace

void BusyPass() {
    detail::CountDown();
    passCount.store(passCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::uint64_t BusyPassCount() {
    return passCount.load(std::memory_order_relaxed);
}

std::uint8_t ReadSample(std::int32_t sampleDelay) {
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
    for (std::int32_t pass = 0; pass <= sampleDelay; ++pass)
        BusyPass();
    return static_cast<std::uint8_t>(value);
}

double SampleVolts(std::uint8_t s, double inputSensitivity) {
    const std::int32_t t = 5 * static_cast<std::int32_t>(s);
    long double v = static_cast<long double>(t) / 255.0L - 2.5L;
    v = v * static_cast<long double>(inputSensitivity) + 2.5L;
    return static_cast<double>(v);
}

} // namespace acquisition
