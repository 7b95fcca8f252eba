// Reading one converter sample over the handshake lines, and its volts.
#pragma once

#include <cstdint>

namespace acquisition {

// RTS pulse, eight DSR reads MSB first each followed by a DTR pulse, then
// sampleDelay + 1 busy passes of 8000 steps (none when negative), shortened
// by whatever TakeOutOfDelay left to take.
std::uint8_t ReadSample(std::int32_t sampleDelay);
// Its two halves, for a caller that draws between them: the line calls and
// the value, then the busy passes.
std::uint8_t ReadSampleLines();
void WaitAfterSample(std::int32_t sampleDelay);

// A pause the caller made between two samples that not every sample has (the
// strokes of a new column, a push of the sweep to the screen), taken out of
// the busy passes of the samples that follow, so that a converter on a real
// line keeps being sampled at even intervals in real time. The shortened passes still count as
// whole ones in BusyPassCount: the simulated converter's time line does not change. Nothing is
// taken before the pace measurement (StartPaceMeasurement) has told how long a pass takes.
void TakeOutOfDelay(long double seconds);
// What the pace measurement tells, once, from its own thread: the seconds one
// busy pass takes.
void TellPassSeconds(long double passSeconds);
// Forgets what is left to take out: a new frame has its own time.
void ClearDelayCredit();

// Steps still to be taken out of the next busy passes, and how a pass of 8000
// steps is shortened by them: the pass runs the steps returned, and `credit`
// loses what it skipped.
std::int64_t DelayCreditSteps();
std::int32_t ShortenedPass(std::int64_t& credit);
// Steps the busy passes have counted down so far, shortened ones as run.
std::uint64_t BusyStepsRun();

// One busy pass: a count-down from 8000 the optimiser cannot drop.
void BusyPass();
// Number of busy passes run so far: tests observe the wait through it, and the
// simulated converter's clock paces itself by it.
std::uint64_t BusyPassCount();

// v = ((5 s) / 255 - 2.5) * sensitivity + 2.5, in extended, stored as double.
double SampleVolts(std::uint8_t s, double inputSensitivity);

} // namespace acquisition
