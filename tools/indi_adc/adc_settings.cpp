// The ADC's settings from a client: each is sent and then read back until the
// ADC shows it (the shared confirmation in protocol/ decides each step); a
// restart is done when the ADC answers again, and settings asked for during
// one wait for it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "adc_driver.hpp"
#include "commands.hpp"

namespace adc::indi {

namespace {

// A restarting ADC is asked often, each time briefly, so that it shows Ok as
// soon as it is back.
constexpr std::chrono::milliseconds kRestartProbeTimeout{250};

} // namespace

bool AdcDriver::settingRequest(const char* name, double values[], char* names[], int n) {
    if (!isConnected()) {
        LOG_WARN("Connect to the ADC before changing its settings.");
        return false;
    }
    const bool compensation = compensationNP_.isNameMatch(name);
    INDI::PropertyNumber& property = compensation ? compensationNP_ : tiltNP_;
    const auto kind = compensation ? Setting::Kind::Compensation : Setting::Kind::Tilt;
    // Whole numbers only reach here: a fraction was refused on the way.
    double wanted = property[0].getValue();
    for (int i = 0; i < n; ++i) {
        if (names[i] != nullptr && property[0].isNameMatch(names[i])) {
            wanted = values[i];
        }
    }
    property.setState(IPS_BUSY);
    property.apply();
    confirming_ = std::addressof(property);
    const IPState state = applySetting({kind, static_cast<int>(wanted)});
    confirming_ = nullptr;
    property.setState(state);
    applyAll();
    return true;
}

bool AdcDriver::modeRequest(ISState* states, char* names[], int n) {
    const int wanted = chosenMode(states, names, n);
    if (wanted < 0) {
        LOGF_WARN("%s refused: turn on one of %s and %s. Nothing was sent.", modeSP_.getLabel(),
                  modeSP_[0].getLabel(), modeSP_[1].getLabel());
        modeSP_.setState(IPS_ALERT);
        modeSP_.apply();
        return false;
    }
    modeSP_.setState(IPS_BUSY);
    modeSP_.apply();
    confirming_ = std::addressof(modeSP_);
    const IPState state = applySetting({Setting::Kind::Mode, wanted});
    confirming_ = nullptr;
    modeSP_.setState(state);
    applyAll();
    return true;
}

IPState AdcDriver::applySetting(const Setting& setting) {
    // A newer request of the same setting replaces one left waiting.
    waiting_[static_cast<std::size_t>(setting.kind)].reset();
    if (restart_) {
        waitForRestart();
    }
    if (!isConnected() || !line_->attached() || dropTimer_ >= 0) {
        return IPS_ALERT; // lost while the restart was waited for; said so already
    }
    const auto reported = [&](int value) { return named({setting.kind, value}); };
    SettingConfirmation confirmation(setting, Clock::now());
    ConfirmStep step{ConfirmAction::Send, Clock::now()};
    for (;;) {
        switch (step.action) {
        case ConfirmAction::Send:
            if (auto failure = line_->send(settingCommand(setting))) {
                reportLost(*failure, true);
                return IPS_ALERT;
            }
            step = confirmation.sent(Clock::now());
            break;
        case ConfirmAction::Read: {
            std::this_thread::sleep_until(step.at);
            const StatusReading reading = readStatus(kAnswerTimeout);
            if (reading.lineLost) {
                reportLost(reading.error, true);
                return IPS_ALERT;
            }
            step = confirmation.read(reading.status, Clock::now());
            break;
        }
        case ConfirmAction::Confirmed:
            return IPS_OK;
        case ConfirmAction::NotTaken: {
            const int value = reportedValue(setting.kind, *confirmation.lastReported());
            LOGF_WARN("%s was not taken: the ADC still reports %s after it was sent %d "
                      "times. Try again; if it persists, restart the ADC.",
                      named(setting).c_str(), reported(value).c_str(), confirmation.sends());
            return IPS_ALERT;
        }
        case ConfirmAction::NoAnswer:
            waitForAnswer(setting, named(setting));
            return IPS_ALERT;
        }
    }
}

bool AdcDriver::restartRequest(ISState* states, int n) {
    if (std::find(states, states + n, ISS_ON) == states + n) {
        restartSP_.apply(); // releasing the button restarts nothing
        return true;
    }
    startRestart();
    return true;
}

void AdcDriver::startRestart() {
    restartSP_.reset();
    // Asked before the restart, a setting still waiting for a mute ADC would
    // undo it once the ADC is back; the restart is the newer request.
    waiting_ = {};
    restartOverdue_ = false;
    if (auto failure = line_->send(kReset)) {
        reportLost(*failure, true);
        return;
    }
    // Busy until the ADC answers again, which is asked for shortly after and
    // every moment until then, without calling the silence of a restart a loss.
    LOG_INFO("Restarting the ADC.");
    restart_.emplace(Clock::now());
    nextRestartProbe_ = restart_->first().at;
    restartSP_.setState(IPS_BUSY);
    restartSP_.apply();
    if (timerId_ >= 0) {
        RemoveTimer(timerId_);
    }
    timerId_ = SetTimer(static_cast<uint32_t>(kConfirmReadGap.count()));
}

void AdcDriver::probeRestart() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(restart_->deadline() - Clock::now());
    const StatusReading reading =
        line_->query(std::clamp(left, std::chrono::milliseconds{1}, kRestartProbeTimeout));
    if (reading.lineLost) {
        reportLost(reading.error, true);
        return;
    }
    const ConfirmStep step = restart_->read(reading.status, Clock::now());
    switch (step.action) {
    case ConfirmAction::Confirmed:
        restart_.reset();
        lost_ = false;
        showStatus(*reading.status);
        sayRestarted(*reading.status);
        applyAll();
        return;
    case ConfirmAction::NoAnswer:
        restartOverdue();
        return;
    default:
        nextRestartProbe_ = step.at;
        return;
    }
}

void AdcDriver::waitForRestart() {
    while (restart_) {
        std::this_thread::sleep_until(nextRestartProbe_);
        probeRestart();
    }
}

} // namespace adc::indi
