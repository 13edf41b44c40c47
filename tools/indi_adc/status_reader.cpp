#include "status_reader.hpp"

#include <algorithm>
#include <array>

namespace adc::indi {

namespace {

constexpr const char* kNoAnswer = "no status answer from the ADC";

} // namespace

StatusReading readStatus(ByteSource& source, ReplyReader& reader) {
    // Replies are 10 bytes; a larger buffer only lets line noise go by in
    // fewer reads.
    std::array<std::uint8_t, 64> buffer{};
    std::string nothing; // why the last burst was no reply
    for (;;) {
        // After bytes, the line must fall quiet before they are judged; a
        // streaming device never lets that wait end quietly.
        const bool listening = reader.quietAt().has_value();
        const Chunk chunk = listening          ? source.readWithin(buffer, reader.quiet())
                            : !nothing.empty() ? source.readWithin(buffer, kListenAfterNothing)
                                               : source.read(buffer);
        if (!listening && !nothing.empty() && chunk.kind == Chunk::Kind::Quiet) {
            // No reply after the burst that was none: worth asking again.
            return {std::nullopt, std::string(kNoAnswer) + " (" + nothing + ")", false, true};
        }
        switch (chunk.kind) {
        case Chunk::Kind::Data:
            reader.feed(std::span(buffer).first(std::min(chunk.size, buffer.size())), chunk.at);
            break;
        case Chunk::Kind::Quiet:
            // Nothing came for the whole quiet since the last read.
            switch (reader.settle(*reader.quietAt())) {
            case ReplyReader::Verdict::Read:
                return {reader.reading()->status, {}, false, false};
            case ReplyReader::Verdict::Nothing:
                nothing = reader.why();
                break;
            case ReplyReader::Verdict::Waiting:
                break;
            }
            break;
        case Chunk::Kind::Timeout:
            if (!listening && !nothing.empty()) {
                return {std::nullopt, std::string(kNoAnswer) + " (" + nothing + ")", false, false};
            }
            if (listening) {
                return {std::nullopt,
                        std::string(kNoAnswer) +
                            " (bytes came, but the time was up before the line had been "
                            "quiet after them)",
                        false, false};
            }
            return {std::nullopt, kNoAnswer, false, false};
        case Chunk::Kind::Closed:
            return {std::nullopt, "the serial line was closed (cable or adapter unplugged?)", true};
        case Chunk::Kind::Error:
            return {std::nullopt, chunk.error, true};
        }
    }
}

} // namespace adc::indi
