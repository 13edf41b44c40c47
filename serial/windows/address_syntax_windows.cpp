#include "address_syntax.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include "winsock_start.hpp"

namespace adc::serial {

bool parsesAsDottedQuad(const QByteArray& text) {
    startWinsock();
    IN_ADDR ignored{};
    return inet_pton(AF_INET, text.constData(), &ignored) == 1;
}

bool resolverReadsAsNumber(const QByteArray& text) {
    // Windows' resolver reads IPv4 numbers as inet_addr does, shorthands
    // (127.1, 0x7f.1) and octal octets included; only the broadcast address
    // cannot be told from inet_addr's failure.
    startWinsock();
    return inet_addr(text.constData()) != INADDR_NONE || parsesAsDottedQuad(text) ||
           text.compare("0xffffffff", Qt::CaseInsensitive) == 0 || text == "4294967295";
}

bool parsesAsIpv6(const QByteArray& text) {
    startWinsock();
    IN6_ADDR ignored{};
    return inet_pton(AF_INET6, text.constData(), &ignored) == 1;
}

bool interfaceIndexExists(unsigned index) {
    char name[IF_MAX_STRING_SIZE + 1] = {};
    return index > 0 && if_indextoname(index, name) != nullptr;
}

unsigned interfaceIndexOf(const QByteArray& name) {
    if (name.isEmpty() || name.size() > IF_MAX_STRING_SIZE) {
        return 0;
    }
    return if_nametoindex(name.constData());
}

} // namespace adc::serial
