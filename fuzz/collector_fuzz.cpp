// Arbitrary chunk sequences through the collector, the decoder and the display texts.
// The input is split into chunks at lengths taken from the input itself, so the
// fuzzer explores how replies are cut up as well as what they contain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "display.hpp"
#include "frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    adc::FrameCollector collector;
    std::span<const std::uint8_t> rest(data, size);
    bool readPending = true;
    while (!rest.empty()) {
        // One length byte, then up to 2048 bytes of chunk (the most a read delivers).
        const std::size_t wanted = static_cast<std::size_t>(rest[0]) * 9 + 1;
        rest = rest.subspan(1);
        const std::size_t length = wanted < rest.size() ? wanted : rest.size();
        const auto chunk = rest.first(length);
        rest = rest.subspan(length);
        if (const auto frame = collector.feed(chunk)) {
            const auto status = adc::decodeStatus(*frame);
            if (const auto update = adc::displayFor(status, readPending, ",")) {
                if (update->compensationPosition < 0 || update->compensationPosition > 255 ||
                    update->tiltPosition < -80 || update->tiltPosition > 80 ||
                    update->temperature.empty() || update->altitude.empty()) {
                    std::abort();
                }
            }
            readPending = !readPending;
        }
        if (collector.rxLen() >= adc::FrameCollector::kBufferSize) {
            std::abort();
        }
    }
    return 0;
}
