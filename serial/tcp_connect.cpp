#include "tcp_connect.hpp"

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "host_lookup.hpp"
#include "network_name.hpp"
#include "port_opener.hpp"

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

bool isIpv6(const QHostAddress& a) {
    return a.protocol() == QAbstractSocket::IPv6Protocol;
}

socklen_t socketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& out) {
    out = {};
    if (!isIpv6(address)) {
        auto& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof in;
    }
    auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
    const QString scope = address.scopeId();
    if (!scope.isEmpty()) {
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        in6.sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLatin1().constData());
    }
    return sizeof in6;
}

QString shown(const QHostAddress& address) {
    return isIpv6(address) ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                           : address.toString();
}

struct Attempt {
    int fd = -1;
    QHostAddress address;
};

// The connection attempts of one connect, closed unless one is handed on.
class Attempts {
public:
    explicit Attempts(quint16 port) : port_(port) {}
    Attempts(const Attempts&) = delete;
    Attempts& operator=(const Attempts&) = delete;
    ~Attempts() {
        for (const Attempt& a : running_) {
            ::close(a.fd);
        }
    }

    // Starts one; returns its descriptor when it connected at once, -1 otherwise.
    int start(const QHostAddress& address, const QString& name) {
        sockaddr_storage where{};
        const socklen_t size = socketAddress(address, port_, where);
        const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            if (error == EMFILE || error == ENFILE) {
                throw OpenError(OpenFailure::NoDescriptors,
                                name + QStringLiteral(": no descriptor left for a socket"));
            }
            lastError_ = shown(address) + QStringLiteral(": ") + errnoText(error);
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), size) == 0) {
            return fd;
        }
        if (errno != EINPROGRESS) {
            lastError_ = shown(address) + QStringLiteral(": ") + errnoText(errno);
            ::close(fd);
            return -1;
        }
        running_.push_back({fd, address});
        return -1;
    }

    // Waits up to `waitMs` for an attempt to end; returns the descriptor of
    // one that connected, -1 otherwise (failed ones are closed and noted).
    int wait(int waitMs) {
        std::vector<pollfd> polls;
        for (const Attempt& a : running_) {
            polls.push_back({a.fd, POLLOUT, 0});
        }
        if (::poll(polls.data(), polls.size(), std::max(waitMs, 0)) <= 0) {
            return -1;
        }
        int connected = -1;
        for (std::size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0) {
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(polls[i].fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0 && connected < 0) {
                connected = polls[i].fd;
            } else {
                lastError_ = shown(running_[i].address) + QStringLiteral(": ") +
                             errnoText(error != 0 ? error : EINVAL);
                ::close(polls[i].fd);
            }
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return connected;
    }

    bool anyRunning() const { return !running_.empty(); }
    const QString& lastError() const { return lastError_; }
    // The latest address still waiting for an answer.
    const QHostAddress& waiting() const { return running_.back().address; }

private:
    static QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    quint16 port_;
    std::vector<Attempt> running_;
    QString lastError_;
};

} // namespace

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

void connectAdcSocket(QTcpSocket& socket, const QString& name, int timeoutMs) {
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

    Attempts attempts(address->port);
    int connected = -1;
    qsizetype next = 0;
    while (connected < 0 && !deadline.hasExpired()) {
        if (next < candidates.size()) {
            connected = attempts.start(candidates[next++], name);
            if (connected >= 0) {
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
        if (connected < 0 && next < candidates.size() && attempts.anyRunning()) {
            // This address had its turn alone; the next starts beside it.
            continue;
        }
    }
    if (connected < 0) {
        if (attempts.anyRunning()) {
            throw OpenError(OpenFailure::NoServer,
                            name + QStringLiteral(": no answer from %1 within %2 ms")
                                       .arg(shown(attempts.waiting()))
                                       .arg(timeoutMs));
        }
        if (attempts.lastError().isEmpty()) {
            throw OpenError(
                OpenFailure::NoServer,
                name + QStringLiteral(": no time left to connect within %1 ms").arg(timeoutMs));
        }
        throw OpenError(OpenFailure::NoServer, name + QStringLiteral(": ") + attempts.lastError());
    }
    if (!socket.setSocketDescriptor(connected, QAbstractSocket::ConnectedState)) {
        ::close(connected);
        throw OpenError(OpenFailure::Other, name + QStringLiteral(": ") + socket.errorString());
    }
    tune(socket);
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
