// Binds the discovery socket on every IPv4 address with the address shared:
// SO_REUSEADDR everywhere, and SO_REUSEPORT on Linux, where broadcasts reach
// every socket so bound. Each platform does it its own way.
#pragma once

#include <QString>
#include <QUdpSocket>

namespace alpaca {

bool bindDiscoverySocket(QUdpSocket& socket, quint16 port, QString* error);

} // namespace alpaca
