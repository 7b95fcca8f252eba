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

void SerialPortEndpoint::Close() {
    if (port_.isOpen()) port_.close();
}

void SerialPortEndpoint::SetTxd(std::int32_t level) {
    if (port_.isOpen()) port_.setBreakEnabled(level == 1);
}

void SerialPortEndpoint::SetRts(std::int32_t level) {
    if (port_.isOpen()) port_.setRequestToSend(level == 1);
}

void SerialPortEndpoint::SetDtr(std::int32_t level) {
    if (port_.isOpen()) port_.setDataTerminalReady(level == 1);
}

std::int32_t SerialPortEndpoint::Dsr() {
    if (!port_.isOpen()) return 0;
    return (port_.pinoutSignals() & QSerialPort::DataSetReadySignal) ? 1 : 0;
}

} // namespace acquisition
