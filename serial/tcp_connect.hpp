// Reaching the ADC through a serial-over-TCP server (ser2net, a device server
// box) as a client; the server's side holds the line at 9600 8N1.
#pragma once

#include <QAbstractSocket>
#include <QString>
#include <QTcpSocket>

#include "serial_errors.hpp"

namespace adc::serial {

// The most a connect may take, name lookup included: the window waits on it.
inline constexpr int kConnectTimeoutMs = 2000;

// Connects `socket` to tcp://HOST:PORT and tunes it for short commands and for
// noticing a dead network. Throws OpenError and leaves the socket unconnected:
// BadName for a malformed name, NoServer when the host does not resolve, the
// connection is refused, or nothing answers within the time.
void connectAdcSocket(QTcpSocket& socket, const QString& name, int timeoutMs = kConnectTimeoutMs);

// What an error on a connected socket means: anything but a timed-out wait
// has ended the connection.
RuntimeErrorKind classifySocketError(QAbstractSocket::SocketError error);

} // namespace adc::serial
