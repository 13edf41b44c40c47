// Which ports a user can pick: the system's serial ports, then the running simulators.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace adc::serial {

struct FoundPort {
    QString name;     // the short name a user picks (ttyUSB0); a simulator's is its path
    QString location; // the path that is opened (/dev/ttyUSB0)
    QString description;
    QString manufacturer;
    std::optional<quint16> vendorId; // set with productId, or neither
    std::optional<quint16> productId;
    long simulatorPid = 0; // non-zero for a running adc-sim

    bool isSimulator() const { return simulatorPid != 0; }
};

// The system's ports in the system's order, then the live simulators of this user.
// Every program that offers ports takes this one list and only formats it.
QList<FoundPort> findPorts();

} // namespace adc::serial
