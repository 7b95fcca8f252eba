// The simulated converter: an 8-bit serial converter hanging on the handshake
// lines, driven by the same line calls as the hardware, sampling a signal
// source at the instants of its own clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "acquisition/portinc.h"
#include "acquisition/signal_sources.h"

namespace acquisition {

// The code the converter gives for an input voltage: the nearest integer to
// v x 255 / 5 (halves to even), limited to 0..255. The inverse of SampleVolts
// at sensitivity 1 on every code.
std::uint8_t QuantiseVolts(long double volts);

// When the converter takes each sample, in seconds of its own time line.
class ConverterClock {
  public:
    virtual ~ConverterClock() = default;
    // The instant of the request being made now; never less than the previous one.
    virtual long double NextRequest() = 0;
    // The sampler has finished a sample with `passes` busy passes.
    virtual void SampleDone(std::int32_t passes) { (void)passes; }
    // The longest interval between two requests of samples taking `passes`
    // busy passes each, in seconds of this clock; 0 when it cannot be said.
    virtual long double LongestInterval(std::int32_t passes) const {
        (void)passes;
        return 0.0L;
    }
};

// Request k (from 0) at k x interval: what tests use.
class FixedIntervalClock : public ConverterClock {
  public:
    explicit FixedIntervalClock(long double interval) : interval_(interval) {}
    long double NextRequest() override { return interval_ * static_cast<long double>(k_++); }
    long double LongestInterval(std::int32_t) const override { return interval_; }

  private:
    long double interval_;
    std::uint64_t k_ = 0;
};

// Seconds on the monotonic system clock.
long double SteadySeconds();
// Seconds of processor time the calling thread has used (the monotonic clock
// where the system has no such clock).
long double ThreadCpuSeconds();

// The pacing of the period hardware: each request's instant is the previous
// one plus the time elapsed since the previous request, times `factor`.
//
// Without a pace that time is the GUI thread's processor time, so that time
// the system gives to other programs puts no jumps into a frame.
//
// With a pace, a finished sample counts as its busy passes at `passSeconds`
// each plus `workSeconds` for its line calls, the speeds measured at start-up,
// and the time the program spends between samples (the drawing) as its real
// processor time up to `longestBetween`. "Šířka spektra" and a little drawing
// so widen the intervals as on the period hardware, while a processor slowed
// down by other programs, a window repaint or the gap between two frames do
// not move the frequency scale from one frame to the next. The first request
// is at 0.
struct ClockPace {
    long double passSeconds = 0.0L, workSeconds = 0.0L, longestBetween = 0.0L;
};

class PacedClock : public ConverterClock {
  public:
    explicit PacedClock(long double factor, ClockPace pace = {},
                        std::function<long double()> now = ThreadCpuSeconds);
    long double NextRequest() override;
    void SampleDone(std::int32_t passes) override;
    long double LongestInterval(std::int32_t passes) const override;
    long double Factor() const { return factor_; }

  private:
    long double factor_;
    ClockPace pace_;
    std::function<long double()> now_;
    bool started_ = false;
    long double lastReal_ = 0.0L, instant_ = 0.0L;
    bool sampled_ = false;       // a sample finished since the last request
    long double doneAt_ = 0.0L;  // real time it finished
    long double counted_ = 0.0L; // what finished samples count for
};

// The default "Šířka spektra" (SampleDelay 3, so 4 busy passes a sample) is
// meant to sample at the rate that puts the 50 Hz mains hum on bin 37 of a
// 2048-sample frame, as the period hardware did.
constexpr std::int32_t kDefaultSampleDelay = 3;
constexpr long double kDefaultRateHz = 50.0L * 2048.0L / 37.0L; // 2767.6 Hz

// Seconds one BusyPass takes here: warmed up, the median of several timed runs.
long double MeasureBusyPassSeconds();
// What the line calls of one sample cost through a simulated converter hearing
// the synthetic hive on a paced clock: `total` seconds a sample from one
// request to the next when nothing else runs, of which the clock sees
// `counted` inside the sample and the rest between samples.
struct SampleWork {
    long double total = 0.0L, counted = 0.0L;
};
SampleWork MeasureSampleWork();
// The PacedClock factor under which a sample taking `passes` busy passes of
// `busyPassSeconds` each, plus `otherSeconds` besides, lasts 1 / kDefaultRateHz.
long double PacingFactor(long double busyPassSeconds, long double otherSeconds = 0.0L,
                         std::int32_t passes = kDefaultSampleDelay + 1);
// The time between samples (the line calls' own returns, the drawing) counts
// up to this share of a sample at the default pace, and the factor assumes
// that much. Even a window that draws nothing spends about that long between
// two samples here, so at the default SampleDelay the converter samples at
// kDefaultRateHz with the mains hum in the middle of bin 37, frame after frame,
// however busy the processor is: the calibration holds.
constexpr long double kDrawingAllowance = 0.04L;

// Measured once per run (the first call measures; later calls return the same
// values): the pace of this machine, and the factor that with it and the
// drawing allowance gives kDefaultRateHz at the default SampleDelay.
ClockPace MeasuredPace();
long double MeasuredPacingFactor();
// The clock the program gives the simulated converter.
std::unique_ptr<ConverterClock> MakePacedClock();

class SimulatedConverter : public PORTINC::LineEndpoint {
  public:
    SimulatedConverter(std::unique_ptr<SignalSource> source, std::unique_ptr<ConverterClock> clock);

    void Open(const PORTINC::ModeSettings& mode) override;
    void Close() override;
    void SetTxd(std::int32_t level) override;
    void SetRts(std::int32_t level) override;
    void SetDtr(std::int32_t level) override;
    std::int32_t Dsr() override;
    void SampleDone(std::int32_t passes) override;
    void FrameBegins(std::int32_t samples, std::int32_t passes) override;
    long double SampleInstant() override { return lastInstant_; }
    bool ExactClock() const override { return source_->ExactClock(); }

    // Samples latched so far, and the instant and code of the last one.
    std::uint64_t Requests() const { return requests_; }
    long double LastInstant() const { return lastInstant_; }
    std::uint8_t LastCode() const { return code_; }
    bool Powered() const { return open_ && txd_ == 1; }

  private:
    std::unique_ptr<SignalSource> source_;
    std::unique_ptr<ConverterClock> clock_;
    bool open_ = false;
    std::int32_t txd_ = 0, rts_ = 0, dtr_ = 0;
    std::uint8_t code_ = 0;
    int bit_ = -1; // bit on DSR, 7 (MSB) down to 0; -1: nothing latched or all shifted out
    std::uint64_t requests_ = 0;
    long double lastInstant_ = 0.0L;
};

} // namespace acquisition
