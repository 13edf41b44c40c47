/*
 * Follows a reply from raw chunks to decoded fields and back to bytes. The chunk tests feed a
 * ReplyReader with made-up arrival times and ask for a verdict once the line has been quiet; begin
 * marks a new query, and one query yields at most one frame. The decoder and encoder tests then
 * work on the eight data bytes between the marks. The sample frame is shared by both halves, so
 * its bytes and its data must be changed together.
 */
#include <gtest/gtest.h>
#include <initializer_list>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "frame.hpp"
#include "reply_reader.hpp"
#include "timed_line.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Between ':' (0x3A) and '*' (0x2A), high byte first: temperature 0x09C4 = 2500 hundredths,
// altitude 0x1194 = 4500, compensation 0x0080 = 128, mode 1, and tilt byte 0xB4 = 180, which means
// 90.
const Bytes kSample{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};
const adc::FrameData kSampleData{0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4};

// Joined parts reach the reader as one chunk with no quiet between them; the same parts listed as
// separate chunks arrive 30 ms apart and are judged one by one.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The panel's way: each chunk is what the link handed over after the line's
// quiet, 30 ms after the one before; the reader is begun once, as a query
// goes out, and every frame read comes out.
const adc::LinkFacts kPty{adc::LinkKind::PseudoTerminal, std::chrono::microseconds{0}};

std::vector<adc::FrameData> collect(adc::ReplyReader& r, const std::vector<Bytes>& chunks,
                                    bool begin = true) {
    if (begin) {
        r.begin();
    }
    std::vector<adc::FrameData> frames;
    auto at = adc::test::instant(std::chrono::milliseconds(1));
    for (const auto& chunk : chunks) {
        r.feed(chunk, at);
        at += std::chrono::milliseconds(30);
        // The clock has already moved on 30 ms, well past a pseudo-terminal's quiet of about 3 ms,
        // so each chunk is judged before the next is fed. A verdict other than Read adds no frame,
        // and the loop goes on.
        if (r.settle(at) == adc::ReplyReader::Verdict::Read) {
            adc::FrameData d{};
            // Skips the start mark and copies the eight data bytes; the end mark is left behind.
            std::copy_n(r.reading()->frame.begin() + 1, d.size(), d.begin());
            frames.push_back(d);
        }
    }
    return frames;
}

struct CollectorCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<adc::FrameData> expected;
};

TEST(PanelChunks, ChunkSequencesAfterOneQuery) {
    // The reader prefers no answer to a wrong one. In the row with '*' at 6, the stray ':' and two
    // bytes after it are three bytes of a possible frame; the reply's first seven bytes, ending in
    // '*', would complete ten. Two readings are then possible, so nothing is read. With the plain
    // sample the seventh byte is 0x80, the stray frame cannot end there, and the reply is read.
    const CollectorCase cases[] = {
        {"whole frame in one chunk", {kSample}, {kSampleData}},
        {"a data byte '*' in a reply alone in its chunk is data",
         {{0x3A, 0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}},
         {{0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4}}},
        {"early end mark drops the frame",
         {{0x3A, 0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A, 0x00}},
         {}},
        {"a reply whose parts came a quiet apart is dropped, not misread",
         {{0x3A, 0x09, 0x2A, 0x11}, {0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}},
         {}},
        {"early end mark, then a whole frame in the next chunk",
         {{0x3A, 0x01, 0x02, 0x2A}, kSample},
         {kSampleData}},
        {"nine data bytes are dropped: a stray byte inside a reply looks the same",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x2A}},
         {}},
        {"two replies joined are dropped", {cat({kSample, kSample})}, {}},
        {"a ':' inside the data is data",
         {{0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x2A}},
         {{0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A}}},
        {"noise before the start mark drops the reply",
         {cat({{0x00, 0xFF, 0x2A, 0x41}, kSample})},
         {}},
        {"a chunk of noise alone gives nothing", {{0x00, 0x2A, 0x2A, 0x11}}, {}},
        {"noise ending in '*', then the reply after the quiet",
         {{0x11, 0x3A, 0x2A}, kSample},
         {kSampleData}},
        {"a stray ':' in noise, then a reply that frame cannot end",
         {{0x11, 0x3A, 0x22, 0x33}, kSample},
         {kSampleData}},
        {"a stray ':' in noise, then a reply that frame could end (its '*' at 6)",
         {{0x11, 0x3A, 0x22, 0x33}, {0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x2A, 0x01, 0xB4, 0x2A}},
         {}},
        {"ten data bytes without an end mark drop the partial frame",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x2A}},
         {}},
        {"after an overlong partial frame the next whole frame shows",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kSample},
         {kSampleData}},
        {"a second reply to one query is not read", {kSample, kSample}, {kSampleData}},
    };
    for (const auto& tc : cases) {
        adc::ReplyReader reader(kPty);
        EXPECT_EQ(collect(reader, tc.chunks), tc.expected) << tc.name;
    }
}

