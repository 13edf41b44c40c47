// The 10-byte status frame: collecting it out of received chunks, and decoding it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace adc {

inline constexpr std::uint8_t kStartMark = 0x3A; // ':'
inline constexpr std::uint8_t kEndMark = 0x2A;   // '*'
inline constexpr std::size_t kFrameDataBytes = 8;
inline constexpr std::size_t kFrameBytes = kFrameDataBytes + 2;

using FrameData = std::array<std::uint8_t, kFrameDataBytes>;

// A whole reply and nothing else: ':', eight data bytes, '*'. Its data bytes
// are raw binary, so they may hold ':' or '*' themselves; their place in the
// ten bytes says what they are, not their value.
bool isWholeReply(std::span<const std::uint8_t> bytes);

// The data bytes of a whole reply, by position.
FrameData wholeReplyData(std::span<const std::uint8_t> bytes);

// Turns chunks of received bytes into whole status frames.
//
// A chunk is what the line delivered between two silences of more than 14 ms.
// The device sends a reply without pauses, so a reply normally arrives alone
// in its own chunk; a USB adapter may still split it, flushing on its own
// latency timer. The rule, from what a chunk can tell us:
//  - A chunk that is a whole reply (ten bytes, ':' first and '*' last) is
//    read by position, whatever its data bytes hold. Walking it for the first
//    '*' instead would end the frame at a data byte 0x2A and drop it: a tilt
//    of -48 (tilt byte 42) or a compensation of 42 could never be read back,
//    nor the ordinary readings that hold a 0x2A somewhere (an altitude of
//    43.94, a board temperature of 23.46: nearly one reading in a hundred),
//    and the window would keep showing the old values as if they were
//    current. Ten bytes that begin with ':' and end with '*' are how the
//    device answers; nothing in them can mean anything else.
//  - Any other chunk whose first byte is ':' begins a new frame at index 0
//    (rxLen 0), and any partial frame still open is dropped. Such a frame is
//    read the way the device has always been read: an end mark that comes
//    before eight data bytes drops it, a ninth data byte is ignored, and
//    whatever follows the end mark in the chunk is ignored. So a reply that
//    arrives alone in its chunk is read exactly, whatever came before it:
//    noise, a lone ':', a frame cut short, a read that never completed.
//  - A chunk that does not begin with ':' continues the partial frame, if one
//    is open (the adapter split the reply). With none open, bytes before the
//    first ':' are skipped.
//  - A frame that began inside a chunk rather than at its first byte (noise
//    came first) and ends after nine data bytes, the first of them ':', is
//    taken from that ':': noise such as "x:" ran straight into the reply.
//  - A tenth data byte without an end mark drops the partial frame;
//    collecting starts again at the first ':' stored after its start, if any.
// The cost: data bytes are raw, so a split reply whose second part happens to
// begin with a data byte 0x3A is taken for a new frame and dropped (it ends
// early), and so is a split reply with a data byte 0x2A. The read stays
// pending and the next reply shows; a reply is lost, never misread. Nothing
// is ever written outside the 11 bytes of rxBuf.
class FrameCollector {
public:
    static constexpr std::size_t kBufferSize = 11;

    // Feeds one chunk; returns the data bytes of the frame it completed, if any.
    // Any end mark ends the look at the chunk, as the panel has always done.
    std::optional<FrameData> feed(std::span<const std::uint8_t> chunk);

    // For readers that wait for one answer and take their chunks as reads
    // come rather than from the line's silences (adcctl, indi_adc). As feed,
    // with two differences: a frame dropped for an early end mark does not end
    // the look, so a whole frame later in the same chunk still comes out; and
    // nine data bytes whose first is ':' are taken as a reply that began at
    // that ':' even when the frame began the chunk, because one read can join
    // noise ending in ':' and the reply that the line kept apart.
    std::optional<FrameData> search(std::span<const std::uint8_t> chunk);

    // Forgets any partial frame (the port was opened or closed).
    void reset();

    // Index in rxBuf of the last byte stored; 0 when no frame is under way.
    std::size_t rxLen() const { return rxLen_; }
    bool collecting() const { return collecting_; }
    const std::array<std::uint8_t, kBufferSize>& rxBuf() const { return rxBuf_; }

private:
    std::optional<FrameData> collect(std::span<const std::uint8_t> chunk, bool searching);
    void startFrame(bool atChunkStart);
    void resynchronise();
    std::optional<FrameData> endFrame(bool searching);

    std::array<std::uint8_t, kBufferSize> rxBuf_{};
    std::size_t rxLen_ = 0;
    bool collecting_ = false;
    bool atChunkStart_ = false; // the frame's ':' was its chunk's first byte
};

// One status reading, with the raw integers kept so that texts can be exact.
struct Status {
    std::int16_t temperatureRaw =
        0;                        // hundredths of a degree Celsius, before the device's offset rule
    std::int16_t altitudeRaw = 0; // hundredths of a degree
    std::int16_t compensation = 0;
    std::uint8_t mode = 0;
    std::uint8_t tiltByte = 0; // degrees + 90

    // Temperature in hundredths of a degree after the device's rule for raw
    // values above 20000 (which stand for raw/100 - 200.54).
    int temperatureHundredths() const;
    double temperature() const { return temperatureHundredths() / 100.0; }
    double altitude() const { return altitudeRaw / 100.0; }
    int tilt() const { return static_cast<int>(tiltByte) - 90; }
};

Status decodeStatus(const FrameData& data);

// The 10 bytes a device sends for a status (used by the simulated device and tests).
std::array<std::uint8_t, kFrameBytes> encodeStatusFrame(const Status& status);

} // namespace adc
