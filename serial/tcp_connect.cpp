#include "tcp_connect.hpp"

#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>

#include "connect_attempts.hpp"
#include "descriptors.hpp"
#include "host_lookup.hpp"
#include "network_name.hpp"

namespace adc::serial {

namespace {

void tune(QTcpSocket& socket) {
    // Commands are twelve bytes; none should wait for Nagle's algorithm.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    tuneConnectedSocket(socket.socketDescriptor());
}

bool isIpv6(const QHostAddress& a) {
    return a.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

QString shownAddress(const QHostAddress& address) {
    return isIpv6(address) ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                           : address.toString();
}

QList<QHostAddress> interleavedFamilies(const QList<QHostAddress>& addresses) {
    if (addresses.isEmpty()) {
        return {};
    }
    const bool firstIsV6 = isIpv6(addresses.first());
    QList<QHostAddress> first;
    QList<QHostAddress> second;
    for (const QHostAddress& a : addresses) {
        (isIpv6(a) == firstIsV6 ? first : second).append(a);
    }
    QList<QHostAddress> out;
    for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size()) {
            out.append(first[i]);
        }
        if (i < second.size()) {
            out.append(second[i]);
        }
    }
    return out;
}

SocketHandle connectAdcSocketHandle(const QString& name, int timeoutMs) {
    QString problem;
    const auto address = parseNetworkName(name, &problem);
    if (!address) {
        throw OpenError(OpenFailure::BadName, name + QStringLiteral(": ") + problem);
    }
    // Without room for the lookup's and the connection's sockets, every
    // failure below would read as a missing host or a dead server.
    if (!descriptorsLeft()) {
        throw OpenError(OpenFailure::NoDescriptors,
                        name + QStringLiteral(": no descriptor left for a socket"));
    }
    const QDeadlineTimer deadline(timeoutMs);
    QList<QHostAddress> candidates;
    QHostAddress literal;
    if (literal.setAddress(address->host)) {
        candidates.append(literal);
    } else {
        const HostLookup lookup =
            lookupHost(address->host, std::chrono::milliseconds(deadline.remainingTime()));
        if (lookup.outOfDescriptors) {
            throw OpenError(OpenFailure::NoDescriptors,
                            name + QStringLiteral(": no descriptor left to look up ") +
                                address->host);
        }
        if (lookup.addresses.isEmpty()) {
            throw OpenError(OpenFailure::NoServer, name + QStringLiteral(": cannot find host ") +
                                                       address->host + QStringLiteral(": ") +
                                                       lookup.error);
        }
        candidates = interleavedFamilies(lookup.addresses);
    }

    ConnectAttempts attempts(address->port);
    SocketHandle connected = kNoSocket;
    qsizetype next = 0;
    while (connected == kNoSocket && !deadline.hasExpired()) {
        if (next < candidates.size()) {
            connected = attempts.start(candidates[next++], name);
            if (connected != kNoSocket) {
                break;
            }
            if (!attempts.anyRunning()) {
                continue; // failed at once: on to the next address now
            }
        } else if (!attempts.anyRunning()) {
            break; // every address has failed
        }
        const auto left = deadline.remainingTime();
        const int wait = next < candidates.size()
                             ? static_cast<int>(std::min<qint64>(kNextAddressAfterMs, left))
                             : static_cast<int>(left);
        connected = attempts.wait(wait);
        if (connected == kNoSocket && next < candidates.size() && attempts.anyRunning()) {
            // This address had its turn alone; the next starts beside it.
            continue;
        }
    }
    if (connected == kNoSocket) {
        if (attempts.anyRunning()) {
            throw OpenError(OpenFailure::NoServer,
                            name + QStringLiteral(": no answer from %1 within %2 ms")
                                       .arg(shownAddress(attempts.waiting()))
                                       .arg(timeoutMs));
        }
        if (attempts.lastError().isEmpty()) {
            throw OpenError(
                OpenFailure::NoServer,
                name + QStringLiteral(": no time left to connect within %1 ms").arg(timeoutMs));
        }
        throw OpenError(OpenFailure::NoServer, name + QStringLiteral(": ") + attempts.lastError());
    }
    return connected;
}

void adoptAdcSocket(QTcpSocket& socket, SocketHandle connected, const QString& name) {
    if (!socket.setSocketDescriptor(connected, QAbstractSocket::ConnectedState)) {
        ConnectAttempts::closeSocket(connected);
        throw OpenError(OpenFailure::Other, name + QStringLiteral(": ") + socket.errorString());
    }
    tune(socket);
}

void connectAdcSocket(QTcpSocket& socket, const QString& name, int timeoutMs) {
    adoptAdcSocket(socket, connectAdcSocketHandle(name, timeoutMs), name);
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
