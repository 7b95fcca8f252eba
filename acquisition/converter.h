// The simulated converter: an 8-bit serial converter hanging on the handshake
// lines, driven by the same line calls as the hardware, sampling a signal
// source at the instants of its own clock.
#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/clock.h"
#include "acquisition/portinc.h"
#include "acquisition/signal_sources.h"

namespace acquisition {

// The code the converter gives for an input voltage: the nearest integer to
// v x 255 / 5 (halves to even), limited to 0..255. The inverse of SampleVolts
// at sensitivity 1 on every code.
std::uint8_t QuantiseVolts(long double volts);

class SimulatedConverter : public acquisition::LineEndpoint {
  public:
    SimulatedConverter(std::unique_ptr<SignalSource> source, std::unique_ptr<ConverterClock> clock);

    void Open(const acquisition::ModeSettings& mode) override;
    void Close() override;
    void SetTxd(std::int32_t level) override;
    void SetRts(std::int32_t level) override;
    void SetDtr(std::int32_t level) override;
    std::int32_t Dsr() override;
    void FrameBegins(std::int32_t samples, std::int32_t passes) override;
    long double SampleInstant() override { return lastInstant_; }
    bool ExactClock() const override { return source_->ExactClock(); }
    bool DeliversSignal() const override { return source_->DeliversSignal(); }

    // Samples latched so far, and the instant and code of the last one.
    std::uint64_t Requests() const { return requests_; }
    long double LastInstant() const { return lastInstant_; }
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
