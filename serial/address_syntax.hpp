// What the system's own address parsers make of a host as typed, so a name is
// judged the way the resolver will read it.
#pragma once

#include <QByteArray>

namespace adc::serial {

// A dotted quad in decimal, as inet_pton reads one.
bool parsesAsDottedQuad(const QByteArray& text);
// Anything the resolver would take for an IPv4 number rather than a name,
// shorthands (127.1, 0x7f.1) and octal octets included.
bool resolverReadsAsNumber(const QByteArray& text);
// An IPv6 address without brackets or scope, as inet_pton reads one.
bool parsesAsIpv6(const QByteArray& text);
// Whether a network interface has this index.
bool interfaceIndexExists(unsigned index);
// The index of the interface with this name; 0 when there is none.
unsigned interfaceIndexOf(const QByteArray& name);

} // namespace adc::serial
