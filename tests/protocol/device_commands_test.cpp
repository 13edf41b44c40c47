/*
 * Ties both ends of the command protocol together: a text built by the panel's side must parse
 * back to the same kind and value over the full compensation and tilt ranges, and malformed texts
 * must parse to nothing.
 */
#include <gtest/gtest.h>

#include "commands.hpp"
#include "device_commands.hpp"

namespace {

using Kind = adc::DeviceCommand::Kind;

TEST(DeviceCommands, EveryCommandThePanelBuildsIsUnderstood) {
    EXPECT_EQ(adc::parseCommandText(adc::kGetStatus), (adc::DeviceCommand{Kind::GetStatus, 0}));
    EXPECT_EQ(adc::parseCommandText(adc::kReset), (adc::DeviceCommand{Kind::Reset, 0}));
    EXPECT_EQ(adc::parseCommandText(adc::kMode1), (adc::DeviceCommand{Kind::Mode, 1}));
    for (int v = adc::kCompensationMin; v <= adc::kCompensationMax; ++v) {
        EXPECT_EQ(adc::parseCommandText(adc::compensationCommand(v)),
                  (adc::DeviceCommand{Kind::Compensation, v}));
    }
    for (int v = adc::kTiltMin; v <= adc::kTiltMax; ++v) {
        EXPECT_EQ(adc::parseCommandText(adc::tiltCommand(v)), (adc::DeviceCommand{Kind::Tilt, v}));
    }
}

TEST(DeviceCommands, MalformedTextsAreNotCommands) {
    // The near misses include a missing ':' or '#', 256 as one past the compensation limit, two or
    // four digits where three are needed, and lower case.
    for (const char* text : {"", ":", ":GetAl", "GetAl#", ":Co256#", ":Co1a3#", ":Co12#", ":Ti-81#",
                             ":Ti+00#", ":Ti*10#", ":Mode2#", ":getal#", ":Co0000#"}) {
        EXPECT_FALSE(adc::parseCommandText(text)) << text;
    }
}

} // namespace
