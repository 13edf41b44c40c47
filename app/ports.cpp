/*
 * Turns the serial ports found into combo box entries and sizes the drop-down list to suit them.
 * discoverPorts passes what findPorts returns through portEntries, which labels a simulator by its
 * pid and has describePort build the tooltip for other ports. fillPortList then puts the entries
 * in the box and finishes by widening the list, since the width depends on the items already being
 * there.
 */
#include "ports.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "port_discovery.hpp"

namespace adc {

QString describePort(const QString& description, const QString& manufacturer, bool hasIds,
                     quint16 vendorId, quint16 productId) {
    QStringList parts;
    if (!description.isEmpty()) {
        parts << description;
    }
    // Some ports give the same text for both; it is then shown once.
    if (!manufacturer.isEmpty() && manufacturer != description) {
        parts << manufacturer;
    }
    // Padding to four digits keeps leading zeros: vendor 0x67B and product 0x2303 become
    // 067B:2303. The upper-casing touches this part only, not the texts before it.
    if (hasIds) {
        parts << QStringLiteral("%1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'))
                     .toUpper();
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

QList<PortEntry> portEntries(const QList<serial::FoundPort>& ports) {
    QList<PortEntry> entries;
    for (const serial::FoundPort& port : ports) {
        if (port.isSimulator()) {
            entries.append(
                {port.name,
                 QStringLiteral("Simulated ADC (adc-sim, pid %1)").arg(port.simulatorPid)});
        } else {
            // The vendor id alone decides whether ids are shown; a missing product id then reads
            // 0000.
            entries.append(
                {port.name,
                 describePort(port.description, port.manufacturer, port.vendorId.has_value(),
                              port.vendorId.value_or(0), port.productId.value_or(0))});
        }
    }
    return entries;
}

QList<PortEntry> discoverPorts() {
    return portEntries(serial::findPorts());
}

void fillPortList(QComboBox& items, const QList<PortEntry>& ports) {
    // Clearing also drops the current selection, and nothing here restores it.
    items.clear();
    for (const PortEntry& port : ports) {
        items.addItem(port.name);
        if (!port.toolTip.isEmpty()) {
            items.setItemData(items.count() - 1, port.toolTip, Qt::ToolTipRole);
        }
    }
    fitPopupToEntries(items);
}

int popupWidthFor(const QComboBox& items) {
    const QAbstractItemView* view = items.view();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    int widest = 0;
    // Asks the view's own delegate, with the view's font, so the measure matches what the list
    // draws. With no items widest stays 0 and only the frame and scroll bar count. A widest entry
    // of 120, a frame width of 1 and a scroll bar of 16 give 120 + 2 + 16 = 138.
    for (int i = 0; i < items.count(); ++i) {
        const QModelIndex index = items.model()->index(i, items.modelColumn());
        widest = std::max(widest, view->itemDelegate()->sizeHint(option, index).width());
    }
    // The list's frame and a scroll bar, should the list grow long enough.
    const int frame = 2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view);
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    return widest + frame + scrollBar;
}

void fitPopupToEntries(QComboBox& items) {
    // A path such as /home/astro/adc must read whole in the list, however
    // narrow the box itself is; the list is never narrower than the box.
    items.view()->setMinimumWidth(popupWidthFor(items));
}

} // namespace adc
