// Alpaca discovery: answers the UDP request "alpacadiscovery1" with the HTTP
// port, {"AlpacaPort":N}, to whoever asked. The socket is shared as the API
// asks, so another Alpaca server on this computer keeps hearing requests too.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

namespace alpaca {

// Whether a datagram is a discovery request this server answers.
bool isDiscoveryRequest(const QByteArray& datagram);
QByteArray discoveryReply(quint16 httpPort);

class Discovery : public QObject {
    Q_OBJECT
public:
    // Answers only where the HTTP server at `listen` can be reached, and from
    // that address, so that a client connects where it is told: any address
    // (all): every request, as routing has it; loopback: requests from this
    // computer; one address of this computer: requests sent to it, or
    // broadcast on its interface; an IPv6 address: none, discovery being
    // IPv4 here.
    Discovery(quint16 httpPort, const QHostAddress& listen, QObject* parent = nullptr);

    bool start(quint16 port, QString* error);
    quint16 port() const { return socket_.localPort(); }

private:
    void onReadyRead();
    bool fromThisComputer(const QHostAddress& sender) const;
    bool reachesListen(const QNetworkDatagram& datagram) const;

    QUdpSocket socket_;
    quint16 httpPort_;
    QHostAddress listen_;
};

} // namespace alpaca
