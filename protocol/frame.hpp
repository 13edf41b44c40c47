// The 10-byte status frame: collecting it out of received chunks, and decoding it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace adc {

inline constexpr std::uint8_t kStartMark = 0x3A; // ':'
inline constexpr std::uint8_t kEndMark = 0x2A;   // '*'
inline constexpr std::size_t kFrameDataBytes = 8;
inline constexpr std::size_t kFrameBytes = kFrameDataBytes + 2;

using FrameData = std::array<std::uint8_t, kFrameDataBytes>;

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
