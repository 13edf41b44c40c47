// The pure half of Windows port discovery: reading USB ids out of a device's
// hardware ids.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace adc::serial {

struct UsbIds {
    quint16 vendorId = 0;
    quint16 productId = 0;

    friend bool operator==(const UsbIds&, const UsbIds&) = default;
};

// The VID and PID in a device's hardware ids, such as USB\VID_0403&PID_6001&REV_0600
// or FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the first id that holds both,
// each as exactly four hex digits. Nothing for a device that is not USB.
std::optional<UsbIds> usbIdsFromHardwareIds(const QStringList& hardwareIds);

} // namespace adc::serial
