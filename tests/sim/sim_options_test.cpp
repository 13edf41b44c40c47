/*
 * Checks how command lines become options and how refusals are reported. parseOptions returns the
 * options together with an error text, and an empty text means success. The help is tested by
 * phrases, not as a whole.
 */
#include <gtest/gtest.h>

#include "sim_options.hpp"

namespace {

using adc::sim::parseOptions;
using adc::sim::usageText;

TEST(SimOptions, TakesEveryOption) {
    // The delay is given twice: 0 must be accepted, and the later 250 wins. The frame mixes letter
    // case, and its eight digits make four bytes.
    const auto parsed =
        parseOptions({"--link", "/tmp/adc", "--still", "--silent", "--noise", "--split-ms", "20",
                      "--frame", "3a09C42a", "--hangup-after", "3", "-v", "--noise-before-reply",
                      "--reply-delay-ms", "0", "--reply-delay-ms", "250", "--ignore-settings",
                      "--restart-ms", "2500"});
    ASSERT_EQ(parsed.error, "");
    const auto& o = parsed.options;
    EXPECT_EQ(o.link, "/tmp/adc");
    EXPECT_TRUE(o.still && o.silent && o.noise && o.noiseBeforeReply && o.verbose);
    EXPECT_EQ(o.splitMs, 20);
    EXPECT_EQ(o.replyDelayMs, 250);
    EXPECT_EQ(o.frame, (std::vector<std::uint8_t>{0x3A, 0x09, 0xC4, 0x2A}));
    EXPECT_EQ(o.hangupAfter, 3);
    EXPECT_TRUE(o.ignoreSettings);
    EXPECT_EQ(o.restartMs, 2500);
    // With no arguments the restart time falls back to 300.
    EXPECT_EQ(parseOptions({}).options.restartMs, 300);
}

TEST(SimOptions, RefusesBadValues) {
    // A row fails for a missing value, a unit after the number, an odd digit count, a non-hex
    // digit, an empty frame, a number out of range or an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--split-ms"},
        {"--split-ms", "0"},
        {"--split-ms", "20ms"},
        {"--frame", "3A0"},
        {"--frame", "3G"},
        {"--frame", ""},
        {"--hangup-after", "0"},
        {"--hangup-after", "-1"},
        {"--link"},
        {"--bogus"},
        {"--reply-delay-ms"},
        {"--reply-delay-ms", "-1"},
        {"--reply-delay-ms", "60001"},
        {"--restart-ms", "-1"},
        {"--restart-ms", "60001"},
        {"--restart-ms"},
    };
    for (const auto& args : bad) {
        EXPECT_NE(parseOptions(args).error, "") << testing::PrintToString(args);
    }
}

// The rules a user relies on are in the help: where a link leads, what a
// stale one becomes, and what a flooded simulator drops.
TEST(SimOptions, HelpStatesTheLinkAndQueueRules) {
    const std::string help = usageText("adc-sim");
    // These are matched literally, so rewording the help means changing them here too.
    for (const std::string part :
         {"/proc/PID/fd/N", "leads nowhere", "left as it is", "goes unanswered"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

} // namespace
