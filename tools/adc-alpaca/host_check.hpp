// Which names a request may give in its Host header. Alpaca has no login, so
// without this any web page the user opens could drive the ADC: the page's
// own name is rebound in DNS to 127.0.0.1 (or the mount computer's address),
// and the browser then sends it requests as its own origin. Such a request
// still carries the page's name in Host, so a server that answers only to
// addresses, localhost and the names of its own computer is out of reach.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

#include "http_request.hpp"

namespace alpaca {

class HostCheck {
public:
    // IP literals and localhost are always allowed; further names (this
    // computer's, those given with --allow-host) in any case, with or without
    // a final dot.
    explicit HostCheck(const QStringList& names = {});

    // Empty when the request may be answered; otherwise why not: 400 for a
    // missing (HTTP/1.1), repeated or malformed Host, 403 for a name that is
    // not this server's.
    std::optional<HttpFault> refusal(const HttpRequest& request) const;

    const QStringList& names() const { return names_; }

private:
    QStringList names_; // lower case, without a final dot
};

// This computer's names: its host name, with its domain, and its mDNS name
// (NAME.local), as a client on the network may spell them.
QStringList machineNames();

// Whether text is a name as --allow-host takes it (letters, digits, '-', '_'
// and dots, at most 253 characters).
bool isHostName(QByteArrayView text);

} // namespace alpaca
