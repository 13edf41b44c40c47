// Opening a COM port the way the ADC needs it, on the Win32 serial calls.
#pragma once

#include <QString>

namespace adc::serial {

// An open port's handle, for overlapped reads and writes.
using ComHandle = void*;

// Opens portName (COM3, COM10, or \\.\COM3) for overlapped reading and
// writing, not shared, at 9600 baud 8N1 in binary mode with DTR and RTS on,
// no flow control of any kind, 4096-byte driver queues, reads that end after
// 14 ms of silence, and both queues purged. Only a character device that
// takes serial-line settings is kept: a file, pipe, console or NUL is closed
// again and refused. A port that opens but rejects the line settings or time-
// outs stays open. Throws OpenError naming the port as the user spelled it.
ComHandle openComPort(const QString& portName);

void closeComPort(ComHandle handle);

} // namespace adc::serial
