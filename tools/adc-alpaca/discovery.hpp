// Alpaca discovery: answers the UDP request "alpacadiscovery1" with the HTTP
// port, {"AlpacaPort":N}, to whoever asked. The socket is shared as the API
// asks, so another Alpaca server on this computer keeps hearing requests too.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace alpaca {

// Whether a datagram is a discovery request this server answers.
bool isDiscoveryRequest(const QByteArray& datagram);
QByteArray discoveryReply(quint16 httpPort);

class Discovery : public QObject {
    Q_OBJECT
public:
    // localOnly: the HTTP server listens on loopback, so only requests from
    // this computer are answered; others could not reach the port anyway.
    Discovery(quint16 httpPort, bool localOnly, QObject* parent = nullptr);

    bool start(quint16 port, QString* error);
    quint16 port() const { return socket_.localPort(); }

private:
    void onReadyRead();
    bool fromThisComputer(const QHostAddress& sender) const;

    QUdpSocket socket_;
    quint16 httpPort_;
    bool localOnly_;
};

} // namespace alpaca
