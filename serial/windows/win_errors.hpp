// Decisions about Windows serial-port errors and names, free of any port.
#pragma once

#include <QString>
#include <optional>

#include "serial_errors.hpp"

namespace adc::serial {

// What a failed CreateFileW on a port means. Windows reports a COM port held
// by another program as access denied (or a sharing violation), never as a
// permission problem of this user's.
OpenFailure classifyOpenError(unsigned long winError);

// What a failed ReadFile or WriteFile on an open port means. Drivers report a
// pulled USB adapter in several ways (access denied, bad command, device not
// connected, broken pipe, not ready); only our own cancel and time-outs
// are harmless.
RuntimeErrorKind classifyIoError(unsigned long winError);

// The device path for a port name as picked or typed: COM3 and COM10 alike
// become \\.\COM3 and \\.\COM10, and a name already in that form is kept.
// Nothing for a name that cannot be a device's (empty, or a file path with
// separators), so that no file is ever opened as a port.
std::optional<QString> comDevicePath(const QString& portName);

// The system's text for an error code, without its trailing line break and
// full stop; "error N" when the system has none.
QString windowsErrorText(unsigned long winError);

} // namespace adc::serial
