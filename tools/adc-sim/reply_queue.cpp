#include "reply_queue.hpp"

#include <algorithm>

namespace adc::sim {

bool ReplyQueue::add(std::vector<std::uint8_t> bytes, Clock::time_point earliest,
                     std::chrono::milliseconds split, std::minstd_rand& rng) {
    if (full() || bytes.empty()) {
        return false;
    }
    const Clock::time_point first = lastDue(earliest);
    if (split.count() > 0 && bytes.size() > 1) {
        std::uniform_int_distribution<std::size_t> cut(1, bytes.size() - 1);
        const auto at = static_cast<std::ptrdiff_t>(cut(rng));
        parts_.push_back({first, {bytes.begin(), bytes.begin() + at}, false});
        parts_.push_back({first + split, {bytes.begin() + at, bytes.end()}, true});
    } else {
        parts_.push_back({first, std::move(bytes), true});
    }
    ++replies_;
    return true;
}

void ReplyQueue::addNoise(std::vector<std::uint8_t> bytes, Clock::time_point at) {
    if (!bytes.empty()) {
        parts_.push_back({lastDue(at), std::move(bytes), false, true});
    }
}

ReplyQueue::Clock::time_point ReplyQueue::lastDue(Clock::time_point now) const {
    return parts_.empty() ? now : std::max(now, parts_.back().due);
}

std::optional<ReplyQueue::Clock::time_point> ReplyQueue::nextDue() const {
    if (parts_.empty()) {
        return std::nullopt;
    }
    return parts_.front().due;
}

} // namespace adc::sim
