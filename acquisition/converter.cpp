#include "acquisition/converter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "acquisition/sampler.h"
#include "runtime/runtime.h"

namespace acquisition {

std::uint8_t QuantiseVolts(long double volts) {
    const long double scaled = volts * 255.0L / kFullScaleVolts;
    // Limited before rounding, so that no voltage overflows the integer (NaN reads 0).
    if (!(scaled > 0.0L)) return 0;
    if (scaled >= 255.0L) return 255;
    return static_cast<std::uint8_t>(rt::Nearest(scaled));
}

// ---- clocks -----------------------------------------------------------------

long double SteadySeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<long double>(ns) * 1e-9L;
}

long double ThreadCpuSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return static_cast<long double>(ts.tv_sec) + static_cast<long double>(ts.tv_nsec) * 1e-9L;
#endif
    return SteadySeconds();
}

PacedClock::PacedClock(long double factor, ClockPace pace, std::function<long double()> now)
    : factor_(factor), pace_(pace), now_(std::move(now)) {}

long double PacedClock::NextRequest() {
    const long double real = now_();
    if (started_) {
        const long double elapsed =
            sampled_ ? counted_ + std::min(real - doneAt_, pace_.longestBetween) : real - lastReal_;
        instant_ += elapsed * factor_;
    }
    started_ = true;
    lastReal_ = real;
    sampled_ = false;
    counted_ = 0.0L;
    return instant_;
}

void PacedClock::SampleDone(std::int32_t passes) {
    if (pace_.passSeconds <= 0.0L) return;
    doneAt_ = now_();
    counted_ += static_cast<long double>(passes) * pace_.passSeconds + pace_.workSeconds;
    sampled_ = true;
}

long double PacedClock::LongestInterval(std::int32_t passes) const {
    if (pace_.passSeconds <= 0.0L) return 0.0L;
    return (static_cast<long double>(passes) * pace_.passSeconds + pace_.workSeconds +
            pace_.longestBetween) *
           factor_;
}

namespace {

// The median of several timed runs of `work` repeated `times` times, per repetition:
// the typical speed, not disturbed by a run the system interrupted.
template <class Work> long double typicalSeconds(int times, Work&& work) {
    constexpr int kRuns = 9;
    long double each[kRuns];
    for (long double& e : each) {
        const long double start = ThreadCpuSeconds();
        for (int k = 0; k < times; ++k)
            work();
        e = (ThreadCpuSeconds() - start) / times;
    }
    std::sort(std::begin(each), std::end(each));
    return each[kRuns / 2];
}

} // namespace

long double MeasureBusyPassSeconds() {
    // Spin first so that a power-saving processor has reached its working clock.
    const long double warmUntil = ThreadCpuSeconds() + 0.02L;
    while (ThreadCpuSeconds() < warmUntil)
        BusyPass();
    return typicalSeconds(200, [] { BusyPass(); });
}

long double PacingFactor(long double busyPassSeconds, long double otherSeconds,
                         std::int32_t passes) {
    const long double real = busyPassSeconds * static_cast<long double>(passes) + otherSeconds;
    return 1.0L / (kDefaultRateHz * real);
}

SampleWork MeasureSampleWork() {
    // A converter of its own, so that the lines the window uses stay untouched,
    // on a clock that reads the time as the program's will. With no passes and
    // no counted work, its instants add up just the time between samples.
    SimulatedConverter converter(std::make_unique<SyntheticHive>(1),
                                 std::make_unique<PacedClock>(1.0L, ClockPace{1e-6L, 0.0L, 1.0L}));
    converter.Open(PORTINC::ModeSettings{});
    converter.SetTxd(1);
    std::int32_t sink = 0;
    SampleWork work;
    work.total = typicalSeconds(200, [&] {
        converter.SetRts(1);
        converter.SetRts(0);
        for (int bit = 0; bit < 8; ++bit) {
            sink += converter.Dsr();
            converter.SetDtr(1);
            converter.SetDtr(0);
        }
        converter.SampleDone(0);
    });
    volatile std::int32_t keep = sink; // the reads must not be optimised away
    (void)keep;
    const long double between =
        converter.LastInstant() / static_cast<long double>(converter.Requests() - 1);
    work.counted = std::max(0.0L, work.total - between);
    return work;
}

long double MeasuredBusyPassSeconds() {
    static const long double seconds = MeasureBusyPassSeconds();
    return seconds;
}

ClockPace MeasuredPace() {
    static const ClockPace pace = [] {
        const SampleWork work = MeasureSampleWork();
        ClockPace p;
        p.passSeconds = MeasureBusyPassSeconds();
        p.workSeconds = work.counted;
        p.longestBetween =
            kDrawingAllowance * (p.passSeconds * (kDefaultSampleDelay + 1) + work.total);
        return p;
    }();
    return pace;
}

long double MeasuredPacingFactor() {
    const ClockPace pace = MeasuredPace();
    return PacingFactor(pace.passSeconds, pace.workSeconds + pace.longestBetween);
}

std::unique_ptr<ConverterClock> MakePacedClock() {
    return std::make_unique<PacedClock>(MeasuredPacingFactor(), MeasuredPace());
}

// ---- the converter ----------------------------------------------------------

SimulatedConverter::SimulatedConverter(std::unique_ptr<SignalSource> source,
                                       std::unique_ptr<ConverterClock> clock)
    : source_(std::move(source)), clock_(std::move(clock)) {}

void SimulatedConverter::Open(const PORTINC::ModeSettings&) {
    // No character is ever sent, so the mode means nothing to the converter.
    open_ = true;
    txd_ = rts_ = dtr_ = 0;
    bit_ = -1;
    source_->Restart();
}

void SimulatedConverter::Close() {
    // A closed port drops every line, and with TXD the converter's supply.
    open_ = false;
    txd_ = rts_ = dtr_ = 0;
    bit_ = -1;
}

void SimulatedConverter::SetTxd(std::int32_t level) {
    if (!open_) return;
    if (level != 1) bit_ = -1; // unpowered, the shift register forgets
    txd_ = level;
}

void SimulatedConverter::SetRts(std::int32_t level) {
    if (!open_) return;
    if (Powered() && rts_ == 1 && level == 0) {
        lastInstant_ = clock_->NextRequest();
        code_ = QuantiseVolts(source_->Volts(lastInstant_));
        bit_ = 7;
        ++requests_;
    }
    rts_ = level;
}

void SimulatedConverter::SetDtr(std::int32_t level) {
    if (!open_) return;
    if (Powered() && dtr_ == 1 && level == 0 && bit_ >= 0) --bit_;
    dtr_ = level;
}

void SimulatedConverter::SampleDone(std::int32_t passes) {
    if (open_) clock_->SampleDone(passes);
}

void SimulatedConverter::FrameBegins(std::int32_t samples, std::int32_t passes) {
    if (open_) source_->FrameBegins(samples, clock_->LongestInterval(passes));
}

std::int32_t SimulatedConverter::Dsr() {
    if (!Powered() || bit_ < 0) return 0;
    return (code_ >> bit_) & 1;
}

} // namespace acquisition
