// Decisions about POSIX serial-port errors (QSerialPort's, errno, the device
// node's group), made in one place and free of any port.
#pragma once

#include <QSerialPort>
#include <QString>
#include <string>
#include <sys/types.h>

#include "serial_errors.hpp"

namespace adc::serial {

// What is known besides QSerialPort's error once an open failed. QSerialPort
// reports a lock it could not take as a PermissionError, just like a device
// node we may not open; these facts tell the causes apart.
struct OpenFacts {
    bool accessAllowed = true;    // the node itself may be opened for reading and writing
    bool lockNameTooLong = false; // see lockNameTooLong()
    bool descriptorsLeft = true;  // the process could still open the device and its lock
};

OpenFailure classifyOpenError(QSerialPort::SerialPortError error, const OpenFacts& facts);

// What an errno from resolving the port's path (realpath) means.
OpenFailure classifyResolveError(int errnoValue);

// The device node's group and mode, and the user's standing in that group.
struct GroupFacts {
    gid_t gid = 0;
    mode_t mode = 0;
    std::string groupName;          // empty when the group has no name
    bool inGroupNow = false;        // among this process's groups
    bool inGroupConfigured = false; // listed as the user's group in the group database
};

GroupAdvice groupAdvice(const GroupFacts& facts);

// The name of the lock file QSerialPort takes for a device path: the path
// without /dev/, every '/' made '_', after "LCK..". Two spellings of one
// device share a lock only when they are resolved to one path first.
QString lockFileNameFor(const QString& devicePath);

// Whether that name is longer than a file name may be, so no lock can exist.
bool lockNameTooLong(const QString& devicePath);

// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): a terminal to
// isatty(), but every open makes a new pseudo-terminal; it is never a port.
bool isPtyMultiplexer(dev_t device);

// `lineHungUp` is what the descriptor itself says (poll's POLLHUP or POLLERR).
// A read that found nothing while the line is still up is not a lost device:
// another program reading the same port took the bytes first.
RuntimeErrorKind classifyRuntimeError(QSerialPort::SerialPortError error, bool lineHungUp);

// The device node for what the user picked or typed: a name such as ttyUSB0
// or pts/3 lives in /dev; an absolute or ./relative path is used as given.
QString devicePathFor(const QString& portName);

} // namespace adc::serial
