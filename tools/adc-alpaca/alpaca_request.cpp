#include "alpaca_request.hpp"

#include <QLocale>
#include <QSet>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <limits>

#include "shown_text.hpp"

namespace alpaca {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<QString> percentDecoded(QByteArrayView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += c;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// For a decimal beyond a double: whether it is too small rather than too
// large, that is whether its first significant digit, moved by the exponent,
// stands after the point.
bool isTiny(QByteArrayView digits) {
    const qsizetype e = std::max(digits.indexOf('e'), digits.indexOf('E'));
    const QByteArrayView mantissa = e < 0 ? digits : digits.first(e);
    long long exponent = 0;
    if (e >= 0) {
        QByteArrayView text = digits.sliced(e + 1);
        const bool down = text.startsWith('-');
        text = text.sliced(text.startsWith('-') || text.startsWith('+') ? 1 : 0);
        const auto r = std::from_chars(text.data(), text.data() + text.size(), exponent);
        if (r.ec == std::errc::result_out_of_range) {
            return down;
        }
        exponent = down ? -exponent : exponent;
    }
    qsizetype point = mantissa.indexOf('.');
    point = point < 0 ? mantissa.size() : point;
    qsizetype first = 0;
    while (first < mantissa.size() && (mantissa[first] == '0' || mantissa[first] == '.')) {
        ++first;
    }
    // Digits before the point from the first significant one (negative:
    // zeros after the point before it).
    const long long place = first < point ? point - first : -(first - point - 1);
    return place + exponent <= 0;
}

bool isLowerSegment(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (!(c >= u'a' && c <= u'z') && !(c >= u'0' && c <= u'9')) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Parameters> parseForm(const QByteArray& text) {
    Parameters parameters;
    if (text.isEmpty()) {
        return parameters;
    }
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype eq = pair.indexOf('=');
        const auto name = percentDecoded(QByteArrayView(pair).first(eq < 0 ? pair.size() : eq));
        const auto value =
            eq < 0 ? std::optional<QString>(QString()) : percentDecoded(pair.mid(eq + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        parameters.emplace_back(*name, *value);
    }
    return parameters;
}

std::optional<QString> Arguments::find(const QString& name) const {
    const auto sensitivity = method_ == Method::Get ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const auto& [key, value] : parameters_) {
        if (key.compare(name, sensitivity) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> Arguments::repeatedName() const {
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(parameters_.size()));
    for (const auto& [key, value] : parameters_) {
        const QString folded = method_ == Method::Get ? key.toCaseFolded() : key;
        if (seen.contains(folded)) {
            return key;
        }
        seen.insert(folded);
    }
    return std::nullopt;
}

std::uint32_t transactionNumber(const std::optional<QString>& text) {
    if (!text) {
        return 0;
    }
    const QString trimmed = text->trimmed();
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
    }
    bool ok = false;
    const qulonglong value = trimmed.toULongLong(&ok);
    if (!ok || value > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    return static_cast<std::uint32_t>(value);
}

Route route(const QByteArray& rawPath) {
    Route r;
    const auto decoded = percentDecoded(rawPath);
    if (!decoded) {
        r.fault = QStringLiteral("malformed path");
        return r;
    }
    const QString& path = *decoded;
    if (path == u"/setup" || path == u"/setup/" || path.startsWith(u"/setup/v1/")) {
        r.kind = PathKind::Setup;
        r.rest = path;
        return r;
    }
    if (path.startsWith(u"/management/")) {
        r.kind = PathKind::Management;
        r.rest = path.mid(12);
        return r;
    }
    const QStringList parts = path.split(u'/');
    // "", "api", "v1", type, number, member
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != u"api") {
        r.fault = QStringLiteral("no such path: the device API is /api/v1/{device_type}/"
                                 "{device_number}/{member}");
        return r;
    }
    if (parts[2] != u"v1") {
        r.fault = QStringLiteral("unsupported API version '%1': this server speaks v1")
                      .arg(shown(parts[2]));
        return r;
    }
    for (int i = 3; i < 6; ++i) {
        if (!isLowerSegment(parts[i])) {
            r.fault = QStringLiteral("'%1': device types and members are spelled in lower "
                                     "case, device numbers in digits")
                          .arg(shown(parts[i]));
            return r;
        }
    }
    const auto number = integerArgument(parts[4]);
    if (!number || parts[4].startsWith(u'+') || parts[4].startsWith(u'-')) {
        r.fault = QStringLiteral("'%1' is no device number").arg(shown(parts[4]));
        return r;
    }
    r.kind = PathKind::Device;
    r.device = {parts[3], *number, parts[5]};
    return r;
}

std::optional<int> integerArgument(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 11) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        const bool sign = i == 0 && (c == u'-' || c == u'+') && t.size() > 1;
        if (!sign && (c < u'0' || c > u'9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> numberArgument(const QString& text) {
    const QString t = text.trimmed();
    const bool negative = t.startsWith(u'-');
    const QStringView unsigned_ =
        QStringView(t).sliced(t.startsWith(u'-') || t.startsWith(u'+') ? 1 : 0);
    if (unsigned_.compare(u"nan", Qt::CaseInsensitive) == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (unsigned_.compare(u"inf", Qt::CaseInsensitive) == 0 ||
        unsigned_.compare(u"infinity", Qt::CaseInsensitive) == 0) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    // Digits and '.' and nothing else, however the computer is set up; one
    // sign at most, and none of from_chars' own words ("nan(…)").
    if (unsigned_.isEmpty() || !(unsigned_.front().isDigit() || unsigned_.front() == u'.')) {
        return std::nullopt;
    }
    const QByteArray latin = unsigned_.toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ptr != end) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // A number, but beyond a double: refused as an invalid value.
        const double magnitude = isTiny(latin) ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<bool> booleanArgument(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (t.compare(u"false", Qt::CaseInsensitive) == 0) {
        return false;
    }
    return std::nullopt;
}

} // namespace alpaca
