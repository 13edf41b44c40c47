#include "port_opener.hpp"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace adc::serial {

namespace {

bool isCharacterDevice(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool mayOpen(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

} // namespace

void openAdcPort(QSerialPort& port, const QString& portName) {
    if (portName.trimmed().isEmpty()) {
        throw OpenError(OpenFailure::NoPortName, QStringLiteral("no port name given"));
    }
    const QString path = devicePathFor(portName);
    if (!QFile::exists(path)) {
        throw OpenError(OpenFailure::NotFound, path + QStringLiteral(": no such device"));
    }
    // A regular file, a FIFO or a directory must never be opened as a port:
    // opening a FIFO can block, and writing to a file would be silent data loss.
    if (!isCharacterDevice(path)) {
        throw OpenError(OpenFailure::NotATerminal, path + QStringLiteral(": not a serial port"));
    }

    port.setPortName(path);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);

    // QSerialPort opens with O_NOCTTY, takes a lock file and TIOCEXCL, so
    // another program opening the same port is refused.
    if (!port.open(QIODevice::ReadWrite)) {
        const auto failure = classifyOpenError(port.error(), mayOpen(path));
        const QString detail = path + QStringLiteral(": ") + port.errorString();
        port.clearError();
        throw OpenError(failure, detail);
    }
    if (::isatty(static_cast<int>(port.handle())) != 1) {
        port.close();
        port.clearError();
        throw OpenError(OpenFailure::NotATerminal, path + QStringLiteral(": not a terminal"));
    }

    // Pseudo-terminals and some adapters refuse the modem-line ioctls; the
    // port still works, so these failures are not open failures.
    port.setDataTerminalReady(true);
    port.setRequestToSend(true);
    port.clear(QSerialPort::AllDirections);
    port.clearError();
}

} // namespace adc::serial
