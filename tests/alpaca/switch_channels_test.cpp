// The channels' ranges, the settings they turn into, and the confirmation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "setting_confirmation.hpp"
#include "switch_channels.hpp"

namespace {

using namespace alpaca;

TEST(SwitchChannels, RangesAreWholeMultiplesOfTheirSteps) {
    ASSERT_EQ(channels().size(), 5u);
    for (const ChannelInfo& c : channels()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.min, c.max);
        EXPECT_GT(c.step, 0);
        const double steps = (c.max - c.min) / c.step;
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
    }
}

// The read-only channels cover everything a reply can carry.
TEST(SwitchChannels, ReadOnlyRangesHoldEveryReportableValue) {
    adc::Status s;
    for (int raw = -32768; raw <= 32767; raw += 1) {
        s.altitudeRaw = static_cast<std::int16_t>(raw);
        s.temperatureRaw = static_cast<std::int16_t>(raw);
        for (int id : {kAltitude, kTemperature}) {
            const double v = channelValue(id, s);
            ASSERT_GE(v, channels()[id].min) << raw;
            ASSERT_LE(v, channels()[id].max) << raw;
        }
    }
}

TEST(SwitchChannels, ValuesBecomeTheCommandsTheADCTakes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int id;
        double value;
        const char* command; // empty: refused
        SettingFault fault;
    } cases[] = {
        {kMode, 0, ":Mode0#", SettingFault::None},
        {kMode, 1, ":Mode1#", SettingFault::None},
        {kMode, 0.6, ":Mode1#", SettingFault::None},
        {kMode, 2, "", SettingFault::OutOfRange},
        {kCompensation, 0, ":Co000#", SettingFault::None},
        {kCompensation, 7, ":Co007#", SettingFault::None},
        {kCompensation, 200.4, ":Co200#", SettingFault::None},
        {kCompensation, 127.5, ":Co128#", SettingFault::None},
        {kCompensation, 255, ":Co255#", SettingFault::None},
        {kCompensation, 255.2, "", SettingFault::OutOfRange},
        {kCompensation, -0.1, "", SettingFault::OutOfRange},
        {kCompensation, nan, "", SettingFault::NotFinite},
        {kTilt, -80, ":Ti-80#", SettingFault::None},
        {kTilt, 0, ":Ti-00#", SettingFault::None},
        {kTilt, 0.4, ":Ti-00#", SettingFault::None},
        {kTilt, -0.4, ":Ti-00#", SettingFault::None},
        {kTilt, 12, ":Ti+12#", SettingFault::None},
        {kTilt, -48, ":Ti-48#", SettingFault::None},
        {kTilt, 80, ":Ti+80#", SettingFault::None},
        {kTilt, 80.5, "", SettingFault::OutOfRange},
        {kTilt, -inf, "", SettingFault::NotFinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        const auto request = settingFor(c.id, c.value);
        EXPECT_EQ(request.fault, c.fault);
        if (*c.command == '\0') {
            EXPECT_FALSE(request.setting);
        } else {
            ASSERT_TRUE(request.setting);
            EXPECT_EQ(settingCommand(*request.setting), c.command);
        }
    }
}

TEST(SettingConfirmation, OnlyTheReportedValueConfirms) {
    adc::Status s;
    s.mode = 1;
    s.compensation = 42;
    s.tiltByte = 42; // tilt -48
    EXPECT_TRUE(statusConfirms({kMode, 1}, s));
    EXPECT_FALSE(statusConfirms({kMode, 0}, s));
    EXPECT_TRUE(statusConfirms({kCompensation, 42}, s));
    EXPECT_FALSE(statusConfirms({kCompensation, 43}, s));
    EXPECT_TRUE(statusConfirms({kTilt, -48}, s));
    EXPECT_FALSE(statusConfirms({kTilt, 48}, s));
    EXPECT_FALSE(statusConfirms({kAltitude, 0}, s));
}

} // namespace
