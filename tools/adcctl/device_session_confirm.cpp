// A setting is done when the ADC shows it, and a restart when the ADC
// answers again: each is followed by status reads, walked by the shared
// confirmation in protocol/, until it holds or the run says why not.
#include <chrono>

#include "commands.hpp"
#include "device_session.hpp"

namespace adcctl {

namespace {

using Clock = std::chrono::steady_clock;

// Serves only the failure texts here, which take a plain int of milliseconds.
constexpr int windowMs() {
    return static_cast<int>(adc::kConfirmWindow.count());
}

} // namespace

// For a setting the form must stay one word, one space, the number: notTakenFailure() and
// unconfirmedFailure() split it at the first space, so "tilt 5" becomes "tilt" and "5".
std::string DeviceSession::settingName() const {
    switch (request_.command) {
    case Command::Mode:
        return "mode " + std::to_string(request_.value);
    case Command::Compensation:
        return "compensation " + std::to_string(request_.value);
    case Command::Tilt:
        return "tilt " + std::to_string(request_.value);
    default:
        return "reset";
    }
}

void DeviceSession::startConfirmation() {
    // The constructor leaves this timer unconnected; only a confirming run needs it.
    connect(&stepTimer_, &QTimer::timeout, this, [this] {
        if (!done_) {
            sendQuery();
        }
    });
    const auto setting = settingOf(request_);
    if (!setting) {
        if (!sendAndWait(adc::kReset)) {
            return;
        }
        // Set only after the reset bytes have left. From here confirming() is true, so
        // giveUpReading() hands a silence to confirmRead() instead of ending the run.
        restart_.emplace(Clock::now());
        takeStep(restart_->first());
        return;
    }
    // Must exist before the send, because sendAndConfirm() takes the setting to write from it.
    confirmation_.emplace(*setting, Clock::now());
    sendAndConfirm();
}

void DeviceSession::sendAndConfirm() {
    // On false, finish() has already reported the reason, so no further step may follow.
    if (!sendAndWait(adc::settingCommand(confirmation_->setting()))) {
        return;
    }
    takeStep(confirmation_->sent(Clock::now()));
}

void DeviceSession::takeStep(const adc::ConfirmStep& step) {
    if (done_) {
        return;
    }
    using adc::ConfirmAction;
    switch (step.action) {
    case ConfirmAction::Send:
        sendAndConfirm();
        return;
    case ConfirmAction::Read: {
        // Rounded up so that no read starts before its time: with 0.4 ms left this waits 1 ms,
        // where truncation would give 0 and ask at once.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(step.at - Clock::now()).count();
        if (wait <= 0) {
            sendQuery();
        } else {
            stepTimer_.start(static_cast<int>(wait));
        }
        return;
    }
    case ConfirmAction::Confirmed:
        finish({ExitCode::Ok, {}});
        return;
    case ConfirmAction::NotTaken: {
        // Both dereferences rely on this step coming only from a setting's confirmation that has
        // heard at least one status.
        const auto& last = confirmation_->lastReported();
        finish(notTakenFailure(path_, settingName(),
                               adc::reportedValue(confirmation_->setting().kind, *last),
                               confirmation_->sends()));
        return;
    }
    case ConfirmAction::NoAnswer:
        if (restart_) {
            finish(restartUnansweredFailure(path_, windowMs()));
            return;
        }
        // Stays empty when the ADC never answered; the message then leaves out the last value.
        std::optional<int> reported;
        if (const auto& last = confirmation_->lastReported()) {
            reported = adc::reportedValue(confirmation_->setting().kind, *last);
        }
        finish(unconfirmedFailure(path_, settingName(), windowMs(), reported));
        return;
    }
}

void DeviceSession::confirmRead(const std::optional<adc::Status>& answer) {
    const auto now = Clock::now();
    // One of the two is set whenever confirming() holds; an empty answer stands for a reading that
    // timed out.
    takeStep(confirmation_ ? confirmation_->read(answer, now) : restart_->read(answer, now));
}

} // namespace adcctl
