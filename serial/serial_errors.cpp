#include "serial_errors.hpp"

namespace adc::serial {

OpenFailure classifyOpenError(QSerialPort::SerialPortError error, bool accessAllowed) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::PermissionError:
        return accessAllowed ? OpenFailure::InUse : OpenFailure::PermissionDenied;
    case QSerialPort::OpenError: // already open through this very object
        return OpenFailure::InUse;
    case QSerialPort::UnsupportedOperationError:
        return OpenFailure::NotATerminal;
    default:
        return OpenFailure::Other;
    }
}

RuntimeErrorKind classifyRuntimeError(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        return RuntimeErrorKind::DeviceLost;
    default:
        // UnsupportedOperation (modem lines on a pty), Timeout, NotOpen, parity and
        // framing noise: nothing the user can act on, and the port still works.
        return RuntimeErrorKind::Harmless;
    }
}

QString devicePathFor(const QString& portName) {
    if (portName.isEmpty() || portName.startsWith(QLatin1Char('/')) ||
        portName.startsWith(QLatin1Char('.'))) {
        return portName;
    }
    return QStringLiteral("/dev/") + portName;
}

} // namespace adc::serial
