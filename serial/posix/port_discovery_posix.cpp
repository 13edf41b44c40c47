#include "port_discovery.hpp"

#include <QSerialPortInfo>

#include "sim_registry.hpp"
#include "tty_ports.hpp"

namespace adc::serial {

QList<FoundPort> portsFromQt() {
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
    return ports;
}

QList<FoundPort> findPorts() {
    std::optional<QList<FoundPort>> listed = listTtyPorts();
    QList<FoundPort> ports = listed ? std::move(*listed) : portsFromQt();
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
