#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "setting_check.hpp"

namespace {

using adc::ConfirmAction;
using adc::Setting;
using adc::Status;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Status withValues(int mode, int compensation, int tilt) {
    Status s;
    s.mode = static_cast<std::uint8_t>(mode);
    s.compensation = static_cast<std::int16_t>(compensation);
    s.tiltByte = static_cast<std::uint8_t>(tilt + 90);
    return s;
}

TEST(SettingCheck, EachKindIsConfirmedByItsOwnFieldOnly) {
    const Status s = withValues(1, 42, -48);
    struct Case {
        Setting setting;
        bool confirmed;
    };
    const Case cases[] = {
        {{Setting::Kind::Mode, 1}, true},
        {{Setting::Kind::Mode, 0}, false},
        {{Setting::Kind::Compensation, 42}, true},
        {{Setting::Kind::Compensation, 1}, false},
        {{Setting::Kind::Tilt, -48}, true},
        {{Setting::Kind::Tilt, 48}, false},
        // The same number in another field proves nothing.
        {{Setting::Kind::Tilt, 42}, false},
        {{Setting::Kind::Compensation, -48}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adc::confirms(c.setting, s), c.confirmed)
            << static_cast<int>(c.setting.kind) << " " << c.setting.value;
    }
    // Tilt byte 0 is -90, which no setting can ask for: never confirmed by accident.
    Status raw;
    EXPECT_FALSE(adc::confirms({Setting::Kind::Tilt, 0}, raw));
    EXPECT_EQ(adc::reportedValue(Setting::Kind::Tilt, raw), -90);
}

TEST(SettingCheck, CommandsAreTheDevicesOwnAndRefuseWhatItCannotTake) {
    EXPECT_EQ(adc::settingCommand({Setting::Kind::Mode, 1}), ":Mode1#");
    EXPECT_EQ(adc::settingCommand({Setting::Kind::Compensation, 7}), ":Co007#");
    EXPECT_EQ(adc::settingCommand({Setting::Kind::Tilt, 0}), ":Ti-00#");
    EXPECT_THROW(adc::settingCommand({Setting::Kind::Mode, 2}), std::out_of_range);
    EXPECT_THROW(adc::settingCommand({Setting::Kind::Tilt, 81}), std::out_of_range);
}

// One read in a scripted run: what it gave, how long after the run began it
// ended, and what the confirmation must say next.
struct Read {
    std::optional<int> tilt; // nothing: no answer
    int atMs;
    ConfirmAction next;
};

struct Script {
    const char* name;
    std::vector<Read> reads;
    int sends; // how many times the setting went out in all
};

// A tilt of 5 is asked for; every Send is done at once, and reads follow.
TEST(SettingConfirmation, WalksEachRoadToItsVerdict) {
    const Script scripts[] = {
        {"shown at the first read", {{5, 20, ConfirmAction::Confirmed}}, 1},
        {"the ADC needs a moment",
         {{0, 20, ConfirmAction::Read}, {5, 140, ConfirmAction::Confirmed}},
         1},
        {"lost on the way, taken when sent again",
         {{0, 20, ConfirmAction::Read},
          {0, 140, ConfirmAction::Read},
          {0, 260, ConfirmAction::Send},
          {5, 280, ConfirmAction::Confirmed}},
         2},
        {"a restart under way: silent, then back with its defaults, then sent again",
         {{std::nullopt, 1000, ConfirmAction::Read},
          {std::nullopt, 2100, ConfirmAction::Read},
          {0, 2220, ConfirmAction::Send},
          {5, 2240, ConfirmAction::Confirmed}},
         2},
        {"never takes it: three sends, then not taken",
         {{0, 20, ConfirmAction::Read},
          {0, 140, ConfirmAction::Read},
          {0, 260, ConfirmAction::Send},
          {0, 280, ConfirmAction::Read},
          {0, 400, ConfirmAction::Read},
          {0, 520, ConfirmAction::Send},
          {0, 540, ConfirmAction::Read},
          {0, 660, ConfirmAction::Read},
          {0, 780, ConfirmAction::NotTaken}},
         3},
        {"never answers: no answer once the window is spent",
         {{std::nullopt, 1000, ConfirmAction::Read},
          {std::nullopt, 2100, ConfirmAction::Read},
          {std::nullopt, 3200, ConfirmAction::Read},
          {std::nullopt, 4300, ConfirmAction::Read},
          {std::nullopt, 4950, ConfirmAction::NoAnswer}},
         1},
        {"answers with another value until the window closes",
         {{std::nullopt, 4000, ConfirmAction::Read}, {0, 4950, ConfirmAction::NotTaken}},
         1},
        {"a confirmation comes in at the very end", {{5, 4999, ConfirmAction::Confirmed}}, 1},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        const Clock::time_point start{};
        adc::SettingConfirmation confirmation({Setting::Kind::Tilt, 5}, start);
        adc::ConfirmStep step = confirmation.sent(start);
        ASSERT_EQ(step.action, ConfirmAction::Read);
        for (const Read& read : script.reads) {
            const Clock::time_point now = start + milliseconds(read.atMs);
            std::optional<Status> answer;
            if (read.tilt) {
                answer = withValues(0, 0, *read.tilt);
            }
            step = confirmation.read(answer, now);
            ASSERT_EQ(step.action, read.next) << "after the read at " << read.atMs << " ms";
            if (step.action == ConfirmAction::Read) {
                EXPECT_GT(step.at, now) << "a read again waits a gap";
            }
            if (step.action == ConfirmAction::Send) {
                step = confirmation.sent(now);
            }
        }
        EXPECT_EQ(confirmation.sends(), script.sends);
    }
}

TEST(SettingConfirmation, RemembersWhatTheADCReportedInstead) {
    const Clock::time_point start{};
    adc::SettingConfirmation confirmation({Setting::Kind::Compensation, 128}, start);
    confirmation.sent(start);
    EXPECT_FALSE(confirmation.lastReported());
    confirmation.read(withValues(1, 77, 3), start + milliseconds(10));
    confirmation.read(std::nullopt, start + milliseconds(1200));
    ASSERT_TRUE(confirmation.lastReported());
    EXPECT_EQ(confirmation.lastReported()->compensation, 77);
}

TEST(RestartConfirmation, DoneWhenTheADCAnswersAgainWithinTheWindow) {
    const Clock::time_point sent{};
    adc::RestartConfirmation restart(sent);
    EXPECT_EQ(restart.first().action, ConfirmAction::Read);
    EXPECT_GT(restart.first().at, sent);
    EXPECT_EQ(restart.read(std::nullopt, sent + milliseconds(400)).action, ConfirmAction::Read);
    const auto back = restart.read(withValues(0, 0, 0), sent + milliseconds(900));
    EXPECT_EQ(back.action, ConfirmAction::Confirmed);
    ASSERT_TRUE(restart.lastReported());

    adc::RestartConfirmation never(sent);
    EXPECT_EQ(never.read(std::nullopt, sent + adc::kConfirmWindow - milliseconds(1)).action,
              ConfirmAction::NoAnswer);
}

} // namespace
