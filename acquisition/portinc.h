// The five line operations the analyser drives the converter with (PORTINC,
// under the old program's names), and the endpoints that serve them
// (acquisition): whatever hangs on COM1 and COM2 (a real serial port, the
// simulated converter, a test script, or nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace acquisition {

// "com1:9600,N,8,1": port number, baud rate, parity, data bits, stop bits.
struct ModeSettings {
    int port = 0; // 1 = COM1, 2 = COM2, ...
    int baud = 0;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

// The port name in any case, then the four fields; nullopt when it does not parse.
std::optional<ModeSettings> ParseMode(std::string_view mode);

// One thing that can hang on a COM port. Open may fail silently (the line
// operations must then do nothing and Dsr read inactive).
class LineEndpoint {
  public:
    virtual ~LineEndpoint() = default;
    virtual void Open(const ModeSettings& mode) = 0;
    virtual void Close() = 0;
    virtual void SetTxd(std::int32_t level) = 0;
    virtual void SetRts(std::int32_t level) = 0;
    virtual void SetDtr(std::int32_t level) = 0;
    virtual std::int32_t Dsr() = 0;
    // A frame of `samples` samples of `passes` busy passes each begins.
    virtual void FrameBegins(std::int32_t samples, std::int32_t passes) {
        (void)samples;
        (void)passes;
    }
    // When the last sample was taken, in seconds of the port's clock: for a
    // real port the monotonic clock now, right after the sample.
    virtual long double SampleInstant();
    // True when that clock keeps true seconds for the signal (a sound card,
    // a recording): then the measured rate is the signal's own.
    virtual bool ExactClock() const { return false; }
    // False while it reads silence for want of its signal: a sound input
    // that has just opened and delivered no sound yet, or that has stopped.
    virtual bool DeliversSignal() const { return true; }
};

// What hangs on COM `port` (1 or 2); nullptr means nothing is connected.
void SetEndpoint(int port, std::shared_ptr<LineEndpoint> endpoint);
std::shared_ptr<LineEndpoint> Endpoint(int port);
// Closes the open port and forgets all endpoints (tests).
void ResetLines();

// Told once per device and run why a real port did not open.
void SetFailureReporter(std::function<void(const std::string&)> reporter);
void ReportFailure(const std::string& device, const std::string& message);
// Lets every device's failure be told again (the monitor tells it each period).
void ForgetReportedFailures();

} // namespace acquisition

namespace PORTINC {

// The line library's five operations. Nothing reports failure; OPENCOM while
// a port is open closes it first; a mode string that does not parse opens nothing.
void OPENCOM(const char* mode);
void TXD(std::int32_t level);
void RTS(std::int32_t level);
void DTR(std::int32_t level);
std::int32_t DSR();

} // namespace PORTINC

namespace acquisition {

// Not line operations: what the frame capture tells the open port and
// asks of it (see LineEndpoint). With no port open, SampleInstant is the
// monotonic clock and ExactClock false.
void FrameBegins(std::int32_t samples, std::int32_t passes);
long double SampleInstant();
bool ExactClock();
// The open port's DeliversSignal (true with none open).
bool DeliversSignal();
// The open port's endpoint (null when none), to tell one port from another.
const LineEndpoint* OpenEndpoint();

} // namespace acquisition
