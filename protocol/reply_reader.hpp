// The one reader of the ADC's status replies, for every program: it takes the
// bytes the line delivers, with the time they arrived, and says whether they
// prove a reading.
//
// What a clean line does: after a query the ADC sends ':', eight raw data
// bytes and '*', all within the reply's own time on the wire plus what the
// link holds back, and then the line is quiet. So bytes are judged in bursts,
// a burst ending once the line has shown nothing for the link's quiet
// (quietAfterReply), and:
//
//   burst since the query                          | verdict
//   -----------------------------------------------+-----------------------------
//   exactly ten bytes, ':' first, '*' last, first  | the reading, each data byte
//     to last within replyArrivalSpan              |   by its place, whatever it holds
//   the same, but a ':' among the nine bytes       | nothing: it could be the rest
//     before it starts a frame whose end mark      |   of that frame, with noise
//     would fall inside it                         |   after it
//   anything else: fewer or more bytes, other      | nothing (a tool asks again,
//     marks, spread wider than a reply             |   the panel keeps its values)
//   any burst after a reading                      | nothing, until the next query
//   a burst whose first byte came before the query | nothing: it was sent before
//     was written, or on a paced link sooner than  |   the ADC heard the query
//     earliestAnswer after it                      |   (noise, a late answer)
//
// And before a query (queryMayGoAt): the line has been quiet for the quiet,
// counted from the last byte received and from the end of our own last
// command on the wire, so that an answer to a setting or a late answer to an
// earlier query is over, and dropped, before the query goes out.
//
// A stray byte touching a reply makes its burst more than ten bytes, so a
// reply with noise beside it, or inside a split, is never read as another
// one; data bytes are never taken for marks, so every reply alone on a clean
// line is read, split by an adapter or not.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame.hpp"
#include "link_quiet.hpp"

namespace adc {

// After a burst that was no reply, how long a tool still listens for the
// reply before it asks again: the ADC answers within milliseconds of a query,
// and noise may have come first, or come between.
inline constexpr std::chrono::milliseconds kListenAfterNothing{100};

struct Reading {
    Status status;
    std::array<std::uint8_t, kFrameBytes> frame{}; // as received, ':' to '*'
};

class ReplyReader {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBufferSize = kFrameBytes + 1;

    enum class Verdict {
        Waiting, // no burst yet, or the line has not been quiet long enough
        Read,    // reading() holds the reply
        Nothing, // why() says what the bytes were
    };

    explicit ReplyReader(const LinkFacts& link = {});

    // What carries the bytes; it sets the quiet and the span of a reply.
    void setLink(const LinkFacts& link);
    const LinkFacts& link() const { return link_; }
    // quietAfterReply rounded up to whole milliseconds.
    std::chrono::microseconds quiet() const { return quiet_; }

    // The port was opened or closed: nothing received before is an answer
    // to what comes next.
    void begin();
    // A query was written at `written`: only a burst begun after it, and on
    // a paced link no sooner than earliestAnswer after it, can answer it.
    void begin(Clock::time_point written);

    // Bytes read from the line, and when they were read. Bytes fed before
    // settle() has judged a burst belong to it, however late they come.
    void feed(std::span<const std::uint8_t> bytes, Clock::time_point arrival);
    // Bytes a link gathered over a while and handed over at once: the first
    // of them came at `firstArrival`, the last at `arrival`.
    void feed(std::span<const std::uint8_t> bytes, Clock::time_point firstArrival,
              Clock::time_point arrival);

    // One read as a link hands it over: its bytes, when its first and last
    // came, and whether the line then fell quiet for the quiet (false for a
    // read cut because it was full, which says nothing of the line). Only a
    // quiet line lets the burst be judged.
    Verdict take(std::span<const std::uint8_t> bytes, Clock::time_point firstArrival,
                 Clock::time_point arrival, bool lineFellQuiet);

    // When the line, if nothing more arrives, will have been quiet long
    // enough to judge the burst; nothing when no burst waits.
    std::optional<Clock::time_point> quietAt() const;

    // The line has shown no byte since the last one fed, until `now`.
    Verdict settle(Clock::time_point now);

    const std::optional<Reading>& reading() const { return reading_; }
    const std::string& why() const { return why_; }
    // Bytes fed since begin(), whether or not a verdict took them.
    std::size_t received() const { return received_; }

    // The collector's state: the first bytes of the burst being judged, and
    // the index of the last one stored (0 when none is under way).
    const std::array<std::uint8_t, kBufferSize>& rxBuf() const { return rxBuf_; }
    std::size_t rxLen() const { return rxLen_; }

private:
    Verdict judge();
    bool couldEndAFrameBegunBefore() const;
    void clearBurst();

    LinkFacts link_;
    std::chrono::microseconds quiet_;
    std::chrono::microseconds span_;

    std::array<std::uint8_t, kBufferSize> rxBuf_{};
    std::size_t rxLen_ = 0;
    std::size_t burstBytes_ = 0;
    Clock::time_point first_{};
    Clock::time_point last_{};
    Clock::time_point previousLast_{}; // the last byte of the burst before
    std::size_t cutBytes_ = 0;         // that burst was a frame cut short, this long

    bool listening_ = true; // no reading yet since begin()
    Clock::time_point answerFrom_ = Clock::time_point::min();
    Clock::time_point written_ = Clock::time_point::min();
    // The last bytes before the burst, since begin(): a frame begun there
    // could end inside the burst.
    std::array<std::uint8_t, kFrameBytes - 1> before_{};
    std::size_t beforeBytes_ = 0;
    std::array<std::uint8_t, kFrameBytes - 1> recent_{};
    std::size_t recentBytes_ = 0;
    std::size_t received_ = 0;
    std::optional<Reading> reading_;
    std::string why_;
};

// When a query may be written: once the line has shown nothing for the
// quiet after the last byte received and after our last command left the
// wire (each unset when there was none).
ReplyReader::Clock::time_point
queryMayGoAt(const LinkFacts& link, std::optional<ReplyReader::Clock::time_point> lastByte,
             std::optional<ReplyReader::Clock::time_point> lastWrite);

} // namespace adc
