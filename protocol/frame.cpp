#include "frame.hpp"

#include <algorithm>

namespace adc {

namespace {

// A frame may carry eight data bytes plus one the device may add; a tenth
// without an end mark means we are not looking at a frame.
constexpr std::size_t kMaxDataBytes = 9;

std::int16_t bigEndian16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
}

} // namespace

bool isWholeReply(std::span<const std::uint8_t> bytes) {
    return bytes.size() == kFrameBytes && bytes.front() == kStartMark && bytes.back() == kEndMark;
}

FrameData wholeReplyData(std::span<const std::uint8_t> bytes) {
    FrameData data{};
    std::copy_n(bytes.begin() + 1, kFrameDataBytes, data.begin());
    return data;
}

void FrameCollector::startFrame(bool atChunkStart) {
    rxBuf_[0] = kStartMark;
    rxLen_ = 0;
    collecting_ = true;
    atChunkStart_ = atChunkStart;
}

void FrameCollector::reset() {
    rxLen_ = 0;
    collecting_ = false;
    atChunkStart_ = false;
}

void FrameCollector::resynchronise() {
    // The partial frame was not a frame. A ':' inside it may have been the
    // start of the real reply, so restart from the first one found.
    const auto begin = rxBuf_.begin() + 1;
    const auto end = rxBuf_.begin() + static_cast<std::ptrdiff_t>(rxLen_) + 1;
    const auto restart = std::find(begin, end, kStartMark);
    if (restart == end) {
        reset();
        return;
    }
    const auto kept = static_cast<std::size_t>(end - restart);
    std::copy(restart, end, rxBuf_.begin());
    rxLen_ = kept - 1;
    atChunkStart_ = false; // only index 0 of a chunk can be its first byte
}

std::optional<FrameData> FrameCollector::endFrame(bool searching) {
    const std::size_t dataBytes = rxLen_;
    rxBuf_[++rxLen_] = kEndMark;
    std::optional<FrameData> frame;
    if (dataBytes >= kFrameDataBytes) {
        // Noise ending in ':' just before the reply, all in one chunk, gives
        // "::" and nine data bytes: the reply began at the second ':'.
        const bool replyAtOne =
            (searching || !atChunkStart_) && dataBytes == kMaxDataBytes && rxBuf_[1] == kStartMark;
        frame.emplace();
        std::copy_n(rxBuf_.begin() + (replyAtOne ? 2 : 1), kFrameDataBytes, frame->begin());
    }
    reset();
    return frame;
}

std::optional<FrameData> FrameCollector::feed(std::span<const std::uint8_t> chunk) {
    return collect(chunk, false);
}

std::optional<FrameData> FrameCollector::search(std::span<const std::uint8_t> chunk) {
    return collect(chunk, true);
}

std::optional<FrameData> FrameCollector::collect(std::span<const std::uint8_t> chunk,
                                                 bool searching) {
    if (isWholeReply(chunk)) {
        std::copy(chunk.begin(), chunk.end(), rxBuf_.begin());
        reset();
        return wholeReplyData(chunk);
    }
    std::size_t i = 0;
    if (!chunk.empty() && chunk[0] == kStartMark) {
        startFrame(true);
        i = 1;
    }
    for (; i < chunk.size(); ++i) {
        const std::uint8_t byte = chunk[i];
        if (!collecting_) {
            if (byte == kStartMark) {
                startFrame(false);
            }
            continue;
        }
        if (byte == kEndMark) {
            auto frame = endFrame(searching);
            if (frame || !searching) {
                return frame; // the rest of the chunk is not looked at
            }
            continue;
        }
        if (rxLen_ == kMaxDataBytes) {
            resynchronise();
            if (!collecting_) {
                if (byte == kStartMark) {
                    startFrame(false);
                }
                continue;
            }
        }
        rxBuf_[++rxLen_] = byte;
    }
    return std::nullopt;
}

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
