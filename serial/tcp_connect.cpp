#include "tcp_connect.hpp"

#include <QDeadlineTimer>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "host_lookup.hpp"
#include "network_name.hpp"

namespace adc::serial {

namespace {

// A network that drops without a word (a cable, a sleeping Wi-Fi link) is
// noticed within about half a minute, idle or not, rather than after the
// kernel's two hours of keep-alive or fifteen minutes of retransmission.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
constexpr unsigned kUnackedLimitMs = 20000;

void tune(QTcpSocket& socket) {
    // Commands are twelve bytes; none should wait for Nagle's algorithm.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    // Best effort: a kernel without these keeps its defaults, which still work.
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnackedLimitMs, sizeof kUnackedLimitMs);
}

} // namespace

void connectAdcSocket(QTcpSocket& socket, const QString& name, int timeoutMs) {
    QString problem;
    const auto address = parseNetworkName(name, &problem);
    if (!address) {
        throw OpenError(OpenFailure::BadName, name + QStringLiteral(": ") + problem);
    }
    const QDeadlineTimer deadline(timeoutMs);
    QList<QHostAddress> candidates;
    QHostAddress literal;
    if (literal.setAddress(address->host)) {
        candidates.append(literal);
    } else {
        const HostLookup lookup =
            lookupHost(address->host, std::chrono::milliseconds(deadline.remainingTime()));
        if (lookup.addresses.isEmpty()) {
            throw OpenError(OpenFailure::NoServer, name + QStringLiteral(": cannot find host ") +
                                                       address->host + QStringLiteral(": ") +
                                                       lookup.error);
        }
        candidates = lookup.addresses;
    }

    QString lastError = QStringLiteral("no time left to connect");
    for (const QHostAddress& candidate : candidates) {
        const auto left = deadline.remainingTime();
        if (left <= 0) {
            break;
        }
        socket.connectToHost(candidate, address->port);
        if (socket.waitForConnected(static_cast<int>(left))) {
            tune(socket);
            return;
        }
        lastError = socket.error() == QAbstractSocket::SocketTimeoutError
                        ? QStringLiteral("no answer within %1 ms").arg(timeoutMs)
                        : socket.errorString();
        socket.abort();
    }
    throw OpenError(OpenFailure::NoServer, name + QStringLiteral(": ") + lastError);
}

RuntimeErrorKind classifySocketError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::TemporaryError:
        return RuntimeErrorKind::Harmless;
    default:
        return RuntimeErrorKind::DeviceLost;
    }
}

} // namespace adc::serial
