// How long the line must stay quiet after a reply before the reply can be
// trusted to be all there is, from what carries the bytes.
#pragma once

#include <chrono>

namespace adc {

enum class LinkKind {
    PseudoTerminal, // a pty: a simulator, or a program relaying a device
    Uart,           // a serial port of the machine itself (ttyS, ttyAMA)
    UsbAdapter,     // a USB-serial adapter, which hands bytes over on its latency timer
    Network,        // a serial-over-TCP server
};

struct LinkFacts {
    LinkKind kind = LinkKind::UsbAdapter;
    // What holds bytes back before the host sees them: a USB adapter's
    // latency timer (FTDI's default 16 ms when the driver does not say), or
    // the gap a simulator puts inside its replies on a pty.
    std::chrono::microseconds holdBack{16000};
    // The bytes come at the line's own rate: a UART, or a real USB adapter.
    // A pty, a network and an emulated adapter may deliver faster, so no
    // answer's earliest moment can be told on them.
    bool paced = false;

    friend bool operator==(const LinkFacts&, const LinkFacts&) = default;
};

// One character at 9600 baud, 8N1: ten bits.
inline constexpr std::chrono::microseconds kCharacterTime{1042};

// The quiet after a reply: the time in which a line that keeps sending would
// have shown its next byte. Also the longest gap between two parts of one
// reply, so a gap this long ends whatever came before it.
std::chrono::microseconds quietAfterReply(const LinkFacts& link);

// The longest the ten bytes of one reply take to arrive, first to last: their
// own time on the wire plus the quiet. A frame still open after that is no
// reply.
std::chrono::microseconds replyArrivalSpan(const LinkFacts& link);

// The twelve characters of a command.
inline constexpr int kCommandCharacters = 12;

// How soon after a query was written its answer's first byte can arrive: on a
// paced link, not before the query itself has crossed the wire; elsewhere at
// once. Bytes sooner than this were sent before the ADC heard the query.
std::chrono::microseconds earliestAnswer(const LinkFacts& link);

// In whole milliseconds, rounded up, for timers and messages.
std::chrono::milliseconds wholeMilliseconds(std::chrono::microseconds time);

} // namespace adc
