#include "setting_check.hpp"

#include "commands.hpp"

namespace adc {

std::string settingCommand(const Setting& setting) {
    switch (setting.kind) {
    case Setting::Kind::Mode:
        return modeCommand(setting.value);
    case Setting::Kind::Compensation:
        return compensationCommand(setting.value);
    case Setting::Kind::Tilt:
        break;
    }
    return tiltCommand(setting.value);
}

int reportedValue(Setting::Kind kind, const Status& status) {
    switch (kind) {
    case Setting::Kind::Mode:
        return status.mode;
    case Setting::Kind::Compensation:
        return status.compensation;
    case Setting::Kind::Tilt:
        break;
    }
    return status.tilt();
}

bool confirms(const Setting& setting, const Status& status) {
    return reportedValue(setting.kind, status) == setting.value;
}

SettingConfirmation::SettingConfirmation(Setting setting, Clock::time_point now)
    : setting_(setting), deadline_(now + kConfirmWindow) {}

ConfirmStep SettingConfirmation::sent(Clock::time_point now) {
    ++sends_;
    mismatches_ = 0;
    silentSinceSend_ = false;
    return {ConfirmAction::Read, now};
}

ConfirmStep SettingConfirmation::readAgain(Clock::time_point now, ConfirmAction otherwise) const {
    // A read that could not even begin before the window closes would only
    // make the verdict late.
    if (now + kConfirmReadGap >= deadline_) {
        return {otherwise, now};
    }
    return {ConfirmAction::Read, now + kConfirmReadGap};
}

ConfirmStep SettingConfirmation::read(const std::optional<Status>& answer, Clock::time_point now) {
    if (!answer) {
        silentSinceSend_ = true;
        return readAgain(now, ConfirmAction::NoAnswer);
    }
    last_ = answer;
    if (confirms(setting_, *answer)) {
        return {ConfirmAction::Confirmed, now};
    }
    ++mismatches_;
    // Silent after the send: a restarting board ignored it. Several answers
    // without it: the command was lost on the way. Either way it is sent
    // again, as often as the bound allows.
    if (silentSinceSend_ || mismatches_ >= kReadsPerSend) {
        if (sends_ < kConfirmSends && now + kConfirmReadGap < deadline_) {
            return {ConfirmAction::Send, now};
        }
        return {ConfirmAction::NotTaken, now};
    }
    return readAgain(now, ConfirmAction::NotTaken);
}

RestartConfirmation::RestartConfirmation(Clock::time_point now) : sentAt_(now) {}

ConfirmStep RestartConfirmation::read(const std::optional<Status>& answer, Clock::time_point now) {
    if (answer) {
        last_ = answer;
        return {ConfirmAction::Confirmed, now};
    }
    if (now + kConfirmReadGap >= deadline()) {
        return {ConfirmAction::NoAnswer, now};
    }
    return {ConfirmAction::Read, now + kConfirmReadGap};
}

} // namespace adc
