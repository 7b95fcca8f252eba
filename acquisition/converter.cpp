#include "acquisition/converter.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "acquisition/sampler.h"
#include "runtime/runtime.h"

namespace acquisition {

std::uint8_t QuantiseVolts(long double volts) {
    const std::int64_t code = rt::Nearest(volts * 255.0L / kFullScaleVolts);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(code, 0, 255));
}

// ---- clocks -----------------------------------------------------------------

long double SteadySeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<long double>(ns) * 1e-9L;
}

PacedClock::PacedClock(long double factor, std::function<long double()> now)
    : factor_(factor), now_(std::move(now)) {}

long double PacedClock::NextRequest() {
    const long double real = now_();
    if (started_) instant_ += (real - lastReal_) * factor_;
    started_ = true;
    lastReal_ = real;
    return instant_;
}

long double MeasureBusyPassSeconds() {
    // Spin first so that a power-saving processor has reached its working clock.
    const long double warmUntil = SteadySeconds() + 0.02L;
    while (SteadySeconds() < warmUntil)
        BusyPass();
    constexpr int kRuns = 7, kPasses = 100;
    long double best = 0.0L;
    for (int run = 0; run < kRuns; ++run) {
        const long double start = SteadySeconds();
        for (int p = 0; p < kPasses; ++p)
            BusyPass();
        const long double each = (SteadySeconds() - start) / kPasses;
        if (run == 0 || each < best) best = each;
    }
    return best;
}

long double PacingFactor(long double busyPassSeconds, long double otherSeconds,
                         std::int32_t passes) {
    const long double real = busyPassSeconds * static_cast<long double>(passes) + otherSeconds;
    return 1.0L / (kDefaultRateHz * real);
}

long double MeasuredPacingFactor() {
    static const long double factor = PacingFactor(MeasureBusyPassSeconds());
    return factor;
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

std::int32_t SimulatedConverter::Dsr() {
    if (!Powered() || bit_ < 0) return 0;
    return (code_ >> bit_) & 1;
}

} // namespace acquisition
