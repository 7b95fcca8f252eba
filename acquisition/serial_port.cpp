/*
 * Drives a converter's handshake lines through QSerialPort. Open applies the mode and clears the
 * failure flag; the line setters and Dsr then first ask LinesUsable. The first line call that
 * fails goes through lineFailed, which sets the flag, so later calls do nothing and Dsr reads 0
 * until Open runs again. Failures are reported, not thrown.
 */
#include "acquisition/serial_port.h"

#include <QCoreApplication>

namespace acquisition {

std::string DefaultDevice(int port) {
#ifdef Q_OS_WIN
    return "COM" + std::to_string(port);
#else
    // Ports count from 1 but the ttyS devices from 0: port 1 gives /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

namespace {

// A letter other than E, O, M or S, lower case included, means no parity.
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

void SerialPortEndpoint::Open(const acquisition::ModeSettings& mode) {
    // QSerialPort cannot be opened twice, so a repeated Open closes the port first and starts
    // afresh with the new mode.
    if (port_.isOpen()) port_.close();
    comPort_ = mode.port;
    linesFailed_ = false;
    port_.setPortName(QString::fromStdString(device_));
    port_.setBaudRate(mode.baud);
    port_.setParity(parityOf(mode.parity));
    // The cast works because Qt's DataBits values equal the number of bits, so 8 becomes Data8.
    port_.setDataBits(static_cast<QSerialPort::DataBits>(mode.dataBits));
    port_.setStopBits(mode.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    // Hardware flow control would take RTS and DTR away from us.
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (port_.open(QIODevice::ReadWrite)) return;
    acquisition::ReportFailure(
        device_, QCoreApplication::translate(
                     "acquisition",
                     "Sériový port COM%1 (%2) nelze otevřít: %3.\n\nAnalyzér běží dál, ale z "
                     "tohoto portu nečte žádný signál. Zkontrolujte, že je převodník připojen a "
                     "že smíte zařízení používat (v Linuxu členství ve skupině „dialout“).")
                     .arg(mode.port)
                     .arg(QString::fromStdString(device_), port_.errorString())
                     .toStdString());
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
    // The text is taken before clearError, which resets it.
    const QString why = port_.errorString();
    port_.clearError();
    acquisition::ReportFailure(
        device_ + " lines",
        QCoreApplication::translate(
            "acquisition",
            "Sériový port COM%1 (%2) se otevřel, ale jeho řídicí linku %3 nelze použít: %4.\n\n"
            "Analyzér běží dál, ale z tohoto portu nečte žádný signál. Převodník potřebuje port "
            "s linkami RTS, DTR a DSR (skutečný sériový port nebo převodník, který je má), "
            "stále připojený.")
            .arg(comPort_)
            .arg(QString::fromStdString(device_), QString::fromLatin1(line), why)
            .toStdString());
}

void SerialPortEndpoint::Close() {
    if (port_.isOpen()) port_.close();
}

void SerialPortEndpoint::SetTxd(std::int32_t level) {
    // The usability test comes first, so a closed or failed port gets no system call and no second
    // report. Any level but 1 ends the break.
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
    // pinoutSignals has no failure value of its own, so the error state tells. An older error must
    // be cleared first, or it would be taken for a failure of this call.
    port_.clearError();
    const QSerialPort::PinoutSignals lines = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        lineFailed("DSR");
        return 0;
    }
    return (lines & QSerialPort::DataSetReadySignal) ? 1 : 0;
}

} // namespace acquisition
