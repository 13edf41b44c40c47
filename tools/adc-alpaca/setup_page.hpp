// The setup pages: what a browser shows at /setup and at the device's own
// setup address. The port and the last reading; nothing to change there.
#pragma once

#include <QByteArray>
#include <QString>

#include "device_owner.hpp"

namespace alpaca {

bool isSetupPath(const QString& path);

QByteArray setupPage(const DeviceOwner& owner, const QString& version);

} // namespace alpaca
