// The system's half of a tcp:// connect: non-blocking sockets started one per
// address and waited on together. tcp_connect.cpp decides the order and the
// time each gets.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace adc::serial {

using SocketHandle = qintptr;
inline constexpr SocketHandle kNoSocket = -1;

// The connection attempts of one connect, closed unless one is handed on.
class ConnectAttempts {
public:
    explicit ConnectAttempts(quint16 port);
    ~ConnectAttempts();
    ConnectAttempts(const ConnectAttempts&) = delete;
    ConnectAttempts& operator=(const ConnectAttempts&) = delete;

    // Starts one; returns its socket when it connected at once, kNoSocket
    // otherwise. Throws OpenError (NoDescriptors) when no socket can be made.
    SocketHandle start(const QHostAddress& address, const QString& name);
    // Waits up to `waitMs` for an attempt to end; returns the socket of one
    // that connected, kNoSocket otherwise (failed ones are closed and noted).
    SocketHandle wait(int waitMs);
    bool anyRunning() const;
    // "ADDRESS: reason" of the latest failure, an IPv6 address in brackets.
    const QString& lastError() const;
    // The latest address still waiting for an answer.
    const QHostAddress& waiting() const;

    static void closeSocket(SocketHandle socket);

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

// An address as messages show it: an IPv6 one in brackets.
QString shownAddress(const QHostAddress& address);

// Keep-alive probes that notice a network gone silent within about half a
// minute, on a socket that has keep-alive on. Best effort.
void tuneConnectedSocket(SocketHandle socket);

} // namespace adc::serial
