/*
 * Runs several non-blocking TCP connects side by side and hands the caller the first socket found
 * connected. start() either returns a socket at once, notes a failure, or adds the attempt to a
 * shared list; wait() polls that list and removes what has ended. A socket in the list belongs to
 * this object and is closed by the destructor, while a returned one belongs to the caller.
 */
#include "connect_attempts.hpp"

#include <QAbstractSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "address_syntax.hpp"
#include "serial_errors.hpp"

namespace adc::serial {

namespace {

// A network that drops without a word (a cable, a sleeping Wi-Fi link) is
// noticed within about half a minute, idle or not, rather than after the
// kernel's two hours of keep-alive or fifteen minutes of retransmission.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
// By the probes alone, an idle line gone silent is given up after 10 + 3 × 5 = 25 s.
constexpr int kKeepCount = 3;
// In milliseconds, unlike the keep-alive values; it limits how long sent data may stay
// unacknowledged.
constexpr unsigned kUnackedLimitMs = 20000;

bool isIpv6(const QHostAddress& a) {
    return a.protocol() == QAbstractSocket::IPv6Protocol;
}

// Returns the size of the structure for the address's own family, since connect() needs that and
// not the size of the whole storage.
socklen_t socketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& out) {
    out = {};
    if (!isIpv6(address)) {
        auto& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        // Qt gives an IPv4 address in host byte order, so it is swapped here; the IPv6 bytes below
        // are already in network order.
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
        // The scope may be an index (2) or an interface name (eth0); a name no interface has gives
        // 0, which means no scope.
        in6.sin6_scope_id = numeric ? index : interfaceIndexOf(scope.toLatin1());
    }
    return sizeof in6;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

struct Attempt {
    int fd = -1;
    QHostAddress address;
};

} // namespace

struct ConnectAttempts::Running {
    quint16 port = 0;
    std::vector<Attempt> attempts;
    QString lastError;
};

ConnectAttempts::ConnectAttempts(quint16 port) : running_(std::make_unique<Running>()) {
    running_->port = port;
}

ConnectAttempts::~ConnectAttempts() {
    for (const Attempt& a : running_->attempts) {
        ::close(a.fd);
    }
}

SocketHandle ConnectAttempts::start(const QHostAddress& address, const QString& name) {
    sockaddr_storage where{};
    const socklen_t size = socketAddress(address, running_->port, where);
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // Saved first, because building the texts below may change errno.
        const int error = errno;
        // A shortage of descriptors would stop every address, so it ends the connect; other errors
        // count against this address alone.
        if (error == EMFILE || error == ENFILE) {
            throw OpenError(OpenFailure::NoDescriptors,
                            name + QStringLiteral(": no descriptor left for a socket"));
        }
        running_->lastError = shownAddress(address) + QStringLiteral(": ") + errnoText(error);
        return kNoSocket;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), size) == 0) {
        // Never entered in the list, so the destructor leaves it to the caller.
        return fd;
    }
    if (errno != EINPROGRESS) {
        running_->lastError = shownAddress(address) + QStringLiteral(": ") + errnoText(errno);
        ::close(fd);
        return kNoSocket;
    }
    running_->attempts.push_back({fd, address});
    return kNoSocket;
}

SocketHandle ConnectAttempts::wait(int waitMs) {
    std::vector<Attempt>& attempts = running_->attempts;
    std::vector<pollfd> polls;
    for (const Attempt& a : attempts) {
        // A connecting socket turns writable when it succeeds; poll reports errors and hang-ups
        // without being asked.
        polls.push_back({a.fd, POLLOUT, 0});
    }
    // A negative time would make poll wait without end, so it becomes 0. A timeout and an
    // interrupted poll both return no socket.
    if (::poll(polls.data(), polls.size(), std::max(waitMs, 0)) <= 0) {
        return kNoSocket;
    }
    SocketHandle connected = kNoSocket;
    // Goes backwards because erasing entry i shifts only the entries after it, which are done, so
    // polls and attempts keep matching indexes. If attempts 0 and 2 connect in the same round, 2
    // is returned.
    for (std::size_t i = polls.size(); i-- > 0;) {
        if (polls[i].revents == 0) {
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(polls[i].fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error == 0 && connected == kNoSocket) {
            connected = polls[i].fd;
        } else {
            running_->lastError = shownAddress(attempts[i].address) + QStringLiteral(": ") +
                                  errnoText(error != 0 ? error : EINVAL);
            ::close(polls[i].fd);
        }
        attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return connected;
}

bool ConnectAttempts::anyRunning() const {
    return !running_->attempts.empty();
}

const QString& ConnectAttempts::lastError() const {
    return running_->lastError;
}

const QHostAddress& ConnectAttempts::waiting() const {
    // Call only while anyRunning() is true, as an empty list has no last entry; the reference
    // holds until the next start() or wait().
    return running_->attempts.back().address;
}

void ConnectAttempts::closeSocket(SocketHandle socket) {
    ::close(static_cast<int>(socket));
}

void tuneConnectedSocket(SocketHandle socket) {
    const auto fd = static_cast<int>(socket);
    // Best effort: a kernel without these keeps its defaults, which still work.
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnackedLimitMs, sizeof kUnackedLimitMs);
}

} // namespace adc::serial
