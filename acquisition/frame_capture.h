// One frame's samples from the open port, the window's capture and the
// headless recording alike: each sample's line calls, its volts handed to the
// caller, then its busy passes; the frame's rate measured between its first
// and last samples on the port's clock.
#pragma once

#include <cstdint>
#include <optional>

#include "acquisition/portinc.h"
#include "acquisition/sampler.h"

namespace acquisition {

// `samples` samples at `sampleDelay` and `inputSensitivity`. onSample(i, volts)
// runs between sample i's line calls and its busy passes (the window draws
// there, and takes what that costs out of the passes); it returns false to
// stop before the next sample, and the frame is then dropped. A template, so
// that the call is inlined and costs the sampling nothing. The frame's rate
// in samples per second on the port's clock, or nullopt when it was dropped.
template <class OnSample>
std::optional<long double> CaptureFrame(std::int32_t samples, std::int32_t sampleDelay,
                                        double inputSensitivity, OnSample&& onSample) {
    FrameBegins(samples, sampleDelay >= 0 ? sampleDelay + 1 : 0);
    long double first = 0.0L, last = 0.0L;
    for (std::int32_t i = 0; i < samples; ++i) {
        const std::uint8_t s = ReadSampleLines();
        if (i == 0) first = SampleInstant();
        if (i == samples - 1) last = SampleInstant();
        const bool more = onSample(i, SampleVolts(s, inputSensitivity));
        WaitAfterSample(sampleDelay);
        if (!more && i < samples - 1) return std::nullopt;
    }
    return static_cast<long double>(samples - 1) / (last - first);
}

} // namespace acquisition
