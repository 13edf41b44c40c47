#include "answer_check.hpp"

#include <gtest/gtest.h>
#include <initializer_list>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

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
    std::vector<Bytes> chunks; // then the line falls quiet
    Bytes frame;               // the answer's bytes; empty: no answer
    std::string refusal;       // part of the reason when there is none
};

TEST(AnswerCheck, TakesOnlyAFrameThatEndsTheBytes) {
    const Bytes nine{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x66, 0x7E, 0x2A};
    const std::vector<Case> cases{
        {"the reply alone", {kReply}, kReply, ""},
        {"split by an adapter",
         {Bytes(kReply.begin(), kReply.begin() + 3), Bytes(kReply.begin() + 3, kReply.end())},
         kReply,
         ""},
        {"noise before it", {join({Bytes{0x00, 0xFF, 0x2A}, kReply})}, kReply, ""},
        {"a ninth data byte, kept", {nine}, nine, ""},
        {"a byte after it", {join({kReply, Bytes{0x00}})}, {}, "kept coming"},
        {"a chunk after it", {kReply, Bytes{0x41}}, {}, "kept coming"},
        // Whatever the collector makes of a lone start mark before the reply,
        // a frame it reads shifted does not match the bytes as they came.
        {"a lone start mark before it", {Bytes{0x3A}, kReply}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adc::AnswerCheck check;
        for (const auto& chunk : c.chunks) {
            check.feed(chunk);
        }
        const auto answer = check.takeAnswer();
        if (c.frame.empty()) {
            if (answer) {
                // Never a shifted or wrong reading.
                EXPECT_EQ(answer->frame, kReply);
                EXPECT_EQ(answer->status.altitudeRaw, 4500);
            }
            EXPECT_NE(check.refusal().find(c.refusal), std::string::npos) << check.refusal();
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << check.refusal();
        EXPECT_EQ(answer->frame, c.frame);
        EXPECT_EQ(answer->status.temperatureHundredths(), 2500);
        EXPECT_EQ(answer->status.tilt(), 12);
    }
}

TEST(AnswerCheck, ANewQueryForgetsWhatCameBefore) {
    adc::AnswerCheck check;
    check.feed(join({kReply, Bytes{0x00}}));
    EXPECT_TRUE(check.refusedAny());
    check.reset();
    EXPECT_FALSE(check.refusedAny());
    check.feed(kReply);
    EXPECT_TRUE(check.awaitingQuiet());
    EXPECT_TRUE(check.takeAnswer().has_value());
    EXPECT_FALSE(check.awaitingQuiet());
}

} // namespace
