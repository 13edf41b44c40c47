#include <gtest/gtest.h>
#include <initializer_list>

#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "frame.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSample{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};
const adc::FrameData kSampleData{0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Feeds the chunks in order and returns every frame that came out.
std::vector<adc::FrameData> collect(adc::FrameCollector& c, const std::vector<Bytes>& chunks) {
    std::vector<adc::FrameData> frames;
    for (const auto& chunk : chunks) {
        if (auto f = c.feed(chunk)) {
            frames.push_back(*f);
        }
    }
    return frames;
}

struct CollectorCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<adc::FrameData> expected;
};

TEST(FrameCollector, ChunkSequences) {
    const adc::FrameData nineDataFirstEight{1, 2, 3, 4, 5, 6, 7, 8};
    const CollectorCase cases[] = {
        {"whole frame in one chunk", {kSample}, {kSampleData}},
        {"a data byte '*' in a reply alone in its chunk is data",
         {{0x3A, 0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}},
         {{0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4}}},
        {"early end mark drops the frame",
         {{0x3A, 0x09, 0x2A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A, 0x00}},
         {}},
        {"a split reply with a data byte '*' is dropped, not misread",
         {{0x3A, 0x09, 0x2A, 0x11}, {0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}},
         {}},
        {"early end mark, then a whole frame in the next chunk",
         {{0x3A, 0x01, 0x02, 0x2A}, kSample},
         {kSampleData}},
        {"nine data bytes decode from the first eight",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x2A}},
         {nineDataFirstEight}},
        {"bytes after the end mark are ignored", {cat({kSample, kSample})}, {kSampleData}},
        {"a ':' inside the data is data",
         {{0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x2A}},
         {{0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A}}},
        {"a frame split across two chunks",
         {Bytes(kSample.begin(), kSample.begin() + 4), Bytes(kSample.begin() + 4, kSample.end())},
         {kSampleData}},
        {"a frame split byte by byte",
         {{0x3A}, {0x09}, {0xC4}, {0x11}, {0x94}, {0x00}, {0x80}, {0x01}, {0xB4}, {0x2A}},
         {kSampleData}},
        {"noise before the start mark is skipped",
         {cat({{0x00, 0xFF, 0x2A, 0x41}, kSample})},
         {kSampleData}},
        {"a chunk of noise alone gives nothing", {{0x00, 0x2A, 0x2A, 0x11}}, {}},
        {"a stray ':' in noise does not swallow the reply that follows",
         {{0x11, 0x3A, 0x22, 0x33}, kSample},
         {kSampleData}},
        {"ten data bytes without an end mark drop the partial frame",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x2A}},
         {}},
        {"after an overlong partial frame the next whole frame shows",
         {{0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kSample},
         {kSampleData}},
    };
    for (const auto& tc : cases) {
        adc::FrameCollector collector;
        EXPECT_EQ(collect(collector, tc.chunks), tc.expected) << tc.name;
    }
}

// Replies as the device sends them: the sample, and one whose data holds ':'
// at both ends, so that a collector that slips by one byte shows it.
const Bytes kColonReply{0x3A, 0x3A, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x3A, 0x2A};
const adc::FrameData kColonReplyData{0x3A, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x3A};

using Feed = std::optional<adc::FrameData> (adc::FrameCollector::*)(std::span<const std::uint8_t>);
const std::pair<const char*, Feed> kFeeds[] = {
    {"feed", &adc::FrameCollector::feed},
    {"search", &adc::FrameCollector::search},
};

TEST(FrameCollector, AReplyAloneInItsChunkIsReadExactlyWhateverCameBefore) {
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
    for (const auto& [feedName, feed] : kFeeds) {
        for (const auto& tc : cases) {
            for (const auto& [reply, expected] :
                 {std::pair{kSample, kSampleData}, std::pair{kColonReply, kColonReplyData}}) {
                adc::FrameCollector c;
                for (const auto& chunk : tc.before) {
                    (c.*feed)(chunk);
                    EXPECT_LE(c.rxLen(), adc::FrameCollector::kBufferSize - 1);
                }
                EXPECT_EQ((c.*feed)(reply), expected) << feedName << ": " << tc.name;
                EXPECT_EQ(c.rxLen(), 0u);
                // And the reply after it too.
                EXPECT_EQ((c.*feed)(kSample), kSampleData) << feedName << ": " << tc.name;
            }
        }
    }
}

TEST(FrameCollector, ASplitReplyIsReassembledUnlessItsSecondPartBeginsWithColon) {
    for (const auto& [feedName, feed] : kFeeds) {
        for (const auto& [reply, expected] :
             {std::pair{kSample, kSampleData}, std::pair{kColonReply, kColonReplyData}}) {
            for (std::size_t at = 1; at < reply.size(); ++at) {
                adc::FrameCollector c;
                (c.*feed)(Bytes{0x3A, 0x01}); // whatever was left open before
                EXPECT_FALSE((c.*feed)(Bytes(reply.begin(), reply.begin() + at)));
                const auto got = (c.*feed)(Bytes(reply.begin() + at, reply.end()));
                if (reply[at] == adc::kStartMark) {
                    // Looks like a new frame, and is too short to be one: lost, not misread.
                    EXPECT_FALSE(got) << feedName << " split at " << at;
                    EXPECT_EQ((c.*feed)(reply), expected) << feedName << " split at " << at;
                } else {
                    EXPECT_EQ(got, expected) << feedName << " split at " << at;
                }
            }
        }
    }
}

