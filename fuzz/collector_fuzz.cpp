// Arbitrary timed chunks through the reader, the decoder and the display
// texts. Each chunk is a length byte, a gap byte (how long after the one
// before it came) and up to 2048 bytes, so the fuzzer explores how bytes are
// cut up and spaced as well as what they hold. A reading that comes out was
// on the line: ten bytes from ':' to '*' with the quiet before and after.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "display.hpp"
#include "reply_reader.hpp"
#include "timed_line.hpp"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const adc::LinkFacts link{static_cast<adc::LinkKind>(data[0] % 4),
                              std::chrono::microseconds((data[0] >> 2) * 1000)};
    adc::ReplyReader reader(link);
    reader.begin();
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::chrono::microseconds t{0};
    adc::test::Bytes burst; // every byte since the last quiet
    bool readPending = true;
    const auto judge = [&](std::chrono::microseconds at) {
        const auto verdict = reader.settle(adc::test::instant(at));
        if (verdict == adc::ReplyReader::Verdict::Read) {
            const auto& frame = reader.reading()->frame;
            check(burst.size() == frame.size() &&
                  std::equal(frame.begin(), frame.end(), burst.begin()));
            const auto update = adc::displayFor(reader.reading()->status, readPending, ",");
            if (update) {
                check(update->compensationPosition >= 0 && update->compensationPosition <= 255 &&
                      update->tiltPosition >= -80 && update->tiltPosition <= 80 &&
                      !update->temperature.empty() && !update->altitude.empty());
            }
            readPending = !readPending;
            reader.begin();
        }
        if (verdict != adc::ReplyReader::Verdict::Waiting) {
            burst.clear();
        }
    };
    while (rest.size() >= 2) {
        const std::size_t wanted = static_cast<std::size_t>(rest[0]) * 9 + 1;
        t += std::chrono::microseconds(rest[1] * 250);
        rest = rest.subspan(2);
        const std::size_t length = std::min(wanted, rest.size());
        if (const auto due = reader.quietAt(); due && *due <= adc::test::instant(t)) {
            judge(std::chrono::duration_cast<std::chrono::microseconds>(*due -
                                                                        adc::test::instant({})));
        }
        const auto chunk = rest.first(length);
        burst.insert(burst.end(), chunk.begin(), chunk.end());
        reader.feed(chunk, adc::test::instant(t));
        check(reader.rxLen() < adc::ReplyReader::kBufferSize);
        rest = rest.subspan(length);
    }
    if (const auto due = reader.quietAt()) {
        judge(std::chrono::duration_cast<std::chrono::microseconds>(*due - adc::test::instant({})));
    }
    return 0;
}
