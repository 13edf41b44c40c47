// Replies waiting to go out, each whole or in parts at set moments. A device
// that cannot keep up loses what it has no room for rather than growing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <type_traits>
#include <vector>

namespace adc::sim {

class ReplyQueue {
public:
    using Clock = std::chrono::steady_clock;

    // Replies a device holds at most: one on the wire and one waiting. A
    // query that comes while it is full goes unanswered, as on a real ADC
    // whose input is flooded.
    static constexpr std::size_t kMaxReplies = 2;

    // Queues a reply after those already waiting, no earlier than `earliest`,
    // in two parts `split` apart (cut at a random place) when `split` is
    // positive. False when full: the reply is dropped.
    bool add(std::vector<std::uint8_t> bytes, Clock::time_point earliest,
             std::chrono::milliseconds split, std::minstd_rand& rng);

    // Queues line noise that belongs to the next reply (sent right before it);
    // it takes no room of its own, so it is bounded with the replies.
    void addNoise(std::vector<std::uint8_t> bytes, Clock::time_point at);

    bool full() const { return replies_ >= kMaxReplies; }
    // When the last queued part goes out, or `now` when nothing waits.
    Clock::time_point lastDue(Clock::time_point now) const;

    // Hands every part that is due to `send`, in order: send(bytes), or
    // send(bytes, isNoise) where `send` takes both.
    template <typename Send> void sendDue(Clock::time_point now, Send&& send) {
        while (!parts_.empty() && parts_.front().due <= now) {
            const std::span<const std::uint8_t> bytes(parts_.front().bytes);
            if constexpr (std::is_invocable_v<Send, std::span<const std::uint8_t>, bool>) {
                send(bytes, parts_.front().noise);
            } else {
                send(bytes);
            }
            if (parts_.front().last) {
                --replies_;
            }
            parts_.pop_front();
        }
    }

    void clear() {
        parts_.clear();
        replies_ = 0;
    }
    bool empty() const { return parts_.empty(); }
    std::size_t replies() const { return replies_; }
    std::optional<Clock::time_point> nextDue() const;

private:
    struct Part {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool last = true; // the reply's final part
        bool noise = false;
    };

    std::deque<Part> parts_;
    std::size_t replies_ = 0;
};

} // namespace adc::sim
