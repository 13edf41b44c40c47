#include "server_greeting.hpp"

namespace adc::serial {

namespace {
constexpr QByteArrayView kPortInUse("Port already in use");
} // namespace

Greeting classifyGreeting(QByteArrayView firstBytes) {
    if (firstBytes.startsWith(kPortInUse)) {
        return Greeting::PortInUse;
    }
    // An ADC's reply starts with ':' and the refusal with 'P', so a reply is
    // never held for undecided.
    return kPortInUse.startsWith(firstBytes) ? Greeting::Undecided : Greeting::Other;
}

void GreetingRecord::note(const QByteArray& bytes) {
    // Only the beginning matters; a long session must not grow this.
    const qsizetype room = kPortInUse.size() - first_.size();
    if (room > 0) {
        first_.append(bytes.left(room));
    }
}

} // namespace adc::serial
