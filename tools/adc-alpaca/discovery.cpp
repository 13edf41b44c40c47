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

Discovery::Discovery(quint16 httpPort, const QHostAddress& listen, QObject* parent)
    : QObject(parent), httpPort_(httpPort), listen_(listen) {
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

bool Discovery::reachesListen(const QNetworkDatagram& datagram) const {
    if (listen_ == QHostAddress::Any || listen_ == QHostAddress::AnyIPv4) {
        return true;
    }
    if (listen_.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    if (listen_.isLoopback()) {
        return fromThisComputer(datagram.senderAddress());
    }
    const QHostAddress to(datagram.destinationAddress().toIPv4Address());
    if (to == listen_) {
        return true;
    }
    // A broadcast that came in on the interface the address belongs to.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip() == listen_) {
                return static_cast<uint>(iface.index()) == datagram.interfaceIndex() &&
                       (to == QHostAddress::Broadcast || to == entry.broadcast());
            }
        }
    }
    return false;
}

void Discovery::onReadyRead() {
    while (socket_.hasPendingDatagrams()) {
        // Requests are 16 bytes; anything longer is read only that far.
        const QNetworkDatagram datagram = socket_.receiveDatagram(64);
        if (!isDiscoveryRequest(datagram.data()) || datagram.senderPort() <= 0 ||
            !reachesListen(datagram)) {
            continue;
        }
        // From the address the client is to connect to.
        const bool any = listen_ == QHostAddress::Any || listen_ == QHostAddress::AnyIPv4;
        sendDiscoveryReply(socket_, discoveryReply(httpPort_), datagram.senderAddress(),
                           static_cast<quint16>(datagram.senderPort()),
                           any ? QHostAddress() : listen_);
    }
}

} // namespace alpaca