// Replies as the device sends them: the sample, and one whose data holds ':'
// at both ends, so that a reader that slips by one byte shows it.
const Bytes kColonReply{0x3A, 0x3A, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x3A, 0x2A};
// Without the marks the data itself starts and ends with 0x3A, so taking the wrong ':' as the
// start would shift every field.
const adc::FrameData kColonReplyData{0x3A, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x3A};

TEST(PanelChunks, AReplyAfterTheQueryIsReadExactlyWhateverCameBefore) {
    const struct {
        const char* name;
        std::vector<Bytes> before;
    } cases[] = {
        {"nothing", {}},
        {"a lone ':'", {{0x3A}}},
        {"noise ending in ':'", {{0x11, 0xFF, 0x2A, 0x00, 0x3A}}},
        {"a frame cut after 3 data bytes", {Bytes(kSample.begin(), kSample.begin() + 4)}},
        {"a frame cut after 8 data bytes", {Bytes(kSample.begin(), kSample.begin() + 9)}},
        {"a ':' reply cut after 8 data bytes", {Bytes(kColonReply.begin(), kColonReply.end() - 1)}},
        {"noise, then a lone ':'", {{0x2A, 0x3A, 0x41}, {0x3A}}},
        {"a flood of start marks", {Bytes(300, 0x3A)}},
        {"a frame with a bad end byte",
         {{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2B}}},
        {"nine data bytes, no end mark", {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"noise that does not begin with ':'", {{0x00, 0x3A, 0x3A, 0x05}}},
    };
    for (const auto& tc : cases) {
        for (const auto& [reply, expected] :
             {std::pair{kSample, kSampleData}, std::pair{kColonReply, kColonReplyData}}) {
            // A fresh reader for each pairing keeps one row's leftovers out of the next.
            adc::ReplyReader r(kPty);
            collect(r, tc.before);
            // Even the flood of 300 start marks must not push the index past the buffer's last
            // slot.
            EXPECT_LE(r.rxLen(), adc::ReplyReader::kBufferSize - 1);
            // The query goes out: what came before is no answer to it.
            EXPECT_EQ(collect(r, {reply}), std::vector{expected}) << tc.name;
            EXPECT_EQ(r.rxLen(), 0u);
            // One more query on the same reader shows that the reply just read leaves nothing
            // behind to disturb the next.
            EXPECT_EQ(collect(r, {kSample}), std::vector{kSampleData}) << tc.name;
        }
    }
}

TEST(PanelChunks, ASplitReplyIsReassembledWhenItsPartsComeWithinTheQuiet) {
    for (const auto& [reply, expected] :
         {std::pair{kSample, kSampleData}, std::pair{kColonReply, kColonReplyData}}) {
        // Cuts run from 1 to 9, so neither part is ever empty.
        for (std::size_t at = 1; at < reply.size(); ++at) {
            adc::ReplyReader r(adc::LinkFacts{}); // an adapter flushing every 16 ms
            r.begin();
            const auto t = adc::test::instant(std::chrono::milliseconds(1));
            r.feed(Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(at)), t);
            // The default link is treated as an adapter holding bytes for 16 ms, with a quiet of
            // 19.126 ms. At 16 ms the first part must therefore still be waiting; a verdict here
            // would cut the reply in two.
            EXPECT_EQ(r.settle(t + std::chrono::milliseconds(16)),
                      adc::ReplyReader::Verdict::Waiting);
            r.feed(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.end()),
                   t + std::chrono::milliseconds(16));
            // The second part restarts the quiet at 16 ms, so by 60 ms the line has been silent
            // for 44 ms and the whole reply can be judged. The assertion stops the test before an
            // absent reading is used.
            ASSERT_EQ(r.settle(t + std::chrono::milliseconds(60)), adc::ReplyReader::Verdict::Read)
                << "split at " << at;
            EXPECT_TRUE(
                std::equal(expected.begin(), expected.end(), r.reading()->frame.begin() + 1))
                << "split at " << at;
        }
    }
}

