// A real serial port as a line endpoint: each line operation is one system
// call on the open device, and the mode is set once at open.
#pragma once

#include <QSerialPort>

#include <string>

#include "acquisition/portinc.h"

namespace acquisition {

// The device that COM `port` means on this system when the command line names
// none: /dev/ttyS0, /dev/ttyS1, ... on Linux, COM1, COM2, ... on Windows.
std::string DefaultDevice(int port);

class SerialPortEndpoint : public acquisition::LineEndpoint {
  public:
    explicit SerialPortEndpoint(std::string device);

    // A device that does not open leaves the lines untouched and DSR inactive,
    // and the user is told once (acquisition::ReportFailure). So does a device
    // whose line calls fail once it is open: from the first failure to the
    // next Open, the lines are left alone and DSR reads inactive.
    void Open(const acquisition::ModeSettings& mode) override;
    void Close() override;
    // TXD has no handshake call of its own: a held break keeps it at 1, which
    // is what powers the converter.
    void SetTxd(std::int32_t level) override;
    void SetRts(std::int32_t level) override;
    void SetDtr(std::int32_t level) override;
    std::int32_t Dsr() override;

    const std::string& Device() const { return device_; }
    bool IsOpen() const { return port_.isOpen(); }
    // Open, and no line call has failed since.
    bool LinesUsable() const;

  private:
    void lineFailed(const char* line);
    std::string device_;
    QSerialPort port_;
    int comPort_ = 0;
    bool linesFailed_ = false;
};

} // namespace acquisition
