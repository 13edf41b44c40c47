// Linux: Qt sets SO_REUSEADDR for a shared address but not SO_REUSEPORT, so
// the socket is made here and handed to Qt bound.
#include "discovery_socket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace alpaca {

bool bindDiscoverySocket(QUdpSocket& socket, quint16 port, QString* error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!socket.setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        *error = socket.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace alpaca
