// Port names that mean a serial-over-TCP server (ser2net, a device server box)
// rather than a local device: tcp://HOST:PORT.
#pragma once

#include <QString>
#include <optional>

namespace adc::serial {

struct NetworkAddress {
    QString host; // a host name, a dotted IPv4 address, or an IPv6 address without brackets
    quint16 port = 0;

    friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

// True when the name asks for the network at all (it begins with tcp://, in any
// case), whether or not the rest of it is usable.
bool isNetworkName(const QString& name);

// The host and port of tcp://HOST:PORT, where HOST is a host name, a dotted IPv4
// address or an IPv6 address in brackets, and PORT is 1 to 65535. Anything else
// (a missing host or port, port 0, spaces, an IPv6 address without brackets,
// a path after the port) gives nothing, with the reason in `problem`.
std::optional<NetworkAddress> parseNetworkName(const QString& name, QString* problem = nullptr);

} // namespace adc::serial
