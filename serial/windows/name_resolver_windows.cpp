#include "name_resolver.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "win_errors.hpp"
#include "winsock_start.hpp"

namespace adc::serial {

HostLookup resolveHostNow(const std::string& host) {
    HostLookup lookup;
    if (const int started = startWinsock(); started != 0) {
        lookup.error = QStringLiteral("cannot start Windows sockets: ") +
                       windowsErrorText(static_cast<unsigned long>(started));
        return lookup;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    ADDRINFOW* found = nullptr;
    const QString name = QString::fromStdString(host);
    const int rc =
        GetAddrInfoW(reinterpret_cast<const wchar_t*>(name.utf16()), nullptr, &hints, &found);
    if (rc != 0) {
        lookup.outOfDescriptors = rc == WSAEMFILE || rc == WSAENOBUFS;
        lookup.error = windowsErrorText(static_cast<unsigned long>(rc));
        return lookup;
    }
    for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
        QHostAddress address(a->ai_addr);
        if (!address.isNull() && !lookup.addresses.contains(address)) {
            lookup.addresses.append(address);
        }
    }
    FreeAddrInfoW(found);
    if (lookup.addresses.isEmpty()) {
        lookup.error = QStringLiteral("no address for this name");
    }
    return lookup;
}

} // namespace adc::serial
