#include "discovery.hpp"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include "discovery_socket.hpp"

namespace alpaca {

bool isDiscoveryRequest(const QByteArray& datagram) {
    return datagram.startsWith("alpacadiscovery1");
}

QByteArray discoveryReply(quint16 httpPort) {
    return "{\"AlpacaPort\":" + QByteArray::number(httpPort) + "}";
}

Discovery::Discovery(quint16 httpPort, bool localOnly, QObject* parent)
    : QObject(parent), httpPort_(httpPort), localOnly_(localOnly) {
    connect(&socket_, &QUdpSocket::readyRead, this, &Discovery::onReadyRead);
}

bool Discovery::start(quint16 port, QString* error) {
    return bindDiscoverySocket(socket_, port, error);
}

bool Discovery::fromThisComputer(const QHostAddress& sender) const {
    if (sender.isLoopback()) {
        return true;
    }
    const QHostAddress v4(sender.toIPv4Address());
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        if (own.isEqual(sender, QHostAddress::TolerantConversion) || own == v4) {
            return true;
        }
    }
    return false;
}

void Discovery::onReadyRead() {
    while (socket_.hasPendingDatagrams()) {
        // Requests are 16 bytes; anything longer is read only that far.
        const QNetworkDatagram datagram = socket_.receiveDatagram(64);
        if (!isDiscoveryRequest(datagram.data()) || datagram.senderPort() <= 0) {
            continue;
        }
        if (localOnly_ && !fromThisComputer(datagram.senderAddress())) {
            continue;
        }
        socket_.writeDatagram(discoveryReply(httpPort_), datagram.senderAddress(),
                              static_cast<quint16>(datagram.senderPort()));
    }
}

} // namespace alpaca
