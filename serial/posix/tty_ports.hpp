// The system's serial terminals, listed by reading only the terminals a device
// stands behind. The rules are those QSerialPortInfo follows through udev, so the
// list a user sees is the same word for word; what differs is the cost: udev's
// enumeration opens every terminal of the tty class (a virtual console, a pty
// master, each of some 60 on a desktop), and this reads one link for each of those
// and a few small files for each real port.
#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

#include "port_discovery.hpp"

namespace adc::serial {

// Where the kernel's device tree and udev's database are; other roots for tests.
struct TtyRoots {
    QByteArray sys = "/sys";
    QByteArray udevData = "/run/udev/data";
};

// Whether an 8250 driver's terminal has a UART behind it: that driver registers
// terminals for ports that may not exist, which are left out.
using UartProbe = std::function<bool(const QByteArray& devnode)>;
bool hasUart(const QByteArray& devnode);

// The terminals in udev's order (by their path in the device tree), with the
// description, manufacturer and identifiers udev's rules gave them. None when the
// tty class cannot be read at all.
std::optional<QList<FoundPort>> listTtyPorts(const TtyRoots& roots = {},
                                             const UartProbe& probe = hasUart);

// QSerialPortInfo's own list in the same form: where the device tree cannot be
// read, and to hold the list above to.
QList<FoundPort> portsFromQt();

} // namespace adc::serial