TEST(FrameCollector, NoiseRunningStraightIntoTheReplyInOneChunk) {
    const CollectorCase cases[] = {
        {"\"x:\" then the reply", {cat({{0x41, 0x3A}, kSample})}, {kSampleData}},
        {"\"x:\" then a reply with ':' data",
         {cat({{0x41, 0x3A}, kColonReply})},
         {kColonReplyData}},
        {"\"x:y\" then the reply", {cat({{0x41, 0x3A, 0x42}, kSample})}, {kSampleData}},
        {"\":::\" then the reply", {cat({Bytes(3, 0x3A), kSample})}, {kSampleData}},
        {"\"x\" then ':' and eight bytes, then the reply",
         {cat({{0x41, 0x3A, 1, 2, 3, 4, 5, 6, 7, 8}, kSample})},
         {kSampleData}},
        {"an open frame continued by \"x:\" and the reply",
         {{0x3A, 0x07}, cat({{0x41, 0x3A}, kSample})},
         {kSampleData}},
    };
    for (const auto& [feedName, feed] : kFeeds) {
        for (const auto& tc : cases) {
            adc::FrameCollector c;
            std::vector<adc::FrameData> frames;
            for (const auto& chunk : tc.chunks) {
                if (auto f = (c.*feed)(chunk)) {
                    frames.push_back(*f);
                }
            }
            EXPECT_EQ(frames, tc.expected) << feedName << ": " << tc.name;
        }
    }
}

TEST(FrameCollector, SearchLooksPastCutFramesAndFindsTheReplyAfterALoneColon) {
    const Bytes chunk = cat({{0x3A, 0x2A}, kSample});
    adc::FrameCollector panel;
    EXPECT_FALSE(panel.feed(chunk)); // bytes after the end mark are ignored
    adc::FrameCollector tool;
    EXPECT_EQ(tool.search(chunk), kSampleData);
    // Several cut frames, then the reply, then a second one that is not looked at.
    const Bytes busy = cat({{0x3A, 0x01, 0x2A, 0x2A, 0x3A, 0x2A}, kColonReply, kSample});
    EXPECT_EQ(tool.search(busy), kColonReplyData);
    EXPECT_EQ(tool.rxLen(), 0u);
    // A read that joined a lone ':' of noise and the reply: the panel's chunk
    // rule reads nine data bytes from the first, a search finds the reply.
    const Bytes joined = cat({{0x3A}, kSample});
    EXPECT_EQ(panel.feed(joined), (adc::FrameData{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01}));
    EXPECT_EQ(tool.search(joined), kSampleData);
    // A data byte 0x2A drops the reply and nothing later in it makes a frame.
    EXPECT_FALSE(
        tool.search(Bytes{0x3A, 0x2A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}));
}

TEST(FrameCollector, RxLenIsZeroAfterEveryFrameThatEnded) {
    adc::FrameCollector c;
    c.feed(Bytes(kSample.begin(), kSample.begin() + 5));
    EXPECT_EQ(c.rxLen(), 4u);
    EXPECT_TRUE(c.collecting());
    c.feed(Bytes(kSample.begin() + 5, kSample.end()));
    EXPECT_EQ(c.rxLen(), 0u);
    EXPECT_FALSE(c.collecting());

    c.feed(Bytes{0x3A, 0x01, 0x2A});
    EXPECT_EQ(c.rxLen(), 0u);
    EXPECT_FALSE(c.collecting());
}

TEST(FrameCollector, ResetForgetsAPartialFrame) {
    adc::FrameCollector c;
    c.feed(Bytes(kSample.begin(), kSample.begin() + 6));
    c.reset();
    EXPECT_EQ(c.rxLen(), 0u);
    // The tail of the old reply alone is not a frame.
    EXPECT_FALSE(c.feed(Bytes(kSample.begin() + 6, kSample.end())));
    EXPECT_EQ(c.feed(kSample), kSampleData);
}

TEST(FrameCollector, LongRandomChunksStayInsideTheBufferAndFramesStillArrive) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    adc::FrameCollector c;
    for (int round = 0; round < 200; ++round) {
        Bytes noise(2048);
        for (auto& b : noise) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        c.feed(noise);
        EXPECT_LE(c.rxLen(), adc::FrameCollector::kBufferSize - 1);
        // Whatever the noise left behind, the reply in its own chunk is read right.
        EXPECT_EQ(c.feed(kSample), kSampleData) << round;
    }
}

struct DecodeCase {
    adc::FrameData data;
    int temperatureHundredths;
    int altitudeRaw;
    int compensation;
    int mode;
    int tilt;
};

TEST(StatusDecoder, Fields) {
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
    EXPECT_NEAR(s.temperature(), 200.01 - 200.54, 1e-9);
    EXPECT_DOUBLE_EQ(adc::decodeStatus({0x4E, 0x20, 0, 0, 0, 0, 0, 0}).temperature(), 200.0);
}

TEST(StatusEncoder, EncodesTheSampleFrame) {
    const auto s = adc::decodeStatus(kSampleData);
    const auto bytes = adc::encodeStatusFrame(s);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kSample);
}

} // namespace
