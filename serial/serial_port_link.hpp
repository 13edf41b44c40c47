// The platform's own serial-port link: QSerialPort on Linux, the Win32 serial
// calls on Windows. Whoever needs a real port asks here and sees only SerialLink.
#pragma once

#include <QObject>
#include <memory>

#include "serial_link.hpp"

namespace adc::serial {

std::unique_ptr<SerialLink> makeSerialPortLink(QObject* parent = nullptr);

} // namespace adc::serial
