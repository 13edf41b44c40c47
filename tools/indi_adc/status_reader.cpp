#include "status_reader.hpp"

#include <algorithm>
#include <array>

namespace adc::indi {

namespace {

constexpr const char* kNoAnswer = "no status answer from the ADC";

std::string noAnswer(const AnswerCheck& check) {
    if (!check.refusedAny()) {
        return kNoAnswer;
    }
    return std::string(kNoAnswer) + " (" + check.refusal() + ")";
}

} // namespace

StatusReading readStatus(ByteSource& source, AnswerCheck& check) {
    // Replies are 10 bytes; a larger buffer only lets line noise go by in
    // fewer reads.
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
        // After a frame, and after something refused, the line must fall
        // silent; a streaming device never lets that wait end quietly.
        const bool listening = check.awaitingQuiet() || check.refusedAny();
        const Chunk chunk =
            listening ? source.readWithin(buffer, kQuietAfterAnswer) : source.read(buffer);
        switch (chunk.kind) {
        case Chunk::Kind::Data:
            check.feed(std::span(buffer).first(std::min(chunk.size, buffer.size())));
            break;
        case Chunk::Kind::Quiet:
            if (auto answer = check.takeAnswer()) {
                return {answer->status, {}, false, false};
            }
            return {std::nullopt, noAnswer(check), false, check.refusedAny()};
        case Chunk::Kind::Timeout:
            if (check.awaitingQuiet() && !check.refusedAny()) {
                return {std::nullopt,
                        std::string(kNoAnswer) +
                            " (a reply came, but the time was up before the line had been "
                            "quiet after it)",
                        false, false};
            }
            return {std::nullopt, noAnswer(check), false, false};
        case Chunk::Kind::Closed:
            return {std::nullopt, "the serial line was closed (cable or adapter unplugged?)", true};
        case Chunk::Kind::Error:
            return {std::nullopt, chunk.error, true};
        }
    }
}

} // namespace adc::indi
