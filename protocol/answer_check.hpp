// Telling the ADC's answer to a status query from whatever else a port may
// hold: a device that streams bytes, or one that sends frame-shaped bytes
// that no ADC could have sent.
//
// The rule, for the tools that scripts and observatories trust (the panel
// shows whatever frame arrives):
//  1. The frame ends the bytes received so far: nothing follows its end mark
//     in the same read.
//  2. The line then stays silent for kQuietAfterAnswer. The ADC sends its ten
//     bytes and stops; a streaming device does not stop. The wait is longer
//     than three latency periods of a USB adapter, which flushes a stream in
//     bursts every 16 ms.
//  3. The reading is plausible: mode 0 or 1, compensation 0 to 255, tilt -80
//     to 80 (the ranges the ADC can be set to), board temperature -55 to 125
//     degrees Celsius (what its parts can work at), altitude -90 to 90 degrees.
// A frame that fails 1 or 2 is dropped and the looking goes on; the caller
// may ask again once the line is quiet, since a reply spoilt by a burst of
// line noise is worth a second query.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame.hpp"

namespace adc {

inline constexpr std::chrono::milliseconds kQuietAfterAnswer{50};

inline constexpr int kBoardTemperatureMinHundredths = -5500;
inline constexpr int kBoardTemperatureMaxHundredths = 12500;
inline constexpr int kAltitudeLimitHundredths = 9000;

// Why a decoded reading cannot have come from an ADC ("mode 55"), or nothing.
std::optional<std::string> implausibility(const Status& status);

struct Answer {
    Status status;
    std::vector<std::uint8_t> frame; // as received, ':' to '*', a ninth data byte included
};

class AnswerCheck {
public:
    // A new query went out: everything before it is forgotten.
    void reset();

    // Takes the bytes of one read from the line.
    void feed(std::span<const std::uint8_t> chunk);

    // A plausible frame ended the bytes so far; it is the answer if the line
    // stays quiet for kQuietAfterAnswer from now.
    bool awaitingQuiet() const { return candidate_.has_value(); }

    // The line stayed quiet: the answer, if a frame was waiting for it.
    std::optional<Answer> takeAnswer();

    // Something was dropped since the last reset; refusal() says what.
    bool refusedAny() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

private:
    std::optional<std::vector<std::uint8_t>> frameAtEnd(const FrameData& data) const;

    FrameCollector collector_;
    std::vector<std::uint8_t> tail_; // the last bytes received, enough for a frame
    std::optional<Answer> candidate_;
    std::string refusal_;
};

} // namespace adc
