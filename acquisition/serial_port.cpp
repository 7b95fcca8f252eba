#include "acquisition/serial_port.h"

#include <QCoreApplication>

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
    PORTINC::ReportFailure(
        device_, QCoreApplication::translate(
                     "acquisition",
                     "Sériový port COM%1 (%2) nelze otevřít: %3.\n\nAnalyzér běží dál, ale z "
                     "tohoto portu nečte žádný signál. Zkontrolujte, že je převodník připojen a "
                     "že smíte zařízení používat (v Linuxu členství ve skupině „dialout“).")
                     .arg(mode.port)
                     .arg(QString::fromStdString(device_), port_.errorString())
                     .toStdString());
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
