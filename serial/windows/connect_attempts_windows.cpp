// The OS half of a tcp:// connect on Winsock: non-blocking connects, waited on
// together with select (WSAPoll misses refused connects on older Windows 10).
#include "connect_attempts.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "address_syntax.hpp"
#include "serial_errors.hpp"
#include "win_errors.hpp"
#include "winsock_start.hpp"

namespace adc::serial {

namespace {

// A network that drops without a word is noticed within about half a minute,
// as on Linux. Windows before 10 1703 takes no probe count (it sends ten) and
// ignores the option; TCP_MAXRT bounds retransmission of unacknowledged data.
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 5000;
// Ten idle seconds plus three probes five seconds apart give about 25 seconds; where the count is
// ignored, ten probes make it about 60.
constexpr DWORD kKeepCount = 3;
constexpr DWORD kUnackedLimitS = 20;
// ws2ipdef.h's TCP_KEEPCNT and TCP_MAXRT, which MinGW's headers lack.
constexpr int kTcpKeepCount = 16;
constexpr int kTcpMaxRetransmitTime = 5;

bool isIpv6(const QHostAddress& a) {
    return a.protocol() == QAbstractSocket::IPv6Protocol;
}

// Fills `out` for either family and returns the length connect needs with it. The port and the
// IPv4 address are turned into network order; Qt's IPv6 bytes are in that order already.
int socketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& out) {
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
    // A link-local address is ambiguous without its interface. A scope such as "12" is taken as
    // the index itself, a name is looked up, and an unknown name gives 0, meaning no scope.
    const QString scope = address.scopeId();
    if (!scope.isEmpty()) {
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        in6.sin6_scope_id = numeric ? index : interfaceIndexOf(scope.toLatin1());
    }
    return sizeof in6;
}

// Copying or dropping an Attempt does not close its socket: whoever takes one off the list must
// close the socket or hand it on.
struct Attempt {
    SOCKET socket = INVALID_SOCKET;
    QHostAddress address;
};

} // namespace

// What start and wait share: the connects still in progress, in the order they were started, and
// the text of the latest failure, each new one replacing the last.
struct ConnectAttempts::Running {
    quint16 port = 0;
    std::vector<Attempt> running;
    QString lastError;

    void note(const QHostAddress& address, int error) {
        lastError = shownAddress(address) + QStringLiteral(": ") +
                    windowsErrorText(static_cast<unsigned long>(error));
    }
};

ConnectAttempts::ConnectAttempts(quint16 port) : running_(std::make_unique<Running>()) {
    running_->port = port;
}

// Closes only connects still in progress; a socket that start or wait returned is not in the list
// and stays the caller's.
ConnectAttempts::~ConnectAttempts() {
    for (const Attempt& a : running_->running) {
        closesocket(a.socket);
    }
}

// Returns a socket only when the connect completes at once. -1 covers both a failure, which is
// noted in lastError, and a connect now in progress, which wait picks up.
SocketHandle ConnectAttempts::start(const QHostAddress& address, const QString& name) {
    if (const int started = startWinsock(); started != 0) {
        running_->note(address, started);
        return -1;
    }
    sockaddr_storage where{};
    const int size = socketAddress(address, running_->port, where);
    const SOCKET s = WSASocketW(where.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        // Running out of sockets is not one address's fault, so it ends the whole connect instead
        // of being noted like the other errors.
        if (error == WSAEMFILE || error == WSAENOBUFS) {
            throw OpenError(OpenFailure::NoDescriptors,
                            name + QStringLiteral(": no descriptor left for a socket"));
        }
        running_->note(address, error);
        return -1;
    }
    // Has to come before connect, which would otherwise block until the address answers or the
    // system gives up.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        running_->note(address, WSAGetLastError());
        closesocket(s);
        return -1;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&where), size) == 0) {
        return static_cast<SocketHandle>(s);
    }
    const int error = WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer here: the handshake has begun and select will report its
    // end.
    if (error != WSAEWOULDBLOCK) {
        running_->note(address, error);
        closesocket(s);
        return -1;
    }
    running_->running.push_back({s, address});
    return -1;
}

// Returns a connected socket, which then belongs to the caller, or -1. The -1 may come before
// waitMs has passed, when a connect fails or none is running, so the caller has to keep the time
// itself.
SocketHandle ConnectAttempts::wait(int waitMs) {
    auto& running = running_->running;
    if (running.empty()) {
        return -1;
    }
    // Winsock's fd_set is a list, not a bitmap: FD_SETSIZE (64) sockets at
    // most, far more than the addresses one name is tried at.
    fd_set writable;
    // Winsock reports a completed connect in the write set but a failed one in the except set, so
    // both are watched.
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const Attempt& a : running) {
        FD_SET(a.socket, &writable);
        FD_SET(a.socket, &failed);
    }
    const int ms = std::max(waitMs, 0);
    // 1250 ms becomes 1 s and 250000 µs; a negative wait becomes 0, which only polls.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) {
        return -1;
    }
    SocketHandle connected = -1;
    // Walks from the back so that erase shifts only entries already looked at. If several connects
    // complete in one round, the one started last is kept.
    for (std::size_t i = running.size(); i-- > 0;) {
        const SOCKET s = running[i].socket;
        const bool canWrite = FD_ISSET(s, &writable) != 0;
        const bool hasFailed = FD_ISSET(s, &failed) != 0;
        if (!canWrite && !hasFailed) {
            continue;
        }
        int error = 0;
        int size = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (canWrite && !hasFailed && error == 0 && connected < 0) {
            connected = static_cast<SocketHandle>(s);
        } else {
            running_->note(running[i].address, error != 0 ? error : WSAECONNREFUSED);
            closesocket(s);
        }
        // The socket has been handed out or closed by now; left in the list, it would be closed
        // again by the destructor.
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return connected;
}

bool ConnectAttempts::anyRunning() const {
    return !running_->running.empty();
}

const QString& ConnectAttempts::lastError() const {
    return running_->lastError;
}

// Names the address started last among those in progress. Call it only while anyRunning() is true,
// since back() on an empty vector is undefined.
const QHostAddress& ConnectAttempts::waiting() const {
    return running_->running.back().address;
}

void ConnectAttempts::closeSocket(SocketHandle s) {
    closesocket(static_cast<SOCKET>(s));
}

void tuneConnectedSocket(SocketHandle handle) {
    const auto s = static_cast<SOCKET>(handle);
    // Best effort throughout: a system without one of these keeps its
    // defaults, which still work.
    const BOOL on = TRUE;
    // Without this a short command could be held back until the server acknowledges the one before
    // it.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Switches the probes on with their times in milliseconds, replacing the system's default of
    // two idle hours.
    tcp_keepalive probes{1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0, &returned, nullptr,
             nullptr);
    setsockopt(s, IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&kKeepCount),
               sizeof kKeepCount);
    // Keepalive probes test only an idle connection; this limit, in seconds, covers one with sent
    // data still unacknowledged.
    setsockopt(s, IPPROTO_TCP, kTcpMaxRetransmitTime,
               reinterpret_cast<const char*>(&kUnackedLimitS), sizeof kUnackedLimitS);
}

} // namespace adc::serial
