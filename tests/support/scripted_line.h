// A line endpoint for tests: it records every line call and behaves like the
// converter, serving codes from a script (latched by an RTS pulse, bits MSB
// first on DSR, advanced by each DTR pulse).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"

namespace testing_support {

class ScriptedLine : public acquisition::LineEndpoint {
  public:
    // Codes served one per sample; when the script runs out the last code repeats.
    explicit ScriptedLine(std::function<std::uint8_t()> next) : next_(std::move(next)) {}
    static std::shared_ptr<ScriptedLine> Constant(std::uint8_t code) {
        return std::make_shared<ScriptedLine>([code] { return code; });
    }
    static std::shared_ptr<ScriptedLine> Sequence(std::vector<std::uint8_t> codes) {
        auto i = std::make_shared<std::size_t>(0);
        return std::make_shared<ScriptedLine>([codes = std::move(codes), i]() {
            const std::uint8_t c = codes[*i < codes.size() ? *i : codes.size() - 1];
            ++*i;
            return c;
        });
    }

    void Open(const acquisition::ModeSettings& m) override {
        log("open COM" + std::to_string(m.port));
        ++opens;
    }
    void Close() override { log("close"); }
    void SetTxd(std::int32_t level) override {
        log("TXD " + std::to_string(level));
        txd = level;
    }
    void SetRts(std::int32_t level) override {
        if (rts == 1 && level == 0) {
            code_ = next_();
            bit_ = 7;
            ++samples;
        }
        rts = level;
        if (recordSampleCalls) log("RTS " + std::to_string(level));
    }
    void SetDtr(std::int32_t level) override {
        if (dtr == 1 && level == 0) --bit_;
        dtr = level;
        if (recordSampleCalls) log("DTR " + std::to_string(level));
    }
    std::int32_t Dsr() override {
        if (recordSampleCalls) log("DSR");
        if (bit_ < 0 || bit_ > 7) return 0;
        return (code_ >> bit_) & 1;
    }

    std::vector<std::string> calls;
    bool recordSampleCalls = false; // off by default: a frame is 2048 samples
    int opens = 0;
    long samples = 0;
    std::int32_t txd = 0, rts = 0, dtr = 0;

  private:
    void log(std::string s) { calls.push_back(std::move(s)); }
    std::function<std::uint8_t()> next_;
    std::uint8_t code_ = 0;
    int bit_ = -1;
};

} // namespace testing_support
