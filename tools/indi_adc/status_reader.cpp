#include "status_reader.hpp"

#include <algorithm>
#include <array>

namespace adc::indi {

StatusReading readStatus(ByteSource& source, FrameCollector& collector) {
    // Replies are 10 bytes; a larger buffer only lets line noise go by in
    // fewer reads.
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
        const Chunk chunk = source.read(buffer);
        switch (chunk.kind) {
        case Chunk::Kind::Data:
            if (auto data = collector.search(
                    std::span(buffer).first(std::min(chunk.size, buffer.size())))) {
                return {decodeStatus(*data), {}, false};
            }
            break;
        case Chunk::Kind::Timeout:
            return {std::nullopt, "no status answer from the ADC", false};
        case Chunk::Kind::Closed:
            return {std::nullopt, "the serial line was closed (cable or adapter unplugged?)", true};
        case Chunk::Kind::Error:
            return {std::nullopt, chunk.error, true};
        }
    }
}

} // namespace adc::indi
