#include "status_reader.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using adc::indi::ByteSource;
using adc::indi::Chunk;

using Bytes = std::vector<std::uint8_t>;

// 25.00 °C, 45.00°, compensation 128, mode 1, tilt +80.
const Bytes kFrame{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0xB4, 0x2A};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Plays back a script of reads; once it runs out the line stays silent.
class ScriptedSource : public ByteSource {
public:
    struct Step {
        Chunk::Kind kind = Chunk::Kind::Data;
        Bytes bytes;
        std::string error;
    };
    explicit ScriptedSource(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

    Chunk read(std::span<std::uint8_t> buffer) override {
        ++reads;
        if (steps_.empty()) {
            return {Chunk::Kind::Timeout, 0, {}};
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

    int reads = 0;

private:
    std::deque<Step> steps_;
};

using Step = ScriptedSource::Step;

Step data(Bytes bytes) {
    return {Chunk::Kind::Data, std::move(bytes), {}};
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
    const Bytes earlyEnd{0x3A, 0x09, 0x2A}; // a data byte equal to the end mark
    const std::vector<FoundCase> cases{
        {"one chunk", {data(kFrame)}},
        {"split by the adapter",
         {data(Bytes(kFrame.begin(), kFrame.begin() + 4)),
          data(Bytes(kFrame.begin() + 4, kFrame.end()))}},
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
        adc::FrameCollector collector;
        const auto reading = adc::indi::readStatus(source, collector);
        ASSERT_TRUE(reading.status.has_value()) << reading.error;
        EXPECT_EQ(reading.status->altitudeRaw, 4500);
        EXPECT_EQ(reading.status->temperatureHundredths(), 2500);
        EXPECT_EQ(reading.status->compensation, 128);
        EXPECT_EQ(reading.status->mode, 1);
        EXPECT_EQ(reading.status->tilt(), 90);
    }
}

TEST(ReadStatus, StopsAtTheFirstFrameAndLeavesTheRestUnread) {
    ScriptedSource source({data(kFrame), closed()});
    adc::FrameCollector collector;
    EXPECT_TRUE(adc::indi::readStatus(source, collector).status.has_value());
    EXPECT_EQ(source.reads, 1);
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
        adc::FrameCollector collector;
        const auto reading = adc::indi::readStatus(source, collector);
        EXPECT_FALSE(reading.status.has_value());
        EXPECT_EQ(reading.lineLost, c.lineLost);
        EXPECT_NE(reading.error.find(c.errorHas), std::string::npos) << reading.error;
    }
}

} // namespace
