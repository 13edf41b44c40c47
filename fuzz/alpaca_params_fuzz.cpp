// The oracle for adc-alpaca's parameter reading: forms, names, numbers,
// integers, booleans and transaction ids read by ours agree with plain
// readings written here from the API's rules (percent-decoding by hand, UTF-8
// checked by hand, numbers by strtod in the C locale); a parameter given
// twice is found as a pairwise search finds it; and every text shown back to
// a client escapes what could break a line and can be read back to the
// client's own.
//
// Input: any bytes, read as a form, as a path, and as one parameter's text.
#include <QList>
#include <QString>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "alpaca_request.hpp"
#include "fuzz_check.hpp"
#include "shown_text.hpp"

namespace {

// ---- plain readings ------------------------------------------------------

bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            n = 1, cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2, cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size()) {
                return false;
            }
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

std::optional<std::string> decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                return std::nullopt;
            }
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    if (!validUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> plainForm(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t amp = s.find('&', start);
        if (amp == std::string::npos) {
            amp = s.size();
        }
        const std::string pair = s.substr(start, amp - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            const auto name = decoded(pair.substr(0, eq));
            const auto value = eq == std::string::npos ? std::optional<std::string>("")
                                                       : decoded(pair.substr(eq + 1));
            if (!name || !value) {
                return std::nullopt;
            }
            out.emplace_back(*name, *value);
        }
        start = amp + 1;
    }
    return out;
}

std::string ascii(const QString& t) {
    return t.toStdString();
}

bool isDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<int> plainInteger(const QString& text) {
    std::string t = ascii(text.trimmed());
    const std::string digits = !t.empty() && (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
    if (!isDigits(digits) || t.size() > 11) {
        return std::nullopt;
    }
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// Decimal with '.', an exponent if any; or nan, inf, infinity with a sign.
std::optional<double> plainNumber(const QString& text) {
    const std::string t = ascii(text.trimmed());
    std::string low;
    for (const char c : t) {
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (low == "nan" || low == "+nan" || low == "-nan") {
        return NAN;
    }
    if (low == "inf" || low == "infinity" || low == "+inf" || low == "+infinity") {
        return INFINITY;
    }
    if (low == "-inf" || low == "-infinity") {
        return -INFINITY;
    }
    if (text.trimmed().size() != static_cast<qsizetype>(t.size())) {
        return std::nullopt; // not ASCII
    }
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        ++i, ++mantissa;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i, ++mantissa;
        }
    }
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        const std::size_t digits = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i;
        }
        if (i == digits) {
            return std::nullopt;
        }
    }
    if (i != t.size()) {
        return std::nullopt;
    }
    return std::strtod(t.c_str(), nullptr);
}

std::uint32_t plainTransaction(const QString& text) {
    const std::string t = ascii(text.trimmed());
    if (!isDigits(t) || text.trimmed().size() != static_cast<qsizetype>(t.size())) {
        return 0;
    }
    unsigned long long v = 0;
    for (const char c : t) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(v);
}

// shown()'s escapes read back.
QString unescaped(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        check(i + 1 < s.size());
        const QChar kind = s[i + 1];
        if (kind == u'\\') {
            out += u'\\';
            ++i;
            continue;
        }
        const int digits = kind == u'x' ? 2 : 4;
        check(kind == u'x' || kind == u'u');
        bool ok = false;
        const uint code = s.mid(i + 2, digits).toUInt(&ok, 16);
        check(ok);
        out += QChar(static_cast<char16_t>(code));
        i += 1 + digits;
    }
    return out;
}

