#include "reply_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timed_line.hpp"

namespace {

using adc::LinkFacts;
using adc::LinkKind;
using adc::ReplyReader;
using adc::test::Arrival;
using adc::test::Bytes;
using adc::test::Timeline;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Verdict = ReplyReader::Verdict;

const LinkFacts kPty{LinkKind::PseudoTerminal, microseconds{0}};
const LinkFacts kFtdi{LinkKind::UsbAdapter, microseconds{16000}};
const LinkFacts kUart{LinkKind::Uart, microseconds{0}};
const LinkFacts kNetwork{LinkKind::Network, microseconds{0}};

// 23.62 °C, 45.00°, compensation 128, mode 1, tilt 80: data byte 2 is ':'.
const Bytes kReply{0x3A, 0x09, 0x3A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xAA, 0x2A};
// The same with tilt -48: the tilt byte is '*'.
const Bytes kTiltStar{0x3A, 0x09, 0x3A, 0x11, 0x94, 0x00, 0x80, 0x01, 0x2A, 0x2A};
// 25.00 °C, 45.00°, 128, mode 1, tilt byte 180.
const Bytes kSample{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes part(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

microseconds ms(double v) {
    return microseconds(static_cast<long>(v * 1000));
}

struct Case {
    std::string name;
    LinkFacts link;
    Timeline line;
    Bytes want; // the reply read; empty: nothing
};

std::vector<Case> cases() {
    std::vector<Case> all{
        {"a reply alone", kPty, {{ms(1), kReply}}, kReply},
        {"a reply split by an FTDI adapter's latency timer",
         kFtdi,
         {{ms(2), part(kReply, 0, 2)}, {ms(18), part(kReply, 2, 10)}},
         kReply},
        {"a reply split in three over a network",
         kNetwork,
         {{ms(5), part(kReply, 0, 1)}, {ms(40), part(kReply, 1, 9)}, {ms(60), part(kReply, 9, 10)}},
         kReply},
        {"tilt -48: a data byte '*' right before the end mark",
         kUart,
         {{ms(1), kTiltStar}},
         kTiltStar},
        {"a stray byte before the query is no part of the answer",
         kPty,
         {{ms(3), kTiltStar}},
         kTiltStar},
        // The cases. A split whose second part, with two noise bytes,
        // is ten bytes from ':' to '*'.
        {"split 3A 09, then 5 ms later the rest and 41 2A (FTDI)",
         kFtdi,
         {{ms(1), part(kReply, 0, 2)}, {ms(6), cat({part(kReply, 2, 10), {0x41, 0x2A}})}},
         {}},
        {"split 3A 09, then 30 ms later the rest and 41 2A (FTDI)",
         kFtdi,
         {{ms(1), part(kReply, 0, 2)}, {ms(31), cat({part(kReply, 2, 10), {0x41, 0x2A}})}},
         {}},
        {"split 3A 09, then 30 ms later the rest and 41 2A (pty)",
         kPty,
         {{ms(1), part(kReply, 0, 2)}, {ms(31), cat({part(kReply, 2, 10), {0x41, 0x2A}})}},
         {}},
        {"split 3A 09, then 30 ms later the rest and 41 2A (network)",
         kNetwork,
         {{ms(1), part(kReply, 0, 2)}, {ms(31), cat({part(kReply, 2, 10), {0x41, 0x2A}})}},
         {}},
        {"split 3A 09, then 16 ms later the rest and 00 2A (UART)",
         kUart,
         {{ms(1), part(kReply, 0, 2)}, {ms(17), cat({part(kReply, 2, 10), {0x00, 0x2A}})}},
         {}},
        {"a stray ':' right before a reply with tilt -48, one read",
         kPty,
         {{ms(1), cat({{0x3A}, kTiltStar})}},
         {}},
        {"a stray ':' right before a reply with tilt -48, two reads",
         kFtdi,
         {{ms(1), {0x3A}}, {ms(3), kTiltStar}},
         {}},
        {"a stray ':' right before any reply, one read",
         kPty,
         {{ms(1), cat({{0x3A}, kSample})}},
         {}},
        // After the quiet, a ':' alone can begin no frame that ends inside
        // the reply unless its tilt byte is '*'.
        {"a stray ':' in a read of its own, then the reply (pty)",
         kPty,
         {{ms(1), {0x3A}}, {ms(20), kSample}},
         kSample},
        {"a stray ':' in a read of its own, then the reply (FTDI)",
         kFtdi,
         {{ms(1), {0x3A}}, {ms(40), kSample}},
         kSample},
        {"a stray ':' in a read of its own, then a reply with tilt -48",
         kPty,
         {{ms(1), {0x3A}}, {ms(20), kTiltStar}},
         {}},
        {"a stray ':' a second before a reply with tilt -48",
         kPty,
         {{ms(1), {0x3A}}, {ms(1001), kTiltStar}},
         {}},
        {"a partial frame, and 3 s later the bytes that would end it",
         kPty,
         {{ms(1), {0x3A, 0x01, 0x02, 0x03, 0x04, 0x05}}, {ms(3001), {0x06, 0x07, 0x08, 0x2A}}},
         {}},
        {"a partial frame, and 3 s later a reply it cannot end",
         kPty,
         {{ms(1), {0x3A, 0x01, 0x02, 0x03, 0x04, 0x05}}, {ms(3001), kSample}},
         kSample},
        {"a partial frame, and 3 s later a reply it could end",
         kPty,
         {{ms(1), {0x3A, 0x01, 0x02, 0x03, 0x04, 0x05}},
          {ms(3001), {0x3A, 0x09, 0xC4, 0x2A, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A}}},
         {}},
        // Nine data bytes: a stray byte anywhere inside a reply gives this
        // shape, so none is read, whichever byte came extra.
        {"nine data bytes, the extra one first (':')", kPty, {{ms(1), cat({{0x3A}, kSample})}}, {}},
        {"nine data bytes, the extra one last",
         kPty,
         {{ms(1), {0x3A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x2A}}},
         {}},
        {"a byte after the reply within the quiet", kPty, {{ms(1), kSample}, {ms(3), {0x00}}}, {}},
        {"a byte after the reply once the line was quiet",
         kPty,
         {{ms(1), kSample}, {ms(50), {0x00}}},
         kSample},
        {"two replies joined", kPty, {{ms(1), cat({kSample, kSample})}}, {}},
        {"a reply's bytes one by one, each within the quiet but slower than any reply",
         kFtdi,
         [] {
             Timeline t;
             for (std::size_t i = 0; i < kSample.size(); ++i) {
                 t.push_back({ms(1 + 15.0 * static_cast<double>(i)), {kSample[i]}});
             }
             return t;
         }(),
         {}},
        {"a frame that ends early, then a whole reply after the quiet",
         kPty,
         {{ms(1), {0x3A, 0x01, 0x02, 0x2A}}, {ms(30), kSample}},
         kSample},
        {"noise that ends in '*', then a whole reply after the quiet",
         kFtdi,
         {{ms(1), {0x41, 0x2A}}, {ms(60), kSample}},
         kSample},
        {"noise with no marks, then the reply after the quiet",
         kPty,
         {{ms(1), {0x41, 0x42}}, {ms(30), kSample}},
         kSample},
        {"ten bytes that are no reply", kPty, {{ms(1), Bytes(10, 0x41)}}, {}},
    };
    // Every split of the sample and of the reply with ':' inside, at every
    // point, by an adapter that flushes every 16 ms.
    for (const Bytes& reply : {kSample, kReply, kTiltStar}) {
        for (std::size_t cut = 1; cut < reply.size(); ++cut) {
            all.push_back({"split after byte " + std::to_string(cut),
                           kFtdi,
                           {{ms(4), part(reply, 0, cut)}, {ms(20), part(reply, cut, 10)}},
                           reply});
        }
    }
    return all;
}

TEST(ReplyReader, ReadsAReplyOnlyWhenTheBytesProveIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A tool takes the first verdict and asks again after a nothing; the
        // panel, with no one asking again, reads on, from its link's chunks.
        ReplyReader tool(c.link);
        const auto first = adc::test::firstVerdict(tool, c.line);
        ReplyReader panel(c.link);
        const auto shown =
            adc::test::lineVerdict(panel, adc::test::chunkedByQuiet(c.line, panel.quiet()));
        if (c.want.empty()) {
            EXPECT_NE(first.verdict, Verdict::Read);
            EXPECT_NE(shown.verdict, Verdict::Read);
            continue;
        }
        ASSERT_EQ(shown.verdict, Verdict::Read) << panel.why();
        EXPECT_EQ(Bytes(shown.reading->frame.begin(), shown.reading->frame.end()), c.want);
        if (first.verdict == Verdict::Read) {
            EXPECT_EQ(Bytes(first.reading->frame.begin(), first.reading->frame.end()), c.want);
        } else {
            // Only after bytes that were judged first.
            EXPECT_GT(c.line.size(), 1u);
        }
    }
}

TEST(ReplyReader, DecodesTheReadingAndKeepsTheFrame) {
    ReplyReader reader(kPty);
    const auto got = adc::test::firstVerdict(reader, {{ms(1), kReply}});
    ASSERT_TRUE(got.reading.has_value());
    EXPECT_EQ(got.reading->status.temperatureHundredths(), 2362);
    EXPECT_EQ(got.reading->status.altitudeRaw, 4500);
    EXPECT_EQ(got.reading->status.compensation, 128);
    EXPECT_EQ(got.reading->status.mode, 1);
    EXPECT_EQ(got.reading->status.tilt(), 80);
}

TEST(ReplyReader, WaitsForTheQuietAndNeverJudgesBeforeIt) {
    ReplyReader reader(kFtdi);
    reader.begin();
    const auto t0 = adc::test::instant(ms(1));
    reader.feed(part(kSample, 0, 10), t0);
    ASSERT_TRUE(reader.quietAt().has_value());
    EXPECT_EQ(*reader.quietAt(), t0 + reader.quiet());
    EXPECT_EQ(reader.settle(t0 + reader.quiet() - microseconds{1}), Verdict::Waiting);
    EXPECT_EQ(reader.settle(t0 + reader.quiet()), Verdict::Read);
    // The query is answered: what comes next is no second answer.
    reader.feed(kSample, t0 + milliseconds(100));
    EXPECT_EQ(reader.settle(t0 + milliseconds(200)), Verdict::Nothing);
    EXPECT_FALSE(reader.reading().has_value());
    reader.begin();
    EXPECT_EQ(reader.settle(t0 + milliseconds(300)), Verdict::Waiting);
}

TEST(ReplyReader, SaysWhyNothingWasRead) {
    const struct {
        Timeline line;
        const char* why;
    } rows[] = {
        {{{ms(1), cat({kSample, {0x00}})}}, "kept coming after a reply"},
        {{{ms(1), {0x3A, 0x01}}}, "a frame cut short (2 bytes)"},
        {{{ms(1), Bytes(12, 0x00)}}, "12 bytes came together"},
        {{{ms(1), Bytes(10, 0x00)}}, "10 bytes that are no reply"},
    };
    for (const auto& row : rows) {
        ReplyReader reader(kPty);
        EXPECT_EQ(adc::test::firstVerdict(reader, row.line).verdict, Verdict::Nothing);
        EXPECT_NE(reader.why().find(row.why), std::string::npos) << reader.why();
    }
}

TEST(ReplyReader, AReplyInPiecesTooFarApartIsNamedAsSuch) {
    // Split 12 ms apart on a pty, whose quiet is 4 ms: two bursts, neither
    // a reply, and what the tools report is the last verdict.
    const auto t0 = adc::test::instant(ms(1));
    const Bytes head(kSample.begin(), kSample.begin() + 3);
    const Bytes tail(kSample.begin() + 3, kSample.end());
    const struct {
        Bytes second;
        const char* why;
    } rows[] = {
        {tail, "a reply that came in pieces 12 ms apart, further apart than this link's quiet "
               "of 4 ms allows"},
        // Seven bytes that would not end the frame, or one too many: no reply's pieces.
        {Bytes(7, 0x41), "7 bytes that are no reply"},
        {cat({tail, {0x2A}}), "8 bytes that are no reply"},
    };
    for (const auto& row : rows) {
        ReplyReader reader(kPty);
        reader.begin();
        reader.feed(head, t0);
        EXPECT_EQ(reader.settle(t0 + milliseconds(6)), Verdict::Nothing);
        EXPECT_EQ(reader.why(), "a frame cut short (3 bytes)");
        reader.feed(row.second, t0 + milliseconds(12));
        EXPECT_EQ(reader.settle(t0 + milliseconds(30)), Verdict::Nothing);
        EXPECT_EQ(reader.why(), row.why);
    }
}

TEST(ReplyReader, HoldsNoMoreThanElevenBytesOfABurst) {
    ReplyReader reader(kPty);
    reader.begin();
    reader.feed(Bytes(5000, 0x3A), adc::test::instant(ms(1)));
    EXPECT_EQ(reader.rxLen(), ReplyReader::kBufferSize - 1);
    EXPECT_EQ(reader.received(), 5000u);
    EXPECT_EQ(reader.settle(adc::test::instant(ms(100))), Verdict::Nothing);
    EXPECT_EQ(reader.rxLen(), 0u);
}

// No answer can come before its query, nor, where the line paces its bytes,
// before the query has crossed the wire (twelve characters, 12.5 ms at 9600
// baud): a reply whose first byte came sooner is a late answer or noise.
TEST(ReplyReader, AReplySoonerThanTheLineAllowsIsNoAnswer) {
    using std::chrono::microseconds;
    const adc::LinkFacts uart{adc::LinkKind::Uart, microseconds{0}, true};
    const adc::LinkFacts usb{adc::LinkKind::UsbAdapter, microseconds{16000}, true};
    const adc::LinkFacts emulatedUsb{adc::LinkKind::UsbAdapter, microseconds{16000}, false};
    const adc::LinkFacts pty{adc::LinkKind::PseudoTerminal, microseconds{0}, false};
    const adc::LinkFacts network{adc::LinkKind::Network, microseconds{0}, false};
    const struct {
        const char* name;
        adc::LinkFacts link;
        long firstByteUs; // after the query was written; negative: before it
        bool read;
    } rows[] = {
        {"uart: at the query's own end on the wire", uart, 12504, true},
        {"uart: a microsecond sooner", uart, 12503, false},
        {"uart: at once", uart, 100, false},
        {"usb adapter: sooner than the wire allows", usb, 12000, false},
        {"usb adapter: after its latency", usb, 30000, true},
        {"emulated usb adapter: at once", emulatedUsb, 100, true},
        {"pty: at once", pty, 0, true},
        {"pty: before the query", pty, -1, false},
        {"network: at once", network, 1, true},
        {"network: before the query", network, -500, false},
    };
    const auto written = ReplyReader::Clock::time_point{} + std::chrono::hours(1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReplyReader reader(row.link);
        reader.begin(written);
        const auto first = written + microseconds{row.firstByteUs};
        reader.feed(kReply, first, first + microseconds{10420});
        const auto verdict = reader.settle(first + std::chrono::seconds(1));
        EXPECT_EQ(verdict == ReplyReader::Verdict::Read, row.read) << reader.why();
    }
}

// Before a query the line has been quiet for its quiet, after the last byte
// it brought and after our own last command left the wire.
TEST(ReplyReader, AQueryWaitsForAQuietLine) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const auto t = ReplyReader::Clock::time_point{} + std::chrono::hours(1);
    const adc::LinkFacts uart{adc::LinkKind::Uart, microseconds{0}, true};
    const adc::LinkFacts pty{adc::LinkKind::PseudoTerminal, microseconds{0}, false};
    const adc::LinkFacts network{adc::LinkKind::Network, microseconds{0}, false};
    const struct {
        const char* name;
        adc::LinkFacts link;
        std::optional<ReplyReader::Clock::time_point> lastByte, lastWrite;
        ReplyReader::Clock::time_point at;
    } rows[] = {
        {"nothing yet: at once", pty, std::nullopt, std::nullopt,
         ReplyReader::Clock::time_point::min()},
        {"pty: 4 ms after the last byte", pty, t, std::nullopt, t + milliseconds(4)},
        {"pty: 4 ms after a setting was written", pty, std::nullopt, t, t + milliseconds(4)},
        {"uart: the setting's 12.5 ms on the wire, then 8 ms", uart, std::nullopt, t,
         t + microseconds{12504} + milliseconds(8)},
        {"uart: the later of the two", uart, t + milliseconds(30), t, t + milliseconds(38)},
        {"network: 51 ms after the last byte", network, t, t - milliseconds(5),
         t + milliseconds(51)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(adc::queryMayGoAt(row.link, row.lastByte, row.lastWrite), row.at);
    }
}

} // namespace
