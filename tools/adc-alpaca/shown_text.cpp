#include "shown_text.hpp"

namespace alpaca {

namespace {

// C0 and C1 controls, DEL, the line and paragraph separators, and the
// characters that reorder what follows them on screen.
bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff || c == 0xfffd;
}

QString escaped(char32_t c) {
    if (c < 0x100) {
        return QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString shown(QStringView text, qsizetype maxChars) {
    QString out;
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (count == maxChars) {
            out += QChar(0x2026);
            break;
        }
        char32_t c = text[i].unicode();
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        } else if (text[i].isSurrogate()) {
            c = 0xfffd; // half a pair
        }
        if (needsEscape(c)) {
            out += escaped(c);
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else {
            out += text.mid(i, pair ? 2 : 1);
        }
        i += pair ? 1 : 0;
        ++count;
    }
    return out;
}

QString shown(QByteArrayView bytes, qsizetype maxChars) {
    return shown(QString::fromLatin1(bytes.first(std::min(bytes.size(), maxChars + 1))), maxChars);
}

} // namespace alpaca
