// Decisions about serial-port errors, made in one place and free of any port.
#pragma once

#include <QSerialPort>
#include <QString>
#include <stdexcept>

namespace adc::serial {

// What a failed open means to the user. The last two are for tcp:// names:
// BadName is a malformed one, NoServer one whose host does not resolve,
// refuses the connection or does not answer in time.
enum class OpenFailure {
    NoPortName,
    NotFound,
    NotATerminal,
    PermissionDenied,
    InUse,
    Other,
    BadName,
    NoServer,
};

class OpenError : public std::runtime_error {
public:
    OpenError(OpenFailure failure, const QString& detail)
        : std::runtime_error(detail.toStdString()), failure_(failure) {}
    OpenFailure failure() const { return failure_; }

private:
    OpenFailure failure_;
};

// QSerialPort reports a lock held by another program as a PermissionError,
// just like a device node we may not open; whether we could open the node
// at all tells the two apart.
OpenFailure classifyOpenError(QSerialPort::SerialPortError error, bool accessAllowed);

// What an error reported while the port is open means.
enum class RuntimeErrorKind {
    Harmless,   // e.g. a pseudo-terminal refusing the modem-line ioctls
    DeviceLost, // the cable was pulled or the line failed: the port must be closed
};

RuntimeErrorKind classifyRuntimeError(QSerialPort::SerialPortError error);

// The device node for what the user picked or typed: a name such as ttyUSB0
// or pts/3 lives in /dev; an absolute or ./relative path is used as given.
QString devicePathFor(const QString& portName);

} // namespace adc::serial
