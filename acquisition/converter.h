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
};

// Request k (from 0) at k x interval: what tests use.
class FixedIntervalClock : public ConverterClock {
  public:
    explicit FixedIntervalClock(long double interval) : interval_(interval) {}
    long double NextRequest() override { return interval_ * static_cast<long double>(k_++); }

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
// one plus the time elapsed since the previous request times `factor`. The
// time is the GUI thread's processor time by default: the line work, the wait
// and the drawing between samples count, while time the system gives to other
// programs does not put jumps into a frame. The first request is at 0.
class PacedClock : public ConverterClock {
  public:
    explicit PacedClock(long double factor, std::function<long double()> now = ThreadCpuSeconds);
    long double NextRequest() override;
    long double Factor() const { return factor_; }

  private:
    long double factor_;
    std::function<long double()> now_;
    bool started_ = false;
    long double lastReal_ = 0.0L, instant_ = 0.0L;
};

// The default "Šířka spektra" (SampleDelay 3, so 4 busy passes a sample) is
// meant to sample at the rate that puts the 50 Hz mains hum on bin 37 of a
// 2048-sample frame, as the period hardware did.
constexpr std::int32_t kDefaultSampleDelay = 3;
constexpr long double kDefaultRateHz = 50.0L * 2048.0L / 37.0L; // 2767.6 Hz

// Seconds one BusyPass takes here: warmed up, the best of several timed runs.
long double MeasureBusyPassSeconds();
// Seconds the line calls of one sample take through a simulated converter
// hearing the synthetic hive (the synthesis and the clock included).
long double MeasureSampleWorkSeconds();
// The PacedClock factor under which a sample taking `passes` busy passes of
// `busyPassSeconds` each, plus `otherSeconds` of line work, lasts 1 / kDefaultRateHz.
long double PacingFactor(long double busyPassSeconds, long double otherSeconds = 0.0L,
                         std::int32_t passes = kDefaultSampleDelay + 1);
// Measured once per run (the first call measures; later calls return the same value).
long double MeasuredPacingFactor();

class SimulatedConverter : public PORTINC::LineEndpoint {
  public:
    SimulatedConverter(std::unique_ptr<SignalSource> source, std::unique_ptr<ConverterClock> clock);

    void Open(const PORTINC::ModeSettings& mode) override;
    void Close() override;
    void SetTxd(std::int32_t level) override;
    void SetRts(std::int32_t level) override;
    void SetDtr(std::int32_t level) override;
    std::int32_t Dsr() override;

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
