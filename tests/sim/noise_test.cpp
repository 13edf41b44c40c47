#include <algorithm>
#include <gtest/gtest.h>

#include <set>

#include "frame.hpp"
#include "line_noise.hpp"
#include "reply_reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ':' followed by eight or nine bytes other than '*', then '*'; or ':' and
// '*' ten bytes apart, a whole reply whatever stands between.
bool holdsAFrame(const Bytes& line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] != adc::kStartMark) {
            continue;
        }
        if (at + adc::kFrameBytes <= line.size() &&
            line[at + adc::kFrameBytes - 1] == adc::kEndMark) {
            return true;
        }
        for (std::size_t i = at + 1; i < line.size() && i <= at + 10; ++i) {
            if (line[i] == adc::kEndMark) {
                if (i - at - 1 >= adc::kFrameDataBytes) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

TEST(LineNoise, CoversEveryByteValueAndNeverHoldsAFrame) {
    for (const std::uint32_t seed : {1u, 7u, 12345u}) {
        adc::sim::LineNoise noise(seed);
        Bytes line;
        std::vector<Bytes> bursts;
        for (int i = 0; i < 20000; ++i) {
            bursts.push_back(noise.burst());
            ASSERT_FALSE(bursts.back().empty());
            ASSERT_LE(bursts.back().size(), 12u);
            line.insert(line.end(), bursts.back().begin(), bursts.back().end());
        }
        EXPECT_EQ(std::set<std::uint8_t>(line.begin(), line.end()).size(), 256u);
        EXPECT_FALSE(holdsAFrame(line)) << seed;

        // Cut frames of every length are there to be passed over.
        std::set<std::size_t> cutLengths;
        for (std::size_t at = 0; at + 1 < line.size(); ++at) {
            if (line[at] == adc::kStartMark) {
                const auto end = std::find(line.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                           line.end(), adc::kEndMark);
                cutLengths.insert(static_cast<std::size_t>(end - line.begin()) - at - 1);
            }
        }
        for (std::size_t n = 0; n < adc::kFrameDataBytes; ++n) {
            EXPECT_TRUE(cutLengths.count(n)) << n;
        }

        // Whichever way a reader gets it, burst by burst after the quiet or
        // all at once, no reading comes out.
        adc::ReplyReader reader(adc::LinkFacts{adc::LinkKind::PseudoTerminal, {}});
        auto t = adc::ReplyReader::Clock::now();
        for (const auto& burst : bursts) {
            reader.begin();
            reader.feed(burst, t);
            t += std::chrono::milliseconds(10);
            EXPECT_NE(reader.settle(t), adc::ReplyReader::Verdict::Read);
        }
        reader.begin();
        reader.feed(line, t);
        EXPECT_EQ(reader.settle(t + std::chrono::milliseconds(10)),
                  adc::ReplyReader::Verdict::Nothing);
    }
}

} // namespace
