#include "acquisition/converter.h"

#include "runtime/runtime.h"

namespace acquisition {

std::uint8_t QuantiseVolts(long double volts) {
    const long double scaled = volts * 255.0L / kFullScaleVolts;
    // Limited before rounding, so that no voltage overflows the integer (NaN reads 0).
    if (!(scaled > 0.0L)) return 0;
    if (scaled >= 255.0L) return 255;
    return static_cast<std::uint8_t>(rt::Nearest(scaled));
}

// ---- the converter ----------------------------------------------------------

SimulatedConverter::SimulatedConverter(std::unique_ptr<SignalSource> source,
                                       std::unique_ptr<ConverterClock> clock)
    : source_(std::move(source)), clock_(std::move(clock)) {}

void SimulatedConverter::Open(const acquisition::ModeSettings&) {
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

void SimulatedConverter::FrameBegins(std::int32_t samples, std::int32_t passes) {
    if (open_) source_->FrameBegins(samples, clock_->LongestInterval(passes));
}

std::int32_t SimulatedConverter::Dsr() {
    if (!Powered() || bit_ < 0) return 0;
    return (code_ >> bit_) & 1;
}

} // namespace acquisition
