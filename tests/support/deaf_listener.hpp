// A TCP server on loopback that never answers a new connection, as a host
// that is off or behind a firewall that drops: its accept queue is full and
// nobody accepts, so further connection requests go unanswered.
#pragma once

#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace adc::test {

class DeafListener {
public:
    DeafListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~DeafListener() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        ::close(listener_);
    }
    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    // Makes room in the accept queue (the waiting connections are taken and
    // closed), so that a connect whose request is sent again gets through.
    void hearAgain() {
        for (int fd;
             (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            ::close(fd);
        }
    }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    quint16 port_ = 0;
};

} // namespace adc::test
