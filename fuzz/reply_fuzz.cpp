// Whatever the line did before it, a reply is read right, by all three
// readers: the panel's collector fed the link's chunks, adcctl's answer check
// fed reads as they come, and indi_adc's status reader over a byte source.
//  - The collector: after chunks of any bytes, a reply alone in its chunk
//    decodes exactly, whatever its data bytes hold; so does one split into
//    parts whose continuations do not begin with ':' and whose data hold no
//    '*'. Any other split reply is lost, never misread. No frame comes out
//    that was not on the line, and never more than 11 bytes are held.
//  - The answer check and the status reader: the reply after a query, in one
//    read or in parts, is the answer exactly, whatever its data bytes hold;
//    after bytes of any kind that came since the query, the answer is that
//    reply or none, and it is that reply whenever its data hold no '*'.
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

#include "answer_check.hpp"
#include "frame.hpp"
#include "status_reader.hpp"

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

// Hands out the reads it was given, then silence: Timeout for a read, Quiet
// for a wait for silence, as the line to the ADC does.
class ScriptedSource : public adc::indi::ByteSource {
public:
    explicit ScriptedSource(std::vector<Bytes> reads) : reads_(std::move(reads)) {}

    adc::indi::Chunk read(std::span<std::uint8_t> buffer) override {
        return next(buffer, adc::indi::Chunk::Kind::Timeout);
    }
    adc::indi::Chunk readWithin(std::span<std::uint8_t> buffer,
                                std::chrono::milliseconds) override {
        return next(buffer, adc::indi::Chunk::Kind::Quiet);
    }

private:
    adc::indi::Chunk next(std::span<std::uint8_t> buffer, adc::indi::Chunk::Kind onSilence) {
        while (at_ < reads_.size() && reads_[at_].empty()) {
            ++at_;
        }
        if (at_ == reads_.size()) {
            return {onSilence, 0, {}};
        }
        Bytes& read = reads_[at_];
        const std::size_t n = std::min(read.size(), buffer.size());
        std::copy_n(read.begin(), n, buffer.begin());
        read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(n));
        return {adc::indi::Chunk::Kind::Data, n, {}};
    }

    std::vector<Bytes> reads_;
    std::size_t at_ = 0;
};

// The answer check as adcctl drives it: the reads, then the line fell quiet.
std::optional<adc::Answer> checkAnswer(adc::AnswerCheck& check, const std::vector<Bytes>& reads) {
    for (const auto& read : reads) {
        check.feed(read);
    }
    return check.takeAnswer();
}

std::optional<adc::Status> readerAnswer(const std::vector<Bytes>& reads) {
    ScriptedSource source(reads);
    adc::AnswerCheck check;
    return adc::indi::readStatus(source, check).status;
}

bool sameStatus(const adc::Status& a, const adc::Status& b) {
    return a.temperatureRaw == b.temperatureRaw && a.altitudeRaw == b.altitudeRaw &&
           a.compensation == b.compensation && a.mode == b.mode && a.tiltByte == b.tiltByte;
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
    adc::AnswerCheck tool;
    Bytes line;
    std::vector<Bytes> before;
    std::span<const std::uint8_t> rest(data + kHeader, size - kHeader);
    while (!rest.empty()) {
        const std::size_t wanted = std::min<std::size_t>(rest[0] * 9 + 1, 2048);
        rest = rest.subspan(1);
        const std::size_t length = std::min(wanted, rest.size());
        feedChunk(collector, feed, line, rest.first(length));
        tool.feed(rest.first(length));
        before.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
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
    std::vector<Bytes> parts;
    cuts.push_back(reply.size());
    for (const std::size_t to : cuts) {
        check(!got); // only the last part may complete the reply
        const auto part = std::span(reply).subspan(from, to - from);
        got = feedChunk(collector, feed, line, part);
        parts.emplace_back(part.begin(), part.end());
        from = to;
    }
    if (parts.size() == 1) {
        check(got == replyData); // alone in its chunk: read by position
    } else if (endMarkInData || lostAtACut) {
        check(!got);
    } else {
        check(got == replyData);
    }

    // The tools. A query went out after the earlier bytes; the reply is the
    // answer exactly, however it was split.
    const adc::Status want = adc::decodeStatus(replyData);
    tool.reset();
    const auto answer = checkAnswer(tool, parts);
    check(answer && answer->frame == reply && sameStatus(answer->status, want));
    const auto read = readerAnswer(parts);
    check(read && sameStatus(*read, want));

    // The earlier bytes came after the query, then the reply in one read:
    // that reply or no answer, never another reading.
    adc::AnswerCheck late;
    std::vector<Bytes> noisy = before;
    noisy.push_back(reply);
    const auto lateAnswer = checkAnswer(late, noisy);
    check(lateAnswer ? lateAnswer->frame == reply && sameStatus(lateAnswer->status, want)
                     : endMarkInData);
    const auto lateRead = readerAnswer(noisy);
    check(lateRead ? sameStatus(*lateRead, want) : endMarkInData);

    // And the next clean reply, alone in its chunk, is read right.
    static constexpr std::array<std::uint8_t, adc::kFrameBytes> kSample{
        0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};
    check(feedChunk(collector, feed, line, kSample) ==
          adc::FrameData{0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4});
    return 0;
}
