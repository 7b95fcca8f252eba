#include "acquisition/serial_port.h"

namespace acquisition {

std::string DefaultDevice(int port) {
#ifdef Q_OS_WIN
    return "COM" + std::to_string(port);
#else
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

namespace {

QSerialPort::Parity parityOf(char p) {
    switch (p) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    case 'M':
        return QSerialPort::MarkParity;
    case 'S':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

} // namespace

SerialPortEndpoint::SerialPortEndpoint(std::string device) : device_(std::move(device)) {}

void SerialPortEndpoint::Open(const PORTINC::ModeSettings& mode) {
    if (port_.isOpen()) port_.close();
    comPort_ = mode.port;
    linesFailed_ = false;
    port_.setPortName(QString::fromStdString(device_));
    port_.setBaudRate(mode.baud);
    port_.setParity(parityOf(mode.parity));
    port_.setDataBits(static_cast<QSerialPort::DataBits>(mode.dataBits));
    port_.setStopBits(mode.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    // Hardware flow control would take RTS and DTR away from us.
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (port_.open(QIODevice::ReadWrite)) return;
    const std::string why = port_.errorString().toStdString();
    PORTINC::ReportFailure(
        device_, "The serial port COM" + std::to_string(mode.port) + " (" + device_ +
                     ") could not be opened: " + why +
                     ".\n\nThe analyser goes on, but it reads no signal from this port. Check "
                     "that the converter is plugged in and that you may use the device "
                     "(on Linux, membership of the \"dialout\" group).");
}

bool SerialPortEndpoint::LinesUsable() const {
    return port_.isOpen() && !linesFailed_;
}

// A port that opened but whose handshake lines cannot be driven (a
// pseudo-terminal has none; an adapter unplugged mid-run fails every call):
// told once, as a port that does not open is, and the lines left alone until
// the port is opened again.
void SerialPortEndpoint::lineFailed(const char* line) {
    linesFailed_ = true;
    const std::string why = port_.errorString().toStdString();
    port_.clearError();
    PORTINC::ReportFailure(
        device_ + " lines",
        "The serial port COM" + std::to_string(comPort_) + " (" + device_ +
            ") opened, but its handshake line " + line + " cannot be used: " + why +
            ".\n\nThe analyser goes on, but it reads no signal from this port. The converter "
            "needs a port with the RTS, DTR and DSR lines (a real serial port or an adapter "
            "that has them), still plugged in.");
}

void SerialPortEndpoint::Close() {
    if (port_.isOpen()) port_.close();
}

void SerialPortEndpoint::SetTxd(std::int32_t level) {
    if (LinesUsable() && !port_.setBreakEnabled(level == 1)) lineFailed("TXD");
}

void SerialPortEndpoint::SetRts(std::int32_t level) {
    if (LinesUsable() && !port_.setRequestToSend(level == 1)) lineFailed("RTS");
}

void SerialPortEndpoint::SetDtr(std::int32_t level) {
    if (LinesUsable() && !port_.setDataTerminalReady(level == 1)) lineFailed("DTR");
}

std::int32_t SerialPortEndpoint::Dsr() {
    if (!LinesUsable()) return 0;
    port_.clearError();
    const QSerialPort::PinoutSignals lines = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        lineFailed("DSR");
        return 0;
    }
    return (lines & QSerialPort::DataSetReadySignal) ? 1 : 0;
}

} // namespace acquisition
