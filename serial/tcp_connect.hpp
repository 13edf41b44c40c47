// Reaching the ADC through a serial-over-TCP server (ser2net, a device server
// box) as a client; the server's side holds the line at 9600 8N1.
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include "connect_attempts.hpp"
#include "serial_errors.hpp"

namespace adc::serial {

// The most a connect may take, name lookup included: the window waits on it.
inline constexpr int kConnectTimeoutMs = 2000;

// After one address has had this long to answer, the next is tried beside it.
inline constexpr int kNextAddressAfterMs = 250;

// Connects `socket` to tcp://HOST:PORT and tunes it for short commands and for
// noticing a dead network. Every address of the host is tried within the one
// time limit, in interleavedFamilies order: each gets kNextAddressAfterMs to
// itself, then the next starts beside it (at once when one fails), and the first
// to answer is kept. Throws OpenError and leaves the socket unconnected: BadName
// for a malformed name, NoServer when the host does not resolve, every address
// refuses or nothing answers within the time (the text names the address that
// failed last), NoDescriptors when the process may open no more sockets.
void connectAdcSocket(QTcpSocket& socket, const QString& name, int timeoutMs = kConnectTimeoutMs);

// The two halves of connectAdcSocket. The first blocks, touches no Qt object
// and may run on any thread: it returns the connected socket, or throws as
// above. The second, on the socket's thread, hands it to `socket` and tunes
// it; it closes the handle and throws OpenError when Qt cannot take it.
SocketHandle connectAdcSocketHandle(const QString& name, int timeoutMs = kConnectTimeoutMs);
void adoptAdcSocket(QTcpSocket& socket, SocketHandle connected, const QString& name);

// The resolver's addresses with IPv6 and IPv4 taking turns, starting with the
// family of the first; each family keeps the resolver's order. A host whose
// one family does not answer then still gets its other early on.
QList<QHostAddress> interleavedFamilies(const QList<QHostAddress>& addresses);

// What an error on a connected socket means: anything but a timed-out wait
// has ended the connection.
RuntimeErrorKind classifySocketError(QAbstractSocket::SocketError error);

} // namespace adc::serial
