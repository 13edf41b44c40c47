// The reads one query gets, as a tool takes them from the line as they come.
#include "reply_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timed_line.hpp"

namespace {

using adc::test::Bytes;
using adc::test::Timeline;
using std::chrono::milliseconds;
using Verdict = adc::ReplyReader::Verdict;

// 25.00 °C, 45.00°, compensation 128, mode 1, tilt +12.
const Bytes kReply{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x66, 0x2A};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Case {
    const char* name;
    Timeline line;
    bool read;           // the reply is the answer; otherwise there is none
    std::string refusal; // part of the reason when there is none
};

TEST(ToolReads, TakeOnlyAReplyWithNothingTouchingIt) {
    const Bytes nine{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x66, 0x7E, 0x2A};
    const std::vector<Case> cases{
        {"the reply alone", {{milliseconds(1), kReply}}, true, ""},
        {"split by an adapter",
         {{milliseconds(1), Bytes(kReply.begin(), kReply.begin() + 3)},
          {milliseconds(17), Bytes(kReply.begin() + 3, kReply.end())}},
         true,
         ""},
        {"noise before it",
         {{milliseconds(1), join({Bytes{0x00, 0xFF, 0x2A}, kReply})}},
         false,
         "13 bytes came together"},
        {"a ninth data byte", {{milliseconds(1), nine}}, false, "11 bytes came together"},
        {"a byte after it", {{milliseconds(1), join({kReply, Bytes{0x00}})}}, false, "kept coming"},
        {"a read after it within the quiet",
         {{milliseconds(1), kReply}, {milliseconds(5), Bytes{0x41}}},
         false,
         "kept coming"},
        {"a lone start mark before it",
         {{milliseconds(1), Bytes{0x3A}}, {milliseconds(2), kReply}},
         false,
         "11 bytes came together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adc::ReplyReader reader; // not known: an adapter at 16 ms
        const auto got = adc::test::firstVerdict(reader, c.line);
        if (!c.read) {
            EXPECT_EQ(got.verdict, Verdict::Nothing);
            EXPECT_NE(reader.why().find(c.refusal), std::string::npos) << reader.why();
            continue;
        }
        ASSERT_EQ(got.verdict, Verdict::Read) << reader.why();
        EXPECT_EQ(Bytes(got.reading->frame.begin(), got.reading->frame.end()), kReply);
        EXPECT_EQ(got.reading->status.temperatureHundredths(), 2500);
        EXPECT_EQ(got.reading->status.tilt(), 12);
    }
}

TEST(ToolReads, ANewQueryForgetsWhatCameBefore) {
    adc::ReplyReader reader;
    const auto got = adc::test::firstVerdict(reader, {{milliseconds(1), join({kReply, {0x00}})}});
    EXPECT_EQ(got.verdict, Verdict::Nothing);
    EXPECT_FALSE(reader.why().empty());
    reader.begin();
    EXPECT_TRUE(reader.why().empty());
    EXPECT_FALSE(reader.quietAt().has_value());
    const auto t = adc::test::instant(milliseconds(100));
    reader.feed(kReply, t);
    ASSERT_TRUE(reader.quietAt().has_value());
    EXPECT_EQ(reader.settle(*reader.quietAt()), Verdict::Read);
    EXPECT_FALSE(reader.quietAt().has_value());
}

} // namespace
