#include "acquisition/sampler.h"

#include "acquisition/portinc.h"

namespace acquisition {

namespace {
std::uint64_t passCount = 0;
}

void BusyPass() {
    // volatile keeps every step of the count-down in the executable.
    volatile std::int32_t n = 8000;
    while (n > 0)
        n = n - 1;
    ++passCount;
}

std::uint64_t BusyPassCount() {
    return passCount;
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
    PORTINC::SampleDone(sampleDelay >= 0 ? sampleDelay + 1 : 0);
    return static_cast<std::uint8_t>(value);
}

double SampleVolts(std::uint8_t s, double inputSensitivity) {
    const std::int32_t t = 5 * static_cast<std::int32_t>(s);
    long double v = static_cast<long double>(t) / 255.0L - 2.5L;
    v = v * static_cast<long double>(inputSensitivity) + 2.5L;
    return static_cast<double>(v);
}

} // namespace acquisition
