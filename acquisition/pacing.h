// The pace of the simulated converter's time line. The program paces it by
// the busy passes the sampler runs, at the speeds measured once per run, so that the default "Šířka
// spektra" samples at the rate of the period hardware frame after frame, however busy the processor
// is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "acquisition/clock.h"

namespace acquisition {

// What one sample lasts on this machine: each busy pass `passSeconds`, the
// sample's line calls `workSeconds`, and the time the program spends between
// two samples (the loop, the drawing) `betweenSeconds`.
struct ClockPace {
    long double passSeconds = 0.0L, workSeconds = 0.0L, betweenSeconds = 0.0L;
};

// The pacing of the period hardware, kept by counting instead of timing: each
// request's instant is the previous one plus, times `factor`, the busy passes
// the sampler has run since (read from `passes`, BusyPassCount by default) at
// the pace's speed and one sample's work and time between. The first request
// is at 0.
//
// "Šířka spektra" so widens the intervals as on the period hardware, while
// nothing the system does (other programs, a window repaint, the gap between
// two frames) moves the frequency scale, and no clock is read per sample. The
// drawing between samples counts as the fixed `betweenSeconds`; the capture
// keeps it small and the same at every sample.
class PacedClock : public ConverterClock {
  public:
    PacedClock(long double factor, ClockPace pace, std::function<std::uint64_t()> passes = {});
    long double NextRequest() override;
    // Every interval is the same for the same passes: Interval(passes).
    long double LongestInterval(std::int32_t passes) const override {
        return Interval(static_cast<std::uint64_t>(passes < 0 ? 0 : passes));
    }
    // Seconds of the time line a request after `passes` busy passes advances by.
    long double Interval(std::uint64_t passes) const;

  private:
    long double factor_;
    ClockPace pace_;
    std::function<std::uint64_t()> passes_;
    bool started_ = false;
    std::uint64_t lastPasses_ = 0;
    long double instant_ = 0.0L;
};

// The default "Šířka spektra" (SampleDelay 3, so 4 busy passes a sample) is
// meant to sample at the rate that puts the 50 Hz mains hum on bin 37 of a
// 2048-sample frame, as the period hardware did.
constexpr std::int32_t kDefaultSampleDelay = 3;
constexpr long double kDefaultRateHz = 50.0L * 2048.0L / 37.0L; // 2767.6 Hz

// The time between samples counts as this share of a sample at the default
// pace (the loop, the line calls' own returns, a little drawing).
constexpr long double kDrawingAllowance = 0.04L;

// Seconds one BusyPass takes here: warmed up for `warmSeconds`, the median of
// nine timed runs of `passesPerRun` passes. The defaults take about 12 ms where
// a pass takes 3 us (once 27 ms with 20 ms and 200 passes, for the same result).
long double MeasureBusyPassSeconds(long double warmSeconds = 0.01L, int passesPerRun = 50);
// Seconds the line calls of one sample take through a simulated converter
// hearing the synthetic hive on a paced clock, when nothing else runs.
long double MeasureSampleWork();
// The PacedClock factor under which a sample taking `passes` busy passes of
// `busyPassSeconds` each, plus `otherSeconds` besides, lasts 1 / kDefaultRateHz.
long double PacingFactor(long double busyPassSeconds, long double otherSeconds = 0.0L,
                         std::int32_t passes = kDefaultSampleDelay + 1);

// The pace of this machine and the factor that with it gives kDefaultRateHz
// at the default SampleDelay.
struct Pacing {
    ClockPace pace;
    long double factor = 1.0L;
};
// From measured speeds: the allowance between samples and the factor.
Pacing PacingFor(long double passSeconds, long double workSeconds);
// Measured once per run, on a thread of its own so that start-up does not wait
// for it: the first call starts the measurement, and every call (the first
// included) returns at once. MeasuredPacing waits for the result.
void StartPaceMeasurement();
Pacing MeasuredPacing();
// Without waiting (it starts the measurement if need be): whether the
// measurement has its result yet, and if so the seconds one busy pass takes.
bool MeasuredPassSeconds(long double& passSeconds);

// The clock the program gives the simulated converter: a PacedClock on the
// measured pacing, which it waits for at its first request if need be.
std::unique_ptr<ConverterClock> MakePacedClock();

} // namespace acquisition