void checkShown(const QString& text) {
    const QString s = alpaca::shown(text);
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        check(u >= 0x20 && !(u >= 0x7f && u < 0xa0) && u != 0x2028 && u != 0x2029 &&
              !(u >= 0x202a && u <= 0x202e) && !(u >= 0x2066 && u <= 0x2069));
    }
    if (text.toUcs4().size() <= alpaca::kShownChars) { // characters, not UTF-16 units
        // Lone surrogates come back as U+FFFD, which is shown escaped too.
        QString expected = text;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const bool high = expected[i].isHighSurrogate();
            if (high && i + 1 < expected.size() && expected[i + 1].isLowSurrogate()) {
                ++i;
            } else if (expected[i].isSurrogate()) {
                expected[i] = QChar(0xfffd);
            }
        }
        check(unescaped(s) == expected);
    } else {
        check(s.endsWith(QChar(0x2026)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QByteArray raw = QByteArray::fromStdString(bytes);

    const auto ours = alpaca::parseForm(raw);
    const auto plain = plainForm(bytes);
    check(ours.has_value() == plain.has_value());
    if (ours) {
        check(ours->size() == plain->size());
        for (std::size_t i = 0; i < ours->size(); ++i) {
            check((*ours)[i].first.toStdString() == (*plain)[i].first);
            check((*ours)[i].second.toStdString() == (*plain)[i].second);
        }
        for (const auto method : {alpaca::Method::Get, alpaca::Method::Put}) {
            const alpaca::Arguments args(method, *ours);
            const auto sensitivity =
                method == alpaca::Method::Get ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // Pairwise, which is slow on thousands of pairs: the first 64
            // say as much about the rule.
            std::optional<QString> repeated;
            for (std::size_t j = 0; j < ours->size() && j < 64 && !repeated; ++j) {
                for (std::size_t i = 0; i < j; ++i) {
                    if ((*ours)[i].first.compare((*ours)[j].first, sensitivity) == 0) {
                        repeated = (*ours)[j].first;
                        break;
                    }
                }
            }
            if (ours->size() <= 64 || repeated) {
                check(args.repeatedName() == repeated); // the first one is among them
            }
            for (std::size_t k = 0; k < ours->size() && k < 64; ++k) {
                const auto& [name, value] = (*ours)[k];
                const auto found = args.find(name);
                check(found.has_value());
                if (!repeated) {
                    check(*found == value);
                }
            }
        }
        for (const auto& [name, value] : *ours) {
            check(alpaca::integerArgument(value) == plainInteger(value));
            const auto number = alpaca::numberArgument(value);
            const auto plainN = plainNumber(value);
            check(number.has_value() == plainN.has_value());
            if (number) {
                // Beyond a double ours says infinity, or 0 for the tiny ones;
                // strtod says the same or the nearest subnormal.
                check((std::isnan(*number) && std::isnan(*plainN)) || *number == *plainN ||
                      (*number == 0 && std::fabs(*plainN) < 2.3e-308));
            }
            check(alpaca::transactionNumber(value) == plainTransaction(value));
            const QString low = value.trimmed().toLower();
            check(alpaca::booleanArgument(value) == (low == u"true"    ? std::optional(true)
                                                     : low == u"false" ? std::optional(false)
                                                                       : std::nullopt));
            checkShown(name);
            checkShown(value);
        }
    }
    checkShown(QString::fromUtf8(raw));
    checkShown(QString::fromLatin1(raw));

    const alpaca::Route route = alpaca::route(raw);
    if (route.kind == alpaca::PathKind::Device) {
        const QByteArray path = QByteArray::fromPercentEncoding(raw);
        check(path.startsWith("/api/v1/" + route.device.deviceType.toLatin1() + "/"));
        check(path.endsWith("/" + route.device.member.toLatin1()));
        check(route.device.deviceNumber >= 0);
        for (const QString& part : {route.device.deviceType, route.device.member}) {
            check(!part.isEmpty());
            for (const QChar c : part) {
                check((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
            }
        }
    } else if (route.kind == alpaca::PathKind::Unknown) {
        check(!route.fault.isEmpty());
        check(!route.fault.contains(u'\n') && !route.fault.contains(u'\r'));
    }
    return 0;
}
