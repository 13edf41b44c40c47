// Waiting for one status frame from whatever delivers the device's bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "reply_reader.hpp"

namespace adc::indi {

// What one read from the line gave.
struct Chunk {
    enum class Kind {
        Data,    // size bytes were stored
        Timeout, // nothing more arrived before the source's deadline
        Quiet,   // nothing arrived within the wait readWithin was given
        Closed,  // end of file or hang-up: the other end is gone
        Error,   // the read itself failed; error says why
    };
    Kind kind = Kind::Data;
    std::size_t size = 0;
    std::string error;
    // When the bytes were read, or the wait ended.
    ReplyReader::Clock::time_point at{};
};

// A source of received bytes. It bounds its own waiting, so a silent or
// chattering line always ends in Timeout rather than blocking forever.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual Chunk read(std::span<std::uint8_t> buffer) = 0;
    // Waits at most `wait` for bytes: Quiet when none came. A wait that
    // would end past the deadline ends at it instead, as Timeout.
    virtual Chunk readWithin(std::span<std::uint8_t> buffer, std::chrono::microseconds wait) = 0;
};

struct StatusReading {
    std::optional<Status> status;
    // Set when no status came. lineLost tells a dead line (closed, failed
    // read) from a live line that only stayed silent or sent nothing useful.
    std::string error;
    bool lineLost = false;
    // Something came that was not the answer, and the line is quiet now:
    // asking again may still get the answer before the deadline.
    bool askAgain = false;
};

// Feeds what the source delivers to the reader, begun for this query, until
// the line has been quiet after a burst and the reader has judged it, or the
// source gives up.
StatusReading readStatus(ByteSource& source, ReplyReader& reader);

} // namespace adc::indi
