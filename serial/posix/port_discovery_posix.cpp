#include "port_discovery.hpp"

#include <QSerialPortInfo>

#include "sim_registry.hpp"

namespace adc::serial {

QList<FoundPort> findPorts() {
    QList<FoundPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        FoundPort port;
        port.name = info.portName();
        port.location = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
        }
        ports.append(port);
    }
    for (const auto& sim : simreg::liveSimulators()) {
        FoundPort port;
        port.name = QString::fromStdString(sim.port);
        port.location = port.name;
        port.simulatorPid = sim.pid;
        ports.append(port);
    }
    return ports;
}

} // namespace adc::serial
