// Waiting for one status frame from whatever delivers the device's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame.hpp"

namespace adc::indi {

// What one read from the line gave.
struct Chunk {
    enum class Kind {
        Data,    // size bytes were stored
        Timeout, // nothing more arrived before the source's deadline
        Closed,  // end of file or hang-up: the other end is gone
        Error,   // the read itself failed; error says why
    };
    Kind kind = Kind::Data;
    std::size_t size = 0;
    std::string error;
};

// A source of received bytes. It bounds its own waiting, so a silent or
// chattering line always ends in Timeout rather than blocking forever.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual Chunk read(std::span<std::uint8_t> buffer) = 0;
};

struct StatusReading {
    std::optional<Status> status;
    // Set when no status came. lineLost tells a dead line (closed, failed
    // read) from a live line that only stayed silent or sent nothing useful.
    std::string error;
    bool lineLost = false;
};

// Feeds what the source delivers into the collector until a whole frame
// comes out or the source gives up. A frame cut short does not end the look
// at the rest of its read.
StatusReading readStatus(ByteSource& source, FrameCollector& collector);

} // namespace adc::indi
