/*
 * Queries a simulated device at made-up times, so hours pass without waiting: moving readings must
 * stay in range, while fixed ones must hold as commands change the settings and a restore resets
 * them.
 */
#include <gtest/gtest.h>

#include "simulated_device.hpp"

namespace {

using adc::sim::Clock;
using adc::sim::SimulatedDevice;
using namespace std::chrono_literals;

TEST(SimulatedDevice, MovingReadingsStayPlausibleThroughANight) {
    const auto start = Clock::now();
    SimulatedDevice device(false, start);
    bool altitudeMoved = false;
    for (auto t = 0s; t <= 12h; t += 7min) {
        const auto s = device.status(start + t);
        EXPECT_GE(s.temperatureHundredths(), 2200);
        EXPECT_LE(s.temperatureHundredths(), 2800);
        EXPECT_GE(s.altitudeRaw, 0);
        EXPECT_LE(s.altitudeRaw, 9000);
        // The range checks alone would pass on an altitude stuck at 4500, so at least one sample
        // must differ from it.
        altitudeMoved = altitudeMoved || s.altitudeRaw != 4500;
    }
    EXPECT_TRUE(altitudeMoved);
}

TEST(SimulatedDevice, SettingsAndDefaults) {
    using Kind = adc::DeviceCommand::Kind;
    const auto start = Clock::now();
    SimulatedDevice device(true, start);
    device.apply({Kind::Mode, 1});
    device.apply({Kind::Compensation, 255});
    device.apply({Kind::Tilt, -80});
    auto s = device.status(start + 1h);
    EXPECT_EQ(s.temperatureRaw, 2500);
    EXPECT_EQ(s.altitudeRaw, 4500);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.compensation, 255);
    // The byte carries the tilt plus 90: -80 gives 10, and the 90 expected after the restore is a
    // tilt of 0.
    EXPECT_EQ(s.tiltByte, 10);

    device.restoreDefaults();
    s = device.status(start);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.compensation, 0);
    EXPECT_EQ(s.tiltByte, 90);
}

} // namespace
