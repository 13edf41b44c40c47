#include "network_name.hpp"

#include <QHostAddress>
#include <algorithm>

namespace adc::serial {

namespace {

const QString kScheme = QStringLiteral("tcp://");
constexpr qsizetype kMaxHostName = 253;
constexpr qsizetype kMaxLabel = 63;

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLabelChar(QChar c) {
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

// Only a strict dotted quad: inet_aton's shorthands (127.1, 0x7f.1) read as
// typing mistakes, not as addresses anyone means.
bool isDottedQuad(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || part.toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool isHostName(const QString& host) {
    // One trailing dot is the fully qualified form of the same name.
    const QString name = host.endsWith(QLatin1Char('.')) ? host.chopped(1) : host;
    if (name.isEmpty() || name.size() > kMaxHostName) {
        return false;
    }
    for (const QString& label : name.split(QLatin1Char('.'))) {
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
    return name.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkName(const QString& name, QString* problem) {
    if (!isNetworkName(name)) {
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
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol) {
            return refuse(problem, QStringLiteral("not an IPv6 address in the brackets"));
        }
    } else {
        const auto colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            return refuse(problem, QStringLiteral("no :PORT after the host"));
        }
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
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
        if (numeric ? !isDottedQuad(host) : !isHostName(host)) {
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
