#include "name_resolver.hpp"

#include <QHostAddress>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace adc::serial {

HostLookup resolveHostNow(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    HostLookup lookup;
    errno = 0;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        const int error = errno;
        lookup.outOfDescriptors = error == EMFILE || error == ENFILE;
        lookup.error = QString::fromLocal8Bit(::gai_strerror(rc));
        return lookup;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        QHostAddress address(a->ai_addr);
        if (!address.isNull() && !lookup.addresses.contains(address)) {
            lookup.addresses.append(address);
        }
    }
    ::freeaddrinfo(found);
    if (lookup.addresses.isEmpty()) {
        lookup.error = QStringLiteral("no address for this name");
    }
    return lookup;
}

} // namespace adc::serial
