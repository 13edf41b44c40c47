#include "answer_check.hpp"

#include <algorithm>
#include <limits>

#include "commands.hpp"

namespace adc {

namespace {

// A start mark, up to nine data bytes and an end mark.
constexpr std::size_t kLongestFrame = kFrameBytes + 1;

constexpr std::string_view kKeptComing = "bytes kept coming after a reply, as no ADC sends them";

std::string range(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

} // namespace

std::vector<std::string_view> outOfRange(const Status& s) {
    std::vector<std::string_view> fields;
    if (s.mode != 0 && s.mode != 1) {
        fields.push_back("mode");
    }
    if (s.compensation < kCompensationMin || s.compensation > kCompensationMax) {
        fields.push_back("compensation");
    }
    if (s.tilt() < kTiltMin || s.tilt() > kTiltMax) {
        fields.push_back("tilt");
    }
    return fields;
}

std::string outOfRangeNote(const Status& s) {
    std::vector<std::string> parts;
    for (const std::string_view field : outOfRange(s)) {
        if (field == "mode") {
            parts.push_back("mode " + std::to_string(s.mode) + " is neither 0 nor 1");
        } else if (field == "compensation") {
            parts.push_back("compensation " + std::to_string(s.compensation) + " is outside " +
                            range(kCompensationMin, kCompensationMax));
        } else {
            parts.push_back("tilt " + std::to_string(s.tilt()) + " is outside " +
                            range(kTiltMin, kTiltMax));
        }
    }
    std::string note;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        note += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    if (!note.empty()) {
        note += ", which the ADC cannot be set to";
    }
    return note;
}

void AnswerCheck::reset() {
    collector_.reset();
    tail_.clear();
    received_ = 0;
    candidate_.reset();
    refusal_.clear();
}

std::optional<std::vector<std::uint8_t>> AnswerCheck::frameAtEnd(const FrameData& data) const {
    // The collector hands back the eight data bytes it kept; the frame it read
    // them from ends the bytes received only if they sit right before the last
    // byte, which is its end mark, with the start mark before them or one
    // extra data byte between.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        const std::size_t size = kFrameBytes + extra;
        if (tail_.size() < size) {
            continue;
        }
        const auto start = tail_.end() - static_cast<std::ptrdiff_t>(size);
        if (*start == kStartMark && tail_.back() == kEndMark &&
            std::equal(data.begin(), data.end(), start + 1)) {
            return std::vector<std::uint8_t>(start, tail_.end());
        }
    }
    return std::nullopt;
}

void AnswerCheck::feed(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) {
        return;
    }
    if (candidate_) {
        candidate_.reset();
        refusal_ = kKeptComing;
    }
    received_ =
        std::min(received_, std::numeric_limits<std::size_t>::max() - chunk.size()) + chunk.size();
    tail_.insert(tail_.end(), chunk.begin(), chunk.end());
    if (tail_.size() > kLongestFrame) {
        tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(kLongestFrame));
    }
    const auto data = collector_.search(chunk);
    if (received_ == kFrameBytes && isWholeReply(tail_)) {
        // Everything since the query is one reply, in one read or split by
        // an adapter: its bytes mean what their places say.
        candidate_ = Answer{decodeStatus(wholeReplyData(tail_)), tail_};
        return;
    }
    if (!data) {
        return;
    }
    auto frame = frameAtEnd(*data);
    if (!frame) {
        refusal_ = kKeptComing;
        return;
    }
    candidate_ = Answer{decodeStatus(*data), std::move(*frame)};
}

std::optional<Answer> AnswerCheck::takeAnswer() {
    auto answer = std::move(candidate_);
    candidate_.reset();
    return answer;
}

} // namespace adc
