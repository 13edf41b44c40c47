#include "status_reader.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using adc::indi::ByteSource;
using adc::indi::Chunk;
using adc::indi::StatusReading;

using Bytes = std::vector<std::uint8_t>;

// 25.00 °C, 45.00°, compensation 128, mode 1, tilt +12.
const Bytes kFrame{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x66, 0x2A};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Plays back a script of reads; once it runs out the line stays silent. A
// Quiet step is a pause: long enough for readWithin, too short for read's
// deadline.
class ScriptedSource : public ByteSource {
public:
    struct Step {
        Chunk::Kind kind = Chunk::Kind::Data;
        Bytes bytes;
        std::string error;
    };
    explicit ScriptedSource(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

    Chunk read(std::span<std::uint8_t> buffer) override {
        while (!steps_.empty() && steps_.front().kind == Chunk::Kind::Quiet) {
            steps_.pop_front();
        }
        return next(buffer, Chunk::Kind::Timeout);
    }

    Chunk readWithin(std::span<std::uint8_t> buffer, std::chrono::microseconds) override {
        return next(buffer, Chunk::Kind::Quiet);
    }

    int reads = 0;
    std::deque<Step> steps_;

private:
    Chunk next(std::span<std::uint8_t> buffer, Chunk::Kind whenEmpty) {
        ++reads;
        if (steps_.empty()) {
            return {whenEmpty, 0, {}};
        }
        Step step = steps_.front();
        steps_.pop_front();
        const std::size_t n = std::min(step.bytes.size(), buffer.size());
        std::copy_n(step.bytes.begin(), n, buffer.begin());
        if (n < step.bytes.size()) { // the rest waits for the next read
            steps_.push_front(
                {Chunk::Kind::Data, Bytes(step.bytes.begin() + n, step.bytes.end()), {}});
        }
        return {step.kind, n, step.error};
    }
};

using Step = ScriptedSource::Step;

Step data(Bytes bytes) {
    return {Chunk::Kind::Data, std::move(bytes), {}};
}
Step quiet() {
    return {Chunk::Kind::Quiet, {}, {}};
}
Step timeout() {
    return {Chunk::Kind::Timeout, {}, {}};
}
Step closed() {
    return {Chunk::Kind::Closed, {}, {}};
}
Step failure(std::string error) {
    return {Chunk::Kind::Error, {}, std::move(error)};
}

struct FoundCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(ReadStatus, FindsTheFrameHoweverTheLineDeliversIt) {
    const std::vector<FoundCase> cases{
        {"one chunk", {data(kFrame)}},
        {"split by the adapter",
         {data(Bytes(kFrame.begin(), kFrame.begin() + 4)),
          data(Bytes(kFrame.begin() + 4, kFrame.end()))}},
        {"byte by byte",
         [] {
             std::vector<Step> steps;
             for (auto b : kFrame) {
                 steps.push_back(data(Bytes{b}));
             }
             return steps;
         }()},
        {"a cut frame, the quiet, then the frame after another query",
         {data(Bytes{0x3A, 0x09, 0x2A}), quiet(), data(kFrame)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.steps);
        adc::ReplyReader check;
        StatusReading reading;
        // As TtyLink::query does: a nothing after the quiet means asking again.
        for (int ask = 0; ask < 2 && !reading.status; ++ask) {
            check.begin();
            reading = adc::indi::readStatus(source, check);
        }
        ASSERT_TRUE(reading.status.has_value()) << reading.error;
        EXPECT_EQ(reading.status->altitudeRaw, 4500);
        EXPECT_EQ(reading.status->temperatureHundredths(), 2500);
        EXPECT_EQ(reading.status->compensation, 128);
        EXPECT_EQ(reading.status->mode, 1);
        EXPECT_EQ(reading.status->tilt(), 12);
    }
}

// Bytes touching the frame, before it or in its reads, allow more than one
// reading of it: none is taken, and the line being quiet, the driver asks again.
TEST(ReadStatus, TakesNoFrameThatBytesTouch) {
    const Bytes earlyEnd{0x3A, 0x09, 0x2A}; // a data byte equal to the end mark
    const std::vector<FoundCase> cases{
        {"noise first, then byte by byte",
         [] {
             std::vector<Step> steps{data(Bytes{0x00, 0x7F, 0x23})};
             for (auto b : kFrame) {
                 steps.push_back(data(Bytes{b}));
             }
             return steps;
         }()},
        {"a cut frame before it", {data(earlyEnd), data(kFrame)}},
        {"a cut frame before it in the same read", {data(join({earlyEnd, kFrame}))}},
        {"a lone ':' before it", {data(Bytes{0x3A}), data(kFrame)}},
        {"a lone ':' before it in the same read", {data(join({Bytes{0x3A}, kFrame}))}},
        {"noise ending in ':' and a cut frame before it",
         {data(Bytes{0x2A, 0x3A}), data(Bytes{0x3A, 0x09, 0xC4}), data(kFrame)}},
        {"more noise than one read holds", {data(join({Bytes(200, 0x55), kFrame}))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.steps);
        adc::ReplyReader check;
        check.begin();
        const auto reading = adc::indi::readStatus(source, check);
        EXPECT_FALSE(reading.status.has_value());
        EXPECT_TRUE(reading.askAgain);
        EXPECT_FALSE(reading.lineLost);
        EXPECT_NE(reading.error.find("no status answer"), std::string::npos) << reading.error;
    }
}

// The silence after a frame decides; what comes after it belongs to the next query.
TEST(ReadStatus, TakesAFrameOnceTheLineFallsSilentAfterIt) {
    ScriptedSource source({data(kFrame), quiet(), data(Bytes{0x41, 0x42}), closed()});
    adc::ReplyReader check;
    check.begin();
    EXPECT_TRUE(adc::indi::readStatus(source, check).status.has_value());
    EXPECT_EQ(source.steps_.size(), 2u);
}

Bytes frameWith(std::uint16_t temperature, std::uint16_t altitude, std::uint16_t compensation,
                std::uint8_t mode, std::uint8_t tiltByte) {
    auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    return {0x3A,
            hi(temperature),
            lo(temperature),
            hi(altitude),
            lo(altitude),
            hi(compensation),
            lo(compensation),
            mode,
            tiltByte,
            0x2A};
}

struct RefusedCase {
    const char* name;
    std::vector<Step> steps;
    bool askAgain; // the line fell quiet after the refusal
    std::string errorHas;
};

// A device that streams bytes is not an ADC, however often its bytes take
// the shape of a frame.
TEST(ReadStatus, RefusesStreams) {
    const Bytes noise{0x13, 0x3A, 0xFF, 0x00};
    const std::vector<RefusedCase> cases{
        {"bytes right after the end mark",
         {data(join({kFrame, Bytes{0x00}}))},
         true,
         "kept coming"},
        {"bytes in the next read", {data(kFrame), data(Bytes{0x41})}, true, "kept coming"},
        {"a frame, then a stream until the deadline",
         {data(kFrame), data(noise), data(noise), data(kFrame), data(noise), timeout()},
         false,
         "time was up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.steps);
        adc::ReplyReader check;
        check.begin();
        const auto reading = adc::indi::readStatus(source, check);
        EXPECT_FALSE(reading.status.has_value());
        EXPECT_FALSE(reading.lineLost);
        EXPECT_EQ(reading.askAgain, c.askAgain);
        EXPECT_NE(reading.error.find("no status answer"), std::string::npos) << reading.error;
        EXPECT_NE(reading.error.find(c.errorHas), std::string::npos) << reading.error;
    }
}

// Whatever a reply says is the reading: values outside what the ADC can be
// set to, and data bytes equal to the marks, included.
TEST(ReadStatus, TakesEveryReadingAReplyCanHold) {
    const std::vector<Bytes> frames{
        frameWith(0xEA84, 0xDCD8, 0, 0, 10),      // -55.00 °C, -90.00°, tilt -80
        frameWith(12500, 9000, 255, 1, 170),      // 125.00 °C, 90.00°, tilt 80
        frameWith(20001, 0, 0, 0, 90),            // raw 20001 stands for -0.53 °C
        frameWith(2500, 4500, 128, 2, 180),       // mode 2, tilt 90
        frameWith(0x7FFF, 0x8000, 256, 0, 255),   // compensation 256, tilt 165
        frameWith(2500, 4500, 0xFFFF, 0, 0),      // compensation -1, tilt -90
        frameWith(0x092A, 0x112A, 42, 1, 42),     // '*' in four data bytes
        frameWith(0x3A3A, 0x3A3A, 0x3A3A, 58, 58) // ':' in every data byte
    };
    for (const auto& frame : frames) {
        ScriptedSource source({data(frame)});
        adc::ReplyReader check;
        check.begin();
        const auto reading = adc::indi::readStatus(source, check);
        ASSERT_TRUE(reading.status.has_value()) << reading.error;
        adc::FrameData d{};
        std::copy_n(frame.begin() + 1, d.size(), d.begin());
        const auto want = adc::decodeStatus(d);
        EXPECT_EQ(reading.status->temperatureRaw, want.temperatureRaw);
        EXPECT_EQ(reading.status->altitudeRaw, want.altitudeRaw);
        EXPECT_EQ(reading.status->compensation, want.compensation);
        EXPECT_EQ(reading.status->mode, want.mode);
        EXPECT_EQ(reading.status->tiltByte, want.tiltByte);
    }
}

struct FailureCase {
    const char* name;
    std::vector<Step> steps;
    bool lineLost;
    std::string errorHas;
};

TEST(ReadStatus, TellsASilentDeviceFromALostLine) {
    const Bytes half(kFrame.begin(), kFrame.begin() + 6);
    const std::vector<FailureCase> cases{
        {"silence", {}, false, "no status answer"},
        {"half a frame, then silence", {data(half)}, false, "no status answer"},
        {"only noise", {data(Bytes(40, 0x2A))}, false, "no status answer"},
        {"hang-up mid-frame", {data(half), closed()}, true, "closed"},
        {"read error", {failure("Read Error: Input/output error")}, true, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.steps);
        adc::ReplyReader check;
        check.begin();
        const auto reading = adc::indi::readStatus(source, check);
        EXPECT_FALSE(reading.status.has_value());
        EXPECT_EQ(reading.lineLost, c.lineLost);
        EXPECT_NE(reading.error.find(c.errorHas), std::string::npos) << reading.error;
    }
}

} // namespace
