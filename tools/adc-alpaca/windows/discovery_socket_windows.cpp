// Windows: Qt's ReuseAddressHint is SO_REUSEADDR there, which lets several
// servers share the port; there is no SO_REUSEPORT.
#include "discovery_socket.hpp"

#include <QNetworkDatagram>

namespace alpaca {

bool bindDiscoverySocket(QUdpSocket& socket, quint16 port, QString* error) {
    if (!socket.bind(QHostAddress::AnyIPv4, port,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = socket.errorString();
        return false;
    }
    return true;
}

void sendDiscoveryReply(QUdpSocket& socket, const QByteArray& reply, const QHostAddress& to,
                        quint16 port, const QHostAddress& from) {
    QNetworkDatagram datagram(reply, to, port);
    if (!from.isNull()) {
        datagram.setSender(from); // IN_PKTINFO's ipi_addr, the source on Windows
    }
    socket.writeDatagram(datagram);
}

} // namespace alpaca
