#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "commands.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CommandFraming, StatusQueryIsTheTwelveBytesOnTheWire) {
    const Bytes expected{0x3A, 0x47, 0x65, 0x74, 0x41, 0x6C, 0x23, 0x61, 0x5C, 0x72, 0x5C, 0x6E};
    EXPECT_EQ(adc::frameCommand(adc::kGetStatus), expected);
}

TEST(CommandFraming, CompensationSevenOnTheWire) {
    const Bytes expected{0x3A, 0x43, 0x6F, 0x30, 0x30, 0x37, 0x23, 0x61, 0x5C, 0x72, 0x5C, 0x6E};
    EXPECT_EQ(adc::frameCommand(adc::compensationCommand(7)), expected);
}

TEST(CommandFraming, NoCommandEverCarriesCarriageReturnOrLineFeed) {
    std::vector<std::string> all{std::string(adc::kGetStatus), std::string(adc::kMode0),
                                 std::string(adc::kMode1), std::string(adc::kReset)};
    for (int v = adc::kCompensationMin; v <= adc::kCompensationMax; ++v) {
        all.push_back(adc::compensationCommand(v));
    }
    for (int v = adc::kTiltMin; v <= adc::kTiltMax; ++v) {
        all.push_back(adc::tiltCommand(v));
    }
    for (const auto& text : all) {
        const Bytes bytes = adc::frameCommand(text);
        ASSERT_EQ(bytes.size(), 12u) << text;
        for (const auto b : bytes) {
            EXPECT_NE(b, 0x0D) << text;
            EXPECT_NE(b, 0x0A) << text;
        }
    }
}

TEST(CommandFraming, RefusesTextThatIsNotPlainAscii) {
    EXPECT_THROW(adc::frameCommand(":Co\xC3\xA9#"), std::invalid_argument);
    EXPECT_THROW(adc::frameCommand("\x80"), std::invalid_argument);
    EXPECT_EQ(adc::frameCommand("").size(), adc::kLineEnding.size());
}

TEST(CommandBuilders, FixedCommands) {
    EXPECT_EQ(adc::modeCommand(0), ":Mode0#");
    EXPECT_EQ(adc::modeCommand(1), ":Mode1#");
    EXPECT_EQ(adc::kGetStatus, ":GetAl#");
    EXPECT_EQ(adc::kReset, ":Reset#");
    EXPECT_THROW(adc::modeCommand(2), std::out_of_range);
    EXPECT_THROW(adc::modeCommand(-1), std::out_of_range);
}

struct Vector {
    int value;
    const char* text;
};

TEST(CommandBuilders, CompensationTable) {
    const Vector table[] = {{0, ":Co000#"},  {7, ":Co007#"},   {9, ":Co009#"},  {10, ":Co010#"},
                            {99, ":Co099#"}, {100, ":Co100#"}, {255, ":Co255#"}};
    for (const auto& row : table) {
        EXPECT_EQ(adc::compensationCommand(row.value), row.text) << row.value;
        EXPECT_EQ(adc::compensationDigits(row.value), std::string(row.text).substr(3, 3));
    }
}

TEST(CommandBuilders, TiltTable) {
    const Vector table[] = {{-80, ":Ti-80#"}, {-9, ":Ti-09#"}, {-1, ":Ti-01#"}, {0, ":Ti-00#"},
                            {1, ":Ti+01#"},   {9, ":Ti+09#"},  {10, ":Ti+10#"}, {80, ":Ti+80#"}};
    for (const auto& row : table) {
        EXPECT_EQ(adc::tiltCommand(row.value), row.text) << row.value;
    }
}

TEST(CommandBuilders, OutOfRangeValuesAreRefusedNotClamped) {
    for (const int v : {-1, 256, 1000, -2147483647 - 1, 2147483647}) {
        EXPECT_THROW(adc::compensationCommand(v), std::out_of_range) << v;
    }
    for (const int v : {-81, 81, -2147483647 - 1, 2147483647}) {
        EXPECT_THROW(adc::tiltCommand(v), std::out_of_range) << v;
    }
}

} // namespace
