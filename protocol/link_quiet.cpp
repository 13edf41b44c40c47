#include "link_quiet.hpp"

namespace adc {

namespace {

// Room for the host's scheduling on top of what the link itself holds back:
// a reader woken a little late must not take a pause in a stream for its end.
constexpr int kSlackCharacters = 3;

// A 16550-style UART raises its receive interrupt at the FIFO's trigger level
// or after four character times without a byte.
constexpr int kUartFifoTimeoutCharacters = 4;

// Over the network the far end is a serial port we cannot ask about: a USB
// adapter's 16 ms latency timer, ser2net's own character delay (at most
// 20 ms by default) and a local network's jitter, a few milliseconds.
constexpr std::chrono::microseconds kNetworkAllowance{47000};

} // namespace

std::chrono::microseconds quietAfterReply(const LinkFacts& link) {
    const auto slack = kSlackCharacters * kCharacterTime;
    switch (link.kind) {
    case LinkKind::PseudoTerminal:
        // The kernel passes a writer's bytes on at once; only a simulator
        // that splits its replies on purpose holds any back.
        return link.holdBack + slack;
    case LinkKind::Uart:
        return kUartFifoTimeoutCharacters * kCharacterTime + slack;
    case LinkKind::UsbAdapter:
        return link.holdBack + slack;
    case LinkKind::Network:
        return kNetworkAllowance + slack;
    }
    return kNetworkAllowance + slack;
}

std::chrono::microseconds replyArrivalSpan(const LinkFacts& link) {
    return 10 * kCharacterTime + quietAfterReply(link);
}

std::chrono::microseconds earliestAnswer(const LinkFacts& link) {
    return link.paced ? kCommandCharacters * kCharacterTime : std::chrono::microseconds{0};
}

std::chrono::milliseconds wholeMilliseconds(std::chrono::microseconds time) {
    return std::chrono::ceil<std::chrono::milliseconds>(time);
}

} // namespace adc
