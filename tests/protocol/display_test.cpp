/*
 * Checks how a status becomes what the panel shows. The first tests set one raw field and compare
 * the formatted text; the later ones decode eight data bytes and pass the status through
 * displayFor, which gives an update only while a read is pending.
 */
#include <gtest/gtest.h>

#include "display.hpp"

namespace {

adc::Status withTemperature(std::uint16_t raw) {
    adc::Status s;
    // The tables write raw words in hex as the frame carries them; the cast makes them signed, so
    // 0xFFFF becomes -1.
    s.temperatureRaw = static_cast<std::int16_t>(raw);
    return s;
}

adc::Status withAltitude(std::uint16_t raw) {
    adc::Status s;
    s.altitudeRaw = static_cast<std::int16_t>(raw);
    return s;
}

struct TextCase {
    std::uint16_t raw;
    const char* text;
};

// Raw values above 20000 have 20054 taken off: 0x4E21 is 20001, giving -53 and "-00.53", while
// 0x4E20 stays 200.00. The whole part is padded to two digits.
TEST(DisplayText, Temperature) {
    const TextCase cases[] = {
        {0x4E21, "-00.53\u2103"}, {0x4E22, "-00.52\u2103"},  {0x4E56, "00.00\u2103"},
        {0xFFFF, "-00.01\u2103"}, {0x0000, "00.00\u2103"},   {0x03E7, "09.99\u2103"},
        {0x7FFF, "127.13\u2103"}, {0x8000, "-327.68\u2103"}, {0x09C4, "25.00\u2103"},
        {0x4E20, "200.00\u2103"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(adc::temperatureText(withTemperature(tc.raw), "."), tc.text) << tc.raw;
    }
}

// Altitude has no such offset, so 0x7FFF stays 327.67, and one whole digit is enough. The sign
// must survive a zero whole part, as in -0.01.
TEST(DisplayText, Altitude) {
    const TextCase cases[] = {
        {0xFFFF, "-0.01\u00B0"},   {0x001D, "0.29\u00B0"},  {0x7FFF, "327.67\u00B0"},
        {0x8000, "-327.68\u00B0"}, {0x1194, "45.00\u00B0"}, {0x0000, "0.00\u00B0"},
        {0xFF9C, "-1.00\u00B0"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(adc::altitudeText(withAltitude(tc.raw), "."), tc.text) << tc.raw;
    }
}

TEST(DisplayText, DecimalSeparatorComesFromTheCaller) {
    EXPECT_EQ(adc::temperatureText(withTemperature(0x09C4), ","), "25,00\u2103");
    // The separator is a string because this one takes more than one byte in UTF-8.
    EXPECT_EQ(adc::formatHundredths(-5, 1, "\u066B"), "-0\u066B05");
}

TEST(DisplayUpdate, NothingChangesWithoutAPendingRead) {
    EXPECT_FALSE(
        adc::displayFor(adc::decodeStatus({0x09, 0xC4, 0x11, 0x94, 0, 0x80, 1, 0xB4}), false, "."));
}

TEST(DisplayUpdate, SampleFrameWithAReadPending) {
    const auto update =
        adc::displayFor(adc::decodeStatus({0x09, 0xC4, 0x11, 0x94, 0, 0x80, 1, 0xB4}), true, ".");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->temperature, "25.00\u2103");
    EXPECT_EQ(update->altitude, "45.00\u00B0");
    EXPECT_EQ(update->compensationPosition, 128);
    EXPECT_EQ(update->mode, adc::ModeChoice::Mode1);
    // Tilt byte 0xB4 is 180, less 90 gives 90, which the slider limit cuts to 80.
    EXPECT_EQ(update->tiltPosition, 80);
}

TEST(DisplayUpdate, PositionsAreClampedAndUnknownModesLeftAlone) {
    struct Case {
        std::uint8_t compHigh, compLow, mode, tiltByte;
        int compensation;
        std::optional<adc::ModeChoice> choice;
        int tilt;
    };
    // Compensation 0x0100 is 256 and clamps to 255; 0xFFFF is -1 and clamps to 0. Tilt byte 0
    // means -90 and clamps to -80. Modes 2 and 255 give no choice.
    const Case cases[] = {
        {0x01, 0x00, 0, 0, 255, adc::ModeChoice::Mode0, -80},
        {0xFF, 0xFF, 2, 89, 0, std::nullopt, -1},
        {0x00, 0x07, 1, 90, 7, adc::ModeChoice::Mode1, 0},
        {0x00, 0xFF, 255, 170, 255, std::nullopt, 80},
        {0x00, 0x00, 0, 255, 0, adc::ModeChoice::Mode0, 80},
    };
    for (const auto& tc : cases) {
        const auto u = adc::displayFor(
            adc::decodeStatus({0, 0, 0, 0, tc.compHigh, tc.compLow, tc.mode, tc.tiltByte}), true,
            ".");
        ASSERT_TRUE(u);
        EXPECT_EQ(u->compensationPosition, tc.compensation);
        EXPECT_EQ(u->mode, tc.choice);
        EXPECT_EQ(u->tiltPosition, tc.tilt);
    }
}

} // namespace
