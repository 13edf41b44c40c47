// Binds the discovery socket on every IPv4 address with the address shared:
// SO_REUSEADDR everywhere, and SO_REUSEPORT on Linux, where broadcasts reach
// every socket so bound; and answers from a chosen address (Qt names it in
// the field Windows reads, which Linux does not). Each platform does it its
// own way.
#pragma once

#include <QString>
#include <QUdpSocket>

namespace alpaca {

bool bindDiscoverySocket(QUdpSocket& socket, quint16 port, QString* error);

// Sends the reply from `from` (an IPv4 address of this computer), or as
// routing has it when `from` is null.
void sendDiscoveryReply(QUdpSocket& socket, const QByteArray& reply, const QHostAddress& to,
                        quint16 port, const QHostAddress& from);

} // namespace alpaca
