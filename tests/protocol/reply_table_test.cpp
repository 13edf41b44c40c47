// Every reply the ADC can send, read the same by the panel's path (the
// reader fed the link's chunks, then the display) and by the tools' path
// (the reader fed reads as they come, whole or split by an adapter).
// The rows: the sample reply, a ':' and a '*' at each of the eight data
// positions, and the extreme values of every field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display.hpp"
#include "frame.hpp"
#include "out_of_range.hpp"
#include "reply_reader.hpp"
#include "timed_line.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reading {
    int temperatureHundredths; // after the device's rule for raw values above 20000
    int altitudeHundredths;
    int compensation;
    int mode;
    int tilt;
};

struct Row {
    std::string name;
    Bytes reply;
    Reading want;
    std::string temperatureText; // as the panel shows it
    std::string altitudeText;
    int sliderCompensation;
    int sliderTilt;
    std::vector<std::string_view> outOfRange;
};

const Bytes kSample{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};

std::int16_t be16(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

// The sample with one data byte replaced, and what it must read as.
Row withDataByte(std::size_t position, std::uint8_t value) {
    Row row{"'" + std::string(1, static_cast<char>(value)) + "' at data byte " +
                std::to_string(position + 1),
            kSample,
            {},
            {},
            {},
            0,
            0,
            {}};
    row.reply[1 + position] = value;
    const Bytes& r = row.reply;
    const int t = be16(r[1], r[2]);
    row.want = {t > 20000 ? t - 20054 : t, be16(r[3], r[4]), be16(r[5], r[6]), r[7], r[8] - 90};
    row.temperatureText = adc::formatHundredths(row.want.temperatureHundredths, 2, ".") + "\u2103";
    row.altitudeText = adc::formatHundredths(row.want.altitudeHundredths, 1, ".") + "\u00B0";
    row.sliderCompensation = std::clamp(row.want.compensation, 0, 255);
    row.sliderTilt = std::clamp(row.want.tilt, -80, 80);
    if (row.want.mode > 1) {
        row.outOfRange.push_back("mode");
    }
    if (row.want.compensation > 255) {
        row.outOfRange.push_back("compensation");
    }
    if (row.want.tilt > 80) {
        row.outOfRange.push_back("tilt");
    }
    return row;
}

std::vector<Row> rows() {
    std::vector<Row> all{
        {"the sample reply",
         kSample,
         {2500, 4500, 128, 1, 90},
         "25.00℃",
         "45.00°",
         128,
         80,
         {"tilt"}},
        {"temperature 0x7FFF, altitude 0x7FFF, compensation 256, tilt byte 255",
         {0x3A, 0x7F, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x00, 0xFF, 0x2A},
         {12713, 32767, 256, 0, 165},
         "127.13℃",
         "327.67°",
         255,
         80,
         {"compensation", "tilt"}},
        {"temperature 0x8000, altitude 0x8000, compensation -1, tilt byte 0, mode 2",
         {0x3A, 0x80, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x2A},
         {-32768, -32768, -1, 2, -90},
         "-327.68℃",
         "-327.68°",
         0,
         -80,
         {"mode", "compensation", "tilt"}},
        {"temperature 0x4E21, altitude 0xFFFF, mode 255, tilt byte 170",
         {0x3A, 0x4E, 0x21, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xAA, 0x2A},
         {-53, -1, 0, 255, 80},
         "-00.53℃",
         "-0.01°",
         0,
         80,
         {"mode"}},
        {"tilt -48 (tilt byte '*')",
         {0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x00, 0x2A, 0x2A},
         {2500, 4500, 128, 0, -48},
         "25.00℃",
         "45.00°",
         128,
         -48,
         {}},
        {"compensation 42, altitude 43.94, board 23.46 (all '*')",
         {0x3A, 0x09, 0x2A, 0x11, 0x2A, 0x00, 0x2A, 0x01, 0x5A, 0x2A},
         {2346, 4394, 42, 1, 0},
         "23.46℃",
         "43.94°",
         42,
         0,
         {}},
        {"'*' and ':' in every data position",
         {0x3A, 0x2A, 0x3A, 0x2A, 0x3A, 0x2A, 0x3A, 0x2A, 0x3A, 0x2A},
         {be16(0x2A, 0x3A), be16(0x2A, 0x3A), be16(0x2A, 0x3A), 0x2A, 0x3A - 90},
         "108.10℃",
         "108.10°",
         255,
         -32,
         {"mode", "compensation"}},
    };
    for (std::size_t position = 0; position < adc::kFrameDataBytes; ++position) {
        for (const std::uint8_t mark : {adc::kEndMark, adc::kStartMark}) {
            all.push_back(withDataByte(position, mark));
        }
    }
    return all;
}

void expectReading(const adc::Status& s, const Reading& want) {
    EXPECT_EQ(s.temperatureHundredths(), want.temperatureHundredths);
    EXPECT_EQ(s.altitudeRaw, want.altitudeHundredths);
    EXPECT_EQ(s.compensation, want.compensation);
    EXPECT_EQ(s.mode, want.mode);
    EXPECT_EQ(s.tilt(), want.tilt);
}

// The tools' path: the reads one query gets, two of them 16 ms apart as an
// adapter flushes them, more a character time apart as a slow line delivers
// them, then the line falls quiet.
std::optional<adc::Reading> toolsRead(const std::vector<Bytes>& reads) {
    adc::ReplyReader reader; // an adapter at 16 ms
    adc::test::Timeline line;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const long gap = reads.size() == 2 ? 16000 : 1042;
        line.push_back({std::chrono::microseconds(1000 + gap * static_cast<long>(i)), reads[i]});
    }
    return adc::test::firstVerdict(reader, line).reading;
}

