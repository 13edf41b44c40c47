#include "reply_reader.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace adc {

namespace {

std::size_t saturatingAdd(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

std::string bytesWord(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

ReplyReader::ReplyReader(const LinkFacts& link) : link_(link) {
    setLink(link);
}

void ReplyReader::setLink(const LinkFacts& link) {
    link_ = link;
    // Whole milliseconds, which is what every program's timer can wait: a
    // pause a fraction of a millisecond past the exact quiet then ends a
    // burst for every program or for none.
    quiet_ = wholeMilliseconds(quietAfterReply(link));
    span_ = replyArrivalSpan(link);
}

void ReplyReader::begin(Clock::time_point written) {
    begin();
    answerFrom_ = written + earliestAnswer(link_);
    written_ = written;
}

void ReplyReader::begin() {
    answerFrom_ = Clock::time_point::min();
    written_ = Clock::time_point::min();
    clearBurst();
    cutBytes_ = 0;
    recentBytes_ = 0;
    listening_ = true;
    received_ = 0;
    reading_.reset();
    why_.clear();
}

void ReplyReader::clearBurst() {
    rxLen_ = 0;
    burstBytes_ = 0;
}

void ReplyReader::feed(std::span<const std::uint8_t> bytes, Clock::time_point arrival) {
    feed(bytes, arrival, arrival);
}

void ReplyReader::feed(std::span<const std::uint8_t> bytes, Clock::time_point firstArrival,
                       Clock::time_point arrival) {
    if (bytes.empty()) {
        return;
    }
    received_ = saturatingAdd(received_, bytes.size());
    if (burstBytes_ == 0) {
        previousLast_ = last_;
        first_ = std::min(firstArrival, arrival);
        last_ = arrival;
        before_ = recent_;
        beforeBytes_ = recentBytes_;
    }
    last_ = std::max(last_, arrival);
    // Eleven bytes are enough to know a burst is no reply; the rest are counted.
    for (const std::uint8_t byte : bytes) {
        if (burstBytes_ < kBufferSize) {
            rxLen_ = burstBytes_;
            rxBuf_[rxLen_] = byte;
        }
        burstBytes_ = saturatingAdd(burstBytes_, 1);
        // The last nine bytes since begin(), oldest first.
        if (recentBytes_ < recent_.size()) {
            recent_[recentBytes_++] = byte;
        } else {
            std::copy(recent_.begin() + 1, recent_.end(), recent_.begin());
            recent_.back() = byte;
        }
    }
}

ReplyReader::Verdict ReplyReader::take(std::span<const std::uint8_t> bytes,
                                       Clock::time_point firstArrival, Clock::time_point arrival,
                                       bool lineFellQuiet) {
    feed(bytes, firstArrival, arrival);
    if (!lineFellQuiet) {
        return Verdict::Waiting;
    }
    return settle(std::max(arrival, last_) + quiet_);
}

std::optional<ReplyReader::Clock::time_point> ReplyReader::quietAt() const {
    if (burstBytes_ == 0) {
        return std::nullopt;
    }
    return last_ + quiet_;
}

ReplyReader::Verdict ReplyReader::settle(Clock::time_point now) {
    if (burstBytes_ == 0 || now - last_ < quiet_) {
        return Verdict::Waiting;
    }
    const Verdict verdict = judge();
    clearBurst();
    return verdict;
}

bool ReplyReader::couldEndAFrameBegunBefore() const {
    // A ':' k bytes before the burst and a '*' at its index 9 - k: those
    // bytes and the burst's first 10 - k would be a frame too, and its rest
    // noise. However long the gap, the bytes alone cannot say which it was.
    for (std::size_t k = 1; k <= beforeBytes_; ++k) {
        if (before_[beforeBytes_ - k] == kStartMark && rxBuf_[kFrameBytes - 1 - k] == kEndMark) {
            return true;
        }
    }
    return false;
}

ReplyReader::Verdict ReplyReader::judge() {
    const std::size_t n = burstBytes_;
    const std::size_t cutBefore = std::exchange(cutBytes_, 0);
    if (!listening_) {
        why_ = "bytes came after the reply";
        reading_.reset();
        return Verdict::Nothing;
    }
    if (first_ < written_ || first_ < answerFrom_) {
        why_ = first_ < written_ ? "bytes came before the query was sent"
                                 : "bytes came sooner after the query than an answer can";
        reading_.reset();
        return Verdict::Nothing;
    }
    const bool marks =
        n >= kFrameBytes && rxBuf_[0] == kStartMark && rxBuf_[kFrameBytes - 1] == kEndMark;
    const bool inTime = last_ - first_ <= span_;
    if (n == kFrameBytes && marks && inTime && couldEndAFrameBegunBefore()) {
        why_ = "a reply that could be the rest of a frame begun before it";
        reading_.reset();
        return Verdict::Nothing;
    }
    if (n == kFrameBytes && marks && inTime) {
        Reading reading;
        std::copy_n(rxBuf_.begin(), kFrameBytes, reading.frame.begin());
        FrameData data{};
        std::copy_n(rxBuf_.begin() + 1, kFrameDataBytes, data.begin());
        reading.status = decodeStatus(data);
        reading_ = reading;
        why_.clear();
        listening_ = false;
        return Verdict::Read;
    }
    if (n == kFrameBytes && marks) {
        why_ =
            "a reply's ten bytes came spread over " +
            std::to_string(wholeMilliseconds(std::chrono::duration_cast<std::chrono::microseconds>(
                                                 last_ - first_))
                               .count()) +
            " ms, longer than one reply takes";
    } else if (n > kFrameBytes && marks) {
        why_ = "bytes kept coming after a reply, as no ADC sends them";
    } else if (n > kFrameBytes) {
        why_ = bytesWord(n) + " came together, more than one reply holds";
    } else if (cutBefore > 0 && cutBefore + n == kFrameBytes && rxBuf_[n - 1] == kEndMark) {
        // The pieces of one reply, each judged alone: say what the two were.
        why_ =
            "a reply that came in pieces " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(first_ - previousLast_)
                    .count()) +
            " ms apart, further apart than this link's quiet of " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(quiet_).count()) +
            " ms allows";
    } else if (n < kFrameBytes && rxBuf_[0] == kStartMark) {
        why_ = "a frame cut short (" + bytesWord(n) + ")";
        cutBytes_ = n;
    } else {
        why_ = bytesWord(n) + " that are no reply";
    }
    reading_.reset();
    return Verdict::Nothing;
}

ReplyReader::Clock::time_point
queryMayGoAt(const LinkFacts& link, std::optional<ReplyReader::Clock::time_point> lastByte,
             std::optional<ReplyReader::Clock::time_point> lastWrite) {
    const auto quiet = wholeMilliseconds(quietAfterReply(link));
    auto at = ReplyReader::Clock::time_point::min();
    if (lastByte) {
        at = std::max(at, *lastByte + quiet);
    }
    if (lastWrite) {
        at = std::max(at, *lastWrite + earliestAnswer(link) + quiet);
    }
    return at;
}

} // namespace adc
