// Opening a serial port the way the ADC needs it.
#pragma once

#include <QSerialPort>
#include <QString>
#include <sys/stat.h>

#include "descriptors.hpp"
#include "posix_errors.hpp"

namespace adc::serial {

// Opens portName (a bare name such as ttyUSB0, or a path) for reading and
// writing, exclusively, at 9600 baud 8N1 with no flow control and DTR and RTS
// raised, and purges both directions. Only a character device that is a
// terminal is accepted, and only one no other program uses: a terminal that is
// some session's controlling terminal (TerminalInUse), or a device another
// process of ours holds open even without a lock (InUse, naming it; see
// port_use.hpp for what cannot be seen). Throws OpenError and leaves the port closed on failure;
// its text names the port as the user spelled it.
//
// The device is opened by its canonical path (symlinks resolved), so that
// QSerialPort's lock file (LCK..NAME) is the same however the port is
// spelled: a symlink and its target are one port, held by one program.
void openAdcPort(QSerialPort& port, const QString& portName);

// The two halves of openAdcPort. The checks, which may take a while (they
// look through /proc), touch no Qt object and may run on any thread; the
// open then runs on the port's thread with what they found.
struct CheckedPort {
    QString path;      // as the user spelled it, for messages
    QByteArray device; // the canonical device path
    struct stat info {};
};
CheckedPort checkAdcPort(const QString& portName);
void openCheckedPort(QSerialPort& port, const CheckedPort& checked);

// Whether the open port's line has hung up (a pulled cable, a closed
// pseudo-terminal), as the descriptor itself reports it.
bool lineHungUp(const QSerialPort& port);

} // namespace adc::serial
