// Which serial ports the user can pick from.
#pragma once

#include <QList>
#include <QString>

class QComboBox;

namespace adc {

struct PortEntry {
    QString name;    // what goes in the list and is opened: a bare name or a path
    QString toolTip; // what tells two adapters apart
};

// The system's serial ports in the system's order, then the running simulators.
QList<PortEntry> discoverPorts();

// "USB-Serial Controller — Prolific — 067B:2303" from whatever is known.
QString describePort(const QString& description, const QString& manufacturer, bool hasIds,
                     quint16 vendorId, quint16 productId);

// Replaces the combo box's items with the given ports.
void fillPortList(QComboBox& items, const QList<PortEntry>& ports);

} // namespace adc
