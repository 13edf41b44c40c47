#include "network_name.hpp"

#include <QHostAddress>
#include <algorithm>

#include "address_syntax.hpp"

namespace adc::serial {

namespace {

const QString kScheme = QStringLiteral("tcp://");
const QString kSchemeStart = QStringLiteral("tcp:");
constexpr qsizetype kMaxHostName = 253;
constexpr qsizetype kMaxLabel = 63;
// Linux's IF_NAMESIZE, the terminating zero included; longer names are no scope.
constexpr qsizetype kInterfaceNameSize = 16;

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLabelChar(QChar c) {
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

// Only a dotted quad in decimal, as inet_pton reads it: inet_aton's
// shorthands (127.1, 0x7f.1) and zero-padded octets (010, read as octal)
// lead to some other host than the one the user meant.
bool isDottedQuad(const QString& host) {
    return parsesAsDottedQuad(host.toLatin1());
}

// Whatever the C library would take for a number rather than a name.
bool readsAsNumber(const QString& host) {
    return resolverReadsAsNumber(host.toLatin1());
}

// An interface's name or index after % in an IPv6 address; it must name an
// interface this machine has, or the scope would be dropped without a word.
bool isExistingScope(const QString& scope) {
    if (scope.isEmpty() || scope.size() >= kInterfaceNameSize) {
        return false;
    }
    if (std::all_of(scope.begin(), scope.end(), isAsciiDigit)) {
        bool ok = false;
        const uint index = scope.toUInt(&ok);
        return ok && index > 0 && interfaceIndexExists(index);
    }
    if (scope.contains(QLatin1Char('/')) || scope == QLatin1String(".") ||
        scope == QLatin1String("..")) {
        return false;
    }
    return interfaceIndexOf(scope.toLatin1()) != 0;
}

bool isHostName(const QString& host) {
    // One trailing dot is the fully qualified form of the same name.
    const QString name = host.endsWith(QLatin1Char('.')) ? host.chopped(1) : host;
    if (name.isEmpty() || name.size() > kMaxHostName) {
        return false;
    }
    const QStringList labels = name.split(QLatin1Char('.'));
    // A last label of digits alone is a number to the resolver, never a domain.
    if (std::all_of(labels.last().begin(), labels.last().end(), isAsciiDigit)) {
        return false;
    }
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > kMaxLabel || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-'))) {
            return false;
        }
        for (const QChar c : label) {
            if (!isLabelChar(c)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<NetworkAddress> refuse(QString* problem, const QString& why) {
    if (problem) {
        *problem = why;
    }
    return std::nullopt;
}

} // namespace

bool isNetworkName(const QString& name) {
    // tcp: alone already asks for the network: tcp:/host:P is a slip of the
    // keyboard, not a device called "tcp:" in /dev.
    return name.startsWith(kSchemeStart, Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkName(const QString& name, QString* problem) {
    if (!name.startsWith(kScheme, Qt::CaseInsensitive)) {
        return refuse(problem, QStringLiteral("does not begin with tcp://"));
    }
    const QString rest = name.mid(kScheme.size());
    if (rest.isEmpty()) {
        return refuse(problem, QStringLiteral("no host and port after tcp://"));
    }
    for (const QChar c : rest) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() >= 0x7f) {
            return refuse(problem, QStringLiteral("spaces or other odd characters in the name"));
        }
    }

    QString host;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const auto close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return refuse(problem, QStringLiteral("an IPv6 address without its closing ]"));
        }
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':'))) {
            return refuse(problem, QStringLiteral("no :PORT after the address"));
        }
        portText = after.mid(1);
        const auto percent = host.indexOf(QLatin1Char('%'));
        const QString bare = percent < 0 ? host : host.left(percent);
        if (!parsesAsIpv6(bare.toLatin1())) {
            return refuse(problem, QStringLiteral("not an IPv6 address in the brackets"));
        }
        if (percent >= 0 && !isExistingScope(host.mid(percent + 1))) {
            return refuse(problem, QStringLiteral("no network interface called ") +
                                       host.mid(percent + 1) + QStringLiteral(" on this computer"));
        }
    } else {
        const auto colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            return refuse(problem, QStringLiteral("no :PORT after the host"));
        }
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(QLatin1Char('@'))) {
            return refuse(problem, QStringLiteral("a user name or password has no place in a "
                                                  "tcp:// name; ser2net asks for none"));
        }
        if (host.isEmpty()) {
            return refuse(problem, QStringLiteral("no host before the port"));
        }
        if (host.contains(QLatin1Char(':'))) {
            return refuse(problem, QStringLiteral("an IPv6 address must be in brackets"));
        }
        bool numeric = true;
        for (const QChar c : host) {
            numeric = numeric && (isAsciiDigit(c) || c == QLatin1Char('.'));
        }
        if (numeric && !isDottedQuad(host)) {
            return refuse(problem, QStringLiteral("not an IPv4 address of four decimal numbers "
                                                  "from 0 to 255 without leading zeros: ") +
                                       host);
        }
        if (!numeric && (readsAsNumber(host) || !isHostName(host))) {
            return refuse(problem, QStringLiteral("not a host name or IPv4 address: ") + host);
        }
    }

    if (portText.isEmpty()) {
        return refuse(problem, QStringLiteral("no port number"));
    }
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isAsciiDigit)) {
        return refuse(problem, QStringLiteral("the port is not a number from 1 to 65535"));
    }
    const int port = portText.toInt();
    if (port < 1 || port > 65535) {
        return refuse(problem, QStringLiteral("the port is not a number from 1 to 65535"));
    }
    return NetworkAddress{host, static_cast<quint16>(port)};
}

} // namespace adc::serial
