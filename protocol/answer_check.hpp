// Telling the ADC's answer to a status query from whatever else a port may
// hold: a device that streams bytes, or line noise around a reply.
//
// The rule, for the tools that scripts and observatories trust, built only
// from what a clean line cannot do:
//  1. The frame ends the bytes received so far: nothing follows its end mark
//     in the same read, and the frame stands where the bytes arrived.
//  2. The line then stays silent for kQuietAfterAnswer. The ADC sends its ten
//     bytes and stops; a streaming device does not stop. The wait is longer
//     than three latency periods of a USB adapter, which flushes a stream in
//     bursts every 16 ms.
// When the bytes received since the query are exactly ten, ':' first and '*'
// last, they are the reply and are read by position, whatever the data bytes
// hold ('*' and ':' included), however the adapter split them. Otherwise the
// frame is found as the collector finds one in a read.
// The values are never judged: whatever the frame says is the reading, as the
// panel shows it. outOfRange() tells a caller which of them lie outside what
// the ADC can be set to, so that it can say so.
// A frame that fails 1 or 2 is dropped and the looking goes on; the caller
// may ask again once the line is quiet, since a reply spoilt by a burst of
// line noise is worth a second query.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame.hpp"

namespace adc {

inline constexpr std::chrono::milliseconds kQuietAfterAnswer{50};

// The fields of a reading that lie outside the range the ADC can be set to,
// by the names the tools print: "mode", "compensation", "tilt".
std::vector<std::string_view> outOfRange(const Status& status);

// Says so in words, or empty: "compensation 256 is outside 0 to 255 and
// tilt 90 outside -80 to 80, the ranges the ADC can be set to".
std::string outOfRangeNote(const Status& status);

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

    // A frame ended the bytes so far; it is the answer if the line stays
    // quiet for kQuietAfterAnswer from now.
    bool awaitingQuiet() const { return candidate_.has_value(); }

    // The line stayed quiet: the answer, if a frame was waiting for it.
    std::optional<Answer> takeAnswer();

    // Something was dropped since the last reset; refusal() says what.
    bool refusedAny() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

    // Bytes received since the last reset.
    std::size_t received() const { return received_; }

private:
    std::optional<std::vector<std::uint8_t>> frameAtEnd(const FrameData& data) const;

    FrameCollector collector_;
    std::vector<std::uint8_t> tail_; // the last bytes received, enough for a frame
    std::size_t received_ = 0;
    std::optional<Answer> candidate_;
    std::string refusal_;
};

} // namespace adc
