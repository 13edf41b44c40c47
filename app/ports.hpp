// The panel's port list: the ports found, as entries of the port box.
#pragma once

#include <QList>
#include <QString>

#include "port_discovery.hpp"

class QComboBox;

namespace adc {

struct PortEntry {
    QString name;    // what goes in the list and is opened: a bare name or a path
    QString toolTip; // what tells two adapters apart
};

// The panel's entries for the ports found: the short name to pick, and a tooltip.
QList<PortEntry> portEntries(const QList<serial::FoundPort>& ports);

// The system's serial ports in the system's order, then the running simulators.
QList<PortEntry> discoverPorts();

// "USB-Serial Controller — Prolific — 067B:2303" from whatever is known.
QString describePort(const QString& description, const QString& manufacturer, bool hasIds,
                     quint16 vendorId, quint16 productId);

// Replaces the combo box's items with the given ports, and widens the list
// that drops down to its longest entry (fitPopupToEntries).
void fillPortList(QComboBox& items, const QList<PortEntry>& ports);

// The width the drop-down list needs to show every entry whole.
int popupWidthFor(const QComboBox& items);
void fitPopupToEntries(QComboBox& items);

} // namespace adc
