#include "ports.hpp"

#include <QComboBox>
#include <QSerialPortInfo>
#include <QStringList>

#include "sim_registry.hpp"

namespace adc {

QString describePort(const QString& description, const QString& manufacturer, bool hasIds,
                     quint16 vendorId, quint16 productId) {
    QStringList parts;
    if (!description.isEmpty()) {
        parts << description;
    }
    if (!manufacturer.isEmpty() && manufacturer != description) {
        parts << manufacturer;
    }
    if (hasIds) {
        parts << QStringLiteral("%1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'))
                     .toUpper();
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

QList<PortEntry> discoverPorts() {
    QList<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const bool hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        ports.append(
            {info.portName(), describePort(info.description(), info.manufacturer(), hasIds,
                                           info.vendorIdentifier(), info.productIdentifier())});
    }
    for (const auto& sim : simreg::liveSimulators()) {
        ports.append({QString::fromStdString(sim.port),
                      QStringLiteral("Simulated ADC (adc-sim, pid %1)").arg(sim.pid)});
    }
    return ports;
}

void fillPortList(QComboBox& items, const QList<PortEntry>& ports) {
    items.clear();
    for (const PortEntry& port : ports) {
        items.addItem(port.name);
        if (!port.toolTip.isEmpty()) {
            items.setItemData(items.count() - 1, port.toolTip, Qt::ToolTipRole);
        }
    }
}

} // namespace adc