TEST(PanelChunks, RxLenIsTheLastByteStoredAndZeroAfterEveryVerdict) {
    adc::ReplyReader c(kPty);
    c.begin();
    const auto t = adc::test::instant(std::chrono::milliseconds(1));
    c.feed(Bytes(kSample.begin(), kSample.begin() + 5), t);
    // rxLen is an index and not a count: five bytes stored give 4, and all ten give 9.
    EXPECT_EQ(c.rxLen(), 4u);
    EXPECT_EQ(c.rxBuf()[0], 0x3A);
    c.feed(Bytes(kSample.begin() + 5, kSample.end()), t);
    EXPECT_EQ(c.rxLen(), 9u);
    EXPECT_EQ(c.settle(t + std::chrono::milliseconds(10)), adc::ReplyReader::Verdict::Read);
    // The verdict empties the buffer, yet the reading itself is kept apart from it and stays
    // available, as the other tests use it after settle.
    EXPECT_EQ(c.rxLen(), 0u);
}

TEST(PanelChunks, LongRandomChunksStayInsideTheBufferAndRepliesStillArrive) {
    // The fixed seed repeats the same noise on each run with a given standard library, so a
    // failing round can be found again.
    std::mt19937 rng(1234);
    // The distribution draws int because the standard does not allow it on character types; the
    // values are narrowed to bytes afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    // One reader lives through all 200 rounds, so anything left over from earlier noise would show
    // up in a later reply.
    adc::ReplyReader c(kPty);
    for (int round = 0; round < 200; ++round) {
        Bytes noise(2048);
        for (auto& b : noise) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        collect(c, {noise});
        EXPECT_LE(c.rxLen(), adc::ReplyReader::kBufferSize - 1);
        // Whatever the noise left behind, the reply to the next query is read right.
        EXPECT_EQ(collect(c, {kSample}), std::vector{kSampleData}) << round;
    }
}

// Expected values are those of the decoder before any clamping: temperature after the offset rule,
// altitude in hundredths, and tilt as its byte less 90.
struct DecodeCase {
    adc::FrameData data;
    int temperatureHundredths;
    int altitudeRaw;
    int compensation;
    int mode;
    int tilt;
};

TEST(StatusDecoder, Fields) {
    // Out-of-range values must pass through unchanged, since limiting them is left to the display
    // step: 0x0100 stays 256, mode 2 stays 2, and tilt byte 255 gives 165. The offset applies only
    // above 20000, so 0x4E20 stays 20000, 0x4E56 (20054) gives 0, and the negative 0x8000 is
    // untouched.
    const DecodeCase cases[] = {
        {kSampleData, 2500, 4500, 128, 1, 90},
        {{0x4E, 0x20, 0, 0, 0, 0, 0, 90}, 20000, 0, 0, 0, 0},
        {{0x4E, 0x21, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0}, -53, -1, -1, 2, -90},
        {{0x4E, 0x56, 0x80, 0x00, 0x01, 0x00, 0, 255}, 0, -32768, 256, 0, 165},
        {{0x7F, 0xFF, 0x7F, 0xFF, 0, 0, 0, 89}, 12713, 32767, 0, 0, -1},
        {{0x80, 0x00, 0, 0x1D, 0, 0, 0, 170}, -32768, 29, 0, 0, 80},
    };
    for (const auto& tc : cases) {
        const auto s = adc::decodeStatus(tc.data);
        EXPECT_EQ(s.temperatureHundredths(), tc.temperatureHundredths);
        EXPECT_EQ(s.altitudeRaw, tc.altitudeRaw);
        EXPECT_EQ(s.compensation, tc.compensation);
        EXPECT_EQ(s.mode, tc.mode);
        EXPECT_EQ(s.tilt(), tc.tilt);
    }
}

TEST(StatusDecoder, TemperatureAboveTwentyThousandCarriesTheDeviceOffset) {
    const auto s = adc::decodeStatus({0x4E, 0x21, 0, 0, 0, 0, 0, 0});
    // Raw 20001 is 200.01 degrees, less 200.54 gives -0.53. Neither decimal is exact in binary,
    // hence the tolerance; 200.0 below can be compared more strictly.
    EXPECT_NEAR(s.temperature(), 200.01 - 200.54, 1e-9);
    EXPECT_DOUBLE_EQ(adc::decodeStatus({0x4E, 0x20, 0, 0, 0, 0, 0, 0}).temperature(), 200.0);
}

TEST(StatusEncoder, EncodesTheSampleFrame) {
    const auto s = adc::decodeStatus(kSampleData);
    // A status holds only fields, so the encoder has to put back both marks, the high-byte-first
    // order and the 90 added to the tilt.
    const auto bytes = adc::encodeStatusFrame(s);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kSample);
}

} // namespace
