// Line noise for the simulated ADC: bursts of every byte value, ':' and '*'
// included, as a real line picks up.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace adc::sim {

// One stream of noise, remembered across bursts. It never holds a status
// frame: no ':' is followed by eight or nine bytes other than '*' and then
// '*'. Such a run would be a frame that no reader could tell from a reply, so
// keeping it out is what lets a test say that every value shown is true.
class LineNoise {
public:
    explicit LineNoise(std::uint32_t seed) : rng_(seed) {}

    // 1 to 12 bytes; ':' and '*' come often, so that partial frames of every
    // length and early end marks are common.
    std::vector<std::uint8_t> burst();

private:
    std::uint8_t nextByte();
    bool endMarkWouldCloseAFrame() const;

    std::minstd_rand rng_;
    // The last bytes sent, newest at the back; 10 is as far back as a frame reaches.
    std::array<std::uint8_t, 10> recent_{};
    std::size_t recentCount_ = 0;
};

} // namespace adc::sim
