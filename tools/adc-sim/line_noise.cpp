#include "line_noise.hpp"

#include <algorithm>

#include "frame.hpp"

namespace adc::sim {

std::vector<std::uint8_t> LineNoise::burst() {
    std::uniform_int_distribution<int> count(1, 12);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count(rng_)));
    for (auto& b : bytes) {
        b = nextByte();
    }
    return bytes;
}

std::uint8_t LineNoise::nextByte() {
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> value(0, 255);
    const int k = kind(rng_);
    auto byte = static_cast<std::uint8_t>(k < 2 ? kStartMark : k < 3 ? kEndMark : value(rng_));
    while (byte == kEndMark && endMarkWouldCloseAFrame()) {
        byte = static_cast<std::uint8_t>(value(rng_));
    }
    std::shift_left(recent_.begin(), recent_.end(), 1);
    recent_.back() = byte;
    recentCount_ = std::min(recentCount_ + 1, recent_.size());
    return byte;
}

bool LineNoise::endMarkWouldCloseAFrame() const {
    // Ten bytes from ':' to '*' are a whole reply, read by position whatever
    // lies between: a ':' nine bytes back makes this '*' end one.
    if (recentCount_ >= kFrameBytes - 1 &&
        recent_[recent_.size() - (kFrameBytes - 1)] == kStartMark) {
        return true;
    }
    // Walk back over the bytes since the last '*': a ':' eight or nine bytes
    // back would start a frame that this '*' ends.
    for (std::size_t back = 1; back <= recentCount_; ++back) {
        const std::uint8_t b = recent_[recent_.size() - back];
        if (b == kEndMark) {
            return false;
        }
        if (b == kStartMark && (back == kFrameDataBytes + 1 || back == kFrameDataBytes + 2)) {
            return true;
        }
    }
    return false;
}

} // namespace adc::sim
