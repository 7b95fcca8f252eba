// Reading one converter sample over the handshake lines, and its volts.
#pragma once

#include <cstdint>

namespace acquisition {

// RTS pulse, eight DSR reads MSB first each followed by a DTR pulse, then
// sampleDelay + 1 busy passes of 8000 steps (none when negative).
std::uint8_t ReadSample(std::int32_t sampleDelay);

// One busy pass: a count-down from 8000 the optimiser cannot drop.
void BusyPass();
// Number of busy passes run so far: tests observe the wait through it, and the
// simulated converter's clock paces itself by it.
std::uint64_t BusyPassCount();

// v = ((5 s) / 255 - 2.5) * sensitivity + 2.5, in extended, stored as double.
double SampleVolts(std::uint8_t s, double inputSensitivity);

} // namespace acquisition
