#include "frame.hpp"

namespace adc {

namespace {

std::int16_t bigEndian16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
}

} // namespace

int Status::temperatureHundredths() const {
    const int raw = temperatureRaw;
    return raw > 20000 ? raw - 20054 : raw;
}

Status decodeStatus(const FrameData& d) {
    Status s;
    s.temperatureRaw = bigEndian16(d[0], d[1]);
    s.altitudeRaw = bigEndian16(d[2], d[3]);
    s.compensation = bigEndian16(d[4], d[5]);
    s.mode = d[6];
    s.tiltByte = d[7];
    return s;
}

std::array<std::uint8_t, kFrameBytes> encodeStatusFrame(const Status& s) {
    const auto high = [](std::int16_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    const auto low = [](std::int16_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
    };
    return {kStartMark,
            high(s.temperatureRaw),
            low(s.temperatureRaw),
            high(s.altitudeRaw),
            low(s.altitudeRaw),
            high(s.compensation),
            low(s.compensation),
            s.mode,
            s.tiltByte,
            kEndMark};
}

} // namespace adc
