// Whatever the line did before it, a reply is read right: after chunks of any
// bytes, a reply alone in its chunk decodes exactly, and so does one split
// into parts whose continuations do not begin with ':'. A continuation that
// does begin with ':' (a data byte 0x3A) loses the reply, never misreads it.
// Along the way no frame comes out that was not on the line, and never more
// than 11 bytes are held.
//
// Input: one byte of flags (which feed, how many parts), the reply's eight
// data bytes, two cut points, then the chunks before it, each as a length
// byte and up to 2048 bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "frame.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Feed = std::optional<adc::FrameData> (adc::FrameCollector::*)(std::span<const std::uint8_t>);

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A frame that came out of the collector stood on the line as ':', its data
// and the end mark, with at most one ignored byte before the end mark.
bool wasOnTheLine(const Bytes& line, const adc::FrameData& data) {
    for (std::size_t at = 0; at + 1 + data.size() + 1 <= line.size(); ++at) {
        if (line[at] != adc::kStartMark ||
            !std::equal(data.begin(), data.end(),
                        line.begin() + static_cast<std::ptrdiff_t>(at) + 1)) {
            continue;
        }
        const std::size_t after = at + 1 + data.size();
        if (line[after] == adc::kEndMark ||
            (after + 1 < line.size() && line[after + 1] == adc::kEndMark)) {
            return true;
        }
    }
    return false;
}

std::optional<adc::FrameData> feedChunk(adc::FrameCollector& collector, Feed feed, Bytes& line,
                                        std::span<const std::uint8_t> chunk) {
    line.insert(line.end(), chunk.begin(), chunk.end());
    const auto frame = (collector.*feed)(chunk);
    check(collector.rxLen() < adc::FrameCollector::kBufferSize);
    if (frame) {
        check(wasOnTheLine(line, *frame));
    }
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 1 + adc::kFrameDataBytes + 2;
    if (size < kHeader) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const Feed feed = (flags & 1) != 0 ? &adc::FrameCollector::search : &adc::FrameCollector::feed;
    adc::FrameData replyData{};
    std::copy_n(data + 1, replyData.size(), replyData.begin());
    Bytes reply{adc::kStartMark};
    reply.insert(reply.end(), replyData.begin(), replyData.end());
    reply.push_back(adc::kEndMark);

    // Up to three parts, cut at points 1 to 9.
    std::vector<std::size_t> cuts;
    const int wantedCuts = (flags >> 1) % 3;
    for (int i = 0; i < wantedCuts; ++i) {
        cuts.push_back(1 + data[1 + adc::kFrameDataBytes + i] % (reply.size() - 1));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    adc::FrameCollector collector;
    Bytes line;
    std::span<const std::uint8_t> rest(data + kHeader, size - kHeader);
    while (!rest.empty()) {
        const std::size_t wanted = std::min<std::size_t>(rest[0] * 9 + 1, 2048);
        rest = rest.subspan(1);
        const std::size_t length = std::min(wanted, rest.size());
        feedChunk(collector, feed, line, rest.first(length));
        rest = rest.subspan(length);
    }

    const bool endMarkInData =
        std::find(replyData.begin(), replyData.end(), adc::kEndMark) != replyData.end();
    bool lostAtACut = false;
    for (const std::size_t cut : cuts) {
        lostAtACut = lostAtACut || reply[cut] == adc::kStartMark;
    }
    std::size_t from = 0;
    std::optional<adc::FrameData> got;
    cuts.push_back(reply.size());
    for (const std::size_t to : cuts) {
        check(!got); // only the last part may complete the reply
        got = feedChunk(collector, feed, line, std::span(reply).subspan(from, to - from));
        from = to;
    }
    if (endMarkInData || lostAtACut) {
        check(!got);
    } else {
        check(got == replyData);
    }

    // And the next clean reply, alone in its chunk, is read right.
    static constexpr std::array<std::uint8_t, adc::kFrameBytes> kSample{
        0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};
    check(feedChunk(collector, feed, line, kSample) ==
          adc::FrameData{0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4});
    return 0;
}
