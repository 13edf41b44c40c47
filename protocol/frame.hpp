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

// Turns chunks of received bytes into whole status frames.
//
// A chunk that starts with ':' and holds a whole reply is read the way the
// device has always been read: an end mark that comes before eight data bytes
// drops the frame, a ninth data byte is ignored, and whatever follows the end
// mark in that chunk is ignored. Beyond that:
//  - bytes before a start mark are skipped;
//  - a frame whose end mark has not arrived yet continues in the next chunk,
//    because USB adapters flush on their own latency timer and may split a reply;
//  - more than nine data bytes without an end mark drop the partial frame, and
//    collecting starts again at the next ':' already received, if any.
// Nothing is ever written outside the 11 bytes of rxBuf.
class FrameCollector {
public:
    static constexpr std::size_t kBufferSize = 11;

    // Feeds one chunk; returns the data bytes of the frame it completed, if any.
    std::optional<FrameData> feed(std::span<const std::uint8_t> chunk);

    // Forgets any partial frame (the port was opened or closed).
    void reset();

    // Index in rxBuf of the last byte stored; 0 when no frame is under way.
    std::size_t rxLen() const { return rxLen_; }
    bool collecting() const { return collecting_; }
    const std::array<std::uint8_t, kBufferSize>& rxBuf() const { return rxBuf_; }

private:
    void startFrame();
    void resynchronise();

    std::array<std::uint8_t, kBufferSize> rxBuf_{};
    std::size_t rxLen_ = 0;
    bool collecting_ = false;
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