TEST(EveryReply, ReadsTheSameThroughThePanelAndTheTools) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.reply.size(), adc::kFrameBytes);

        // The panel: the reply alone in its chunk after the query, though a
        // previous chunk left a partial frame open.
        adc::ReplyReader rx(adc::LinkFacts{adc::LinkKind::PseudoTerminal, {}});
        const auto t = adc::test::instant(std::chrono::milliseconds(1));
        rx.feed(Bytes{0x3A, 0x01, 0x02}, t);
        rx.settle(t + std::chrono::milliseconds(20));
        rx.begin();
        rx.feed(row.reply, t + std::chrono::milliseconds(30));
        ASSERT_EQ(rx.settle(t + std::chrono::milliseconds(50)), adc::ReplyReader::Verdict::Read);
        EXPECT_EQ(rx.rxLen(), 0u);
        const adc::Status shown = rx.reading()->status;
        expectReading(shown, row.want);
        const auto update = adc::displayFor(shown, true, ".");
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->temperature, row.temperatureText);
        EXPECT_EQ(update->altitude, row.altitudeText);
        EXPECT_EQ(update->compensationPosition, row.sliderCompensation);
        EXPECT_EQ(update->tiltPosition, row.sliderTilt);

        // The tools: in one read, split where an adapter may split it, and
        // byte by byte as a slow line delivers it.
        std::vector<std::vector<Bytes>> deliveries{{row.reply}};
        for (std::size_t cut = 1; cut < row.reply.size(); ++cut) {
            deliveries.push_back({Bytes(row.reply.begin(), row.reply.begin() + cut),
                                  Bytes(row.reply.begin() + cut, row.reply.end())});
        }
        std::vector<Bytes> bytes;
        for (const std::uint8_t b : row.reply) {
            bytes.push_back({b});
        }
        deliveries.push_back(bytes);
        for (const auto& reads : deliveries) {
            SCOPED_TRACE("in " + std::to_string(reads.size()) + " reads, the first of " +
                         std::to_string(reads.front().size()));
            const auto answer = toolsRead(reads);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(Bytes(answer->frame.begin(), answer->frame.end()), row.reply);
            expectReading(answer->status, row.want);
            EXPECT_EQ(adc::outOfRange(answer->status), row.outOfRange);
        }
    }
}

TEST(EveryReply, IsRefusedByTheToolsWhenBytesFollowItOrTheLineNeverFallsQuiet) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // A byte after the end mark in the same read.
        Bytes more = row.reply;
        more.push_back(0x00);
        EXPECT_FALSE(toolsRead({more}).has_value());
        // The reply, then more bytes before the line fell quiet.
        adc::ReplyReader reader;
        reader.begin();
        const auto t = adc::test::instant(std::chrono::milliseconds(1));
        reader.feed(row.reply, t);
        EXPECT_EQ(reader.quietAt(), t + reader.quiet());
        reader.feed(row.reply, t + std::chrono::milliseconds(5));
        reader.feed(Bytes{0x41}, t + std::chrono::milliseconds(10));
        EXPECT_EQ(reader.settle(t + std::chrono::milliseconds(15)),
                  adc::ReplyReader::Verdict::Waiting);
        EXPECT_EQ(reader.settle(t + std::chrono::milliseconds(40)),
                  adc::ReplyReader::Verdict::Nothing);
        EXPECT_NE(reader.why().find("kept coming"), std::string::npos) << reader.why();
    }
}

TEST(OutOfRange, NamesTheFieldsAndSaysWhy) {
    const auto s = adc::decodeStatus({0x09, 0xC4, 0x11, 0x94, 0x01, 0x00, 0x02, 0xB4});
    EXPECT_EQ(adc::outOfRangeNote(s), "mode 2 is neither 0 nor 1, compensation 256 is outside 0 "
                                      "to 255 and tilt 90 is outside -80 to 80, which the ADC "
                                      "cannot be set to");
    EXPECT_EQ(adc::outOfRangeNote(adc::decodeStatus({0, 0, 0, 0, 0, 0, 1, 170})), "");
}

} // namespace
