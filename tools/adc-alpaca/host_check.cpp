#include "host_check.hpp"

#include <QHostAddress>
#include <QHostInfo>
#include <QSysInfo>

#include "shown_text.hpp"

namespace alpaca {

namespace {

QString normalized(QByteArrayView name) {
    QString n = QString::fromLatin1(name).toLower();
    if (n.endsWith(u'.')) {
        n.chop(1);
    }
    return n;
}

bool isDigits(QByteArrayView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Four decimal numbers 0 to 255, as a browser writes every IPv4 address it
// is given (it turns 0x7f.1 and 2130706433 into 127.0.0.1 itself).
bool isIpv4Literal(QByteArrayView text) {
    int parts = 0;
    for (const QByteArray& part : text.toByteArray().split('.')) {
        if (!isDigits(part) || part.size() > 3 || part.toInt() > 255 ||
            (part.size() > 1 && part.startsWith('0'))) {
            return false;
        }
        ++parts;
    }
    return parts == 4;
}

bool isIpv6Literal(QByteArrayView text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
              c == ':' || c == '.')) {
            return false; // no zone: browsers send none
        }
    }
    QHostAddress address;
    return address.setAddress(QString::fromLatin1(text)) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

HttpFault badRequest(const QString& reason) {
    return {400, reason.toUtf8()};
}

} // namespace

bool isHostName(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 253 || text.startsWith('.') || text.contains("..")) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

HostCheck::HostCheck(const QStringList& names) {
    for (const QString& name : names) {
        const QString n = normalized(name.toLatin1());
        if (!n.isEmpty() && !names_.contains(n)) {
            names_.append(n);
        }
    }
}

std::optional<HttpFault> HostCheck::refusal(const HttpRequest& request) const {
    const QByteArray* value = nullptr;
    for (const auto& [name, v] : request.headers) {
        if (name == "host") {
            if (value) {
                return badRequest(QStringLiteral("more than one Host header"));
            }
            value = &v;
        }
    }
    if (!value) {
        if (request.minorVersion >= 1) {
            return badRequest(QStringLiteral("an HTTP/1.1 request needs a Host header"));
        }
        return std::nullopt; // HTTP/1.0 may leave it out; no browser does
    }
    QByteArrayView host(*value);
    QByteArrayView port;
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0 || !isIpv6Literal(host.sliced(1, close - 1))) {
            return badRequest(QStringLiteral("malformed Host '%1'").arg(shown(*value)));
        }
        port = host.sliced(close + 1);
        if (!port.isEmpty() && (!port.startsWith(':') || !isDigits(port.sliced(1)))) {
            return badRequest(QStringLiteral("malformed Host '%1'").arg(shown(*value)));
        }
        return std::nullopt;
    }
    if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        port = host.sliced(colon + 1);
        host = host.first(colon);
        if (!isDigits(port)) {
            return badRequest(QStringLiteral("malformed Host '%1'").arg(shown(*value)));
        }
    }
    if (!isHostName(host)) {
        return badRequest(QStringLiteral("malformed Host '%1'").arg(shown(*value)));
    }
    if (isIpv4Literal(host)) {
        return std::nullopt;
    }
    const QString name = normalized(host);
    if (name == u"localhost" || names_.contains(name)) {
        return std::nullopt;
    }
    return HttpFault{403, QStringLiteral("'%1' is not a name of this server; it answers to its "
                                         "addresses, localhost and its computer's names, and "
                                         "to a name given with --allow-host")
                              .arg(shown(host))
                              .toUtf8()};
}

QStringList machineNames() {
    QStringList names;
    for (const QString& host : {QSysInfo::machineHostName(), QHostInfo::localHostName()}) {
        if (host.isEmpty()) {
            continue;
        }
        names << host;
        const QString shortName = host.section(u'.', 0, 0);
        names << shortName << shortName + QStringLiteral(".local");
        const QString domain = QHostInfo::localDomainName();
        if (!domain.isEmpty()) {
            names << shortName + u'.' + domain;
        }
    }
    return names;
}

} // namespace alpaca
