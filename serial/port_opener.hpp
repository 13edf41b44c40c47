// Opening a serial port the way the ADC needs it.
#pragma once

#include <QSerialPort>
#include <QString>

#include "serial_errors.hpp"

namespace adc::serial {

// Opens portName (a bare name such as ttyUSB0, or a path) for reading and
// writing, exclusively, at 9600 baud 8N1 with no flow control and DTR and RTS
// raised, and purges both directions. Only a character device that is a
// terminal is accepted. Throws OpenError and leaves the port closed on failure.
void openAdcPort(QSerialPort& port, const QString& portName);

} // namespace adc::serial
