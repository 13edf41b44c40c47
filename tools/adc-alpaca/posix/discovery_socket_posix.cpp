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
        // Each request's destination and interface, for answering only where
        // the HTTP server listens.
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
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

void sendDiscoveryReply(QUdpSocket& socket, const QByteArray& reply, const QHostAddress& to,
                        quint16 port, const QHostAddress& from) {
    if (from.isNull() || from.protocol() != QAbstractSocket::IPv4Protocol ||
        to.protocol() != QAbstractSocket::IPv4Protocol) {
        socket.writeDatagram(reply, to, port);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(to.toIPv4Address());
    iovec data{const_cast<char*>(reply.constData()), static_cast<size_t>(reply.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    // Best effort, as a datagram is.
    ::sendmsg(static_cast<int>(socket.socketDescriptor()), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace alpaca
