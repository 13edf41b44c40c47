#include "server_greeting.hpp"

#include <cctype>

namespace adc::serial {

namespace {
constexpr QByteArrayView kPortInUse("Port already in use");
// Enough for a server's message line; a long session must not grow the record.
constexpr qsizetype kRecorded = 160;
} // namespace

Greeting classifyGreeting(QByteArrayView firstBytes) {
    if (firstBytes.startsWith(kPortInUse)) {
        return Greeting::PortInUse;
    }
    // An ADC's reply starts with ':' and the refusal with 'P', so a reply is
    // never held for undecided.
    return kPortInUse.startsWith(firstBytes) ? Greeting::Undecided : Greeting::Other;
}

QString serverWords(QByteArrayView firstBytes) {
    if (firstBytes.isEmpty() || !std::isalpha(static_cast<unsigned char>(firstBytes.front()))) {
        return {};
    }
    qsizetype end = 0;
    while (end < firstBytes.size() && firstBytes[end] != '\r' && firstBytes[end] != '\n') {
        const auto c = static_cast<unsigned char>(firstBytes[end]);
        if (c < 0x20 || c > 0x7E) {
            return {}; // not a line of text: a device's bytes, or noise
        }
        ++end;
    }
    if (end == firstBytes.size()) {
        return {}; // a server ends its line; bytes that stop short are no message
    }
    return QString::fromLatin1(firstBytes.first(end).toByteArray()).trimmed();
}

void GreetingRecord::note(const QByteArray& bytes) {
    // Only the beginning matters; a long session must not grow this.
    const qsizetype room = kRecorded - first_.size();
    if (room > 0) {
        first_.append(bytes.left(room));
    }
}

} // namespace adc::serial
