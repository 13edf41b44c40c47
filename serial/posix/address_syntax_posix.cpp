/*
 * Puts each question to the C library and keeps only whether it succeeded; the parsed addresses
 * are dropped.
 */
#include "address_syntax.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace adc::serial {

bool parsesAsDottedQuad(const QByteArray& text) {
    in_addr ignored{};
    // Malformed text gives 0 and an unknown family -1, so only 1 counts as an address.
    return ::inet_pton(AF_INET, text.constData(), &ignored) == 1;
}

bool resolverReadsAsNumber(const QByteArray& text) {
    in_addr ignored{};
    return ::inet_aton(text.constData(), &ignored) != 0;
}

bool parsesAsIpv6(const QByteArray& text) {
    in6_addr ignored{};
    return ::inet_pton(AF_INET6, text.constData(), &ignored) == 1;
}

bool interfaceIndexExists(unsigned index) {
    char name[IF_NAMESIZE] = {};
    return ::if_indextoname(index, name) != nullptr;
}

unsigned interfaceIndexOf(const QByteArray& name) {
    return ::if_nametoindex(name.constData());
}

} // namespace adc::serial
