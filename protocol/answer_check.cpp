#include "answer_check.hpp"

#include <algorithm>

#include "commands.hpp"
#include "display.hpp"

namespace adc {

namespace {

// A start mark, up to nine data bytes and an end mark.
constexpr std::size_t kLongestFrame = kFrameBytes + 1;

} // namespace

std::optional<std::string> implausibility(const Status& s) {
    if (s.mode != 0 && s.mode != 1) {
        return "mode " + std::to_string(s.mode);
    }
    if (s.compensation < kCompensationMin || s.compensation > kCompensationMax) {
        return "compensation " + std::to_string(s.compensation);
    }
    if (s.tilt() < kTiltMin || s.tilt() > kTiltMax) {
        return "tilt " + std::to_string(s.tilt());
    }
    const int temperature = s.temperatureHundredths();
    if (temperature < kBoardTemperatureMinHundredths ||
        temperature > kBoardTemperatureMaxHundredths) {
        return "temperature " + formatHundredths(temperature, 1, ".") + " degrees Celsius";
    }
    if (s.altitudeRaw < -kAltitudeLimitHundredths || s.altitudeRaw > kAltitudeLimitHundredths) {
        return "altitude " + formatHundredths(s.altitudeRaw, 1, ".") + " degrees";
    }
    return std::nullopt;
}

void AnswerCheck::reset() {
    collector_.reset();
    tail_.clear();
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
        refusal_ = "bytes kept coming after a reply, as no ADC sends them";
    }
    tail_.insert(tail_.end(), chunk.begin(), chunk.end());
    if (tail_.size() > kLongestFrame) {
        tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(kLongestFrame));
    }
    const auto data = collector_.search(chunk);
    if (!data) {
        return;
    }
    auto frame = frameAtEnd(*data);
    if (!frame) {
        refusal_ = "bytes kept coming after a reply, as no ADC sends them";
        return;
    }
    const Status status = decodeStatus(*data);
    if (const auto why = implausibility(status)) {
        refusal_ = "a reply no ADC could send (" + *why + ")";
        return;
    }
    candidate_ = Answer{status, std::move(*frame)};
}

std::optional<Answer> AnswerCheck::takeAnswer() {
    auto answer = std::move(candidate_);
    candidate_.reset();
    return answer;
}

} // namespace adc
