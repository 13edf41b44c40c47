#include <gtest/gtest.h>

#include <set>

#include "simulator.hpp"

namespace {

TEST(Noise, NeverHoldsAStartMarkButCoversEveryOtherByte) {
    std::minstd_rand rng(7);
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const auto burst = adc::sim::noiseBurst(rng);
        ASSERT_FALSE(burst.empty());
        ASSERT_LE(burst.size(), 4u);
        seen.insert(burst.begin(), burst.end());
    }
    EXPECT_EQ(seen.count(0x3A), 0u);
    EXPECT_EQ(seen.size(), 255u);
}

} // namespace
