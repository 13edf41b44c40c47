// Whether the ADC has taken a setting, told from what it reports.
//
// The ADC never answers a setting command. Bytes that left the port prove
// nothing: the line may have spoilt them, a serial-over-TCP server may have
// dropped them, and a restarting board ignores every command until it is up
// again. The only proof is a status reply that shows the value. Every
// program that sets the ADC (adcctl, indi_adc, the Alpaca server) follows a
// setting with status reads and walks the same road, decided here:
//
// | what the status read gave                        | next                          |
// |--------------------------------------------------|-------------------------------|
// | a status showing the value                       | confirmed                     |
// | no answer (restarting, unplugged, noise)         | read again after a gap        |
// | another value, and the ADC was silent after the  | send again at once: the ADC   |
// |   last send                                      |   was away when it went out   |
// | another value, kReadsPerSend times since a send  | send again, kConfirmSends in  |
// |                                                  |   all; then not taken         |
// | another value, fewer times                       | read again after a gap (the   |
// |                                                  |   ADC may need a moment)      |
// | anything, past kConfirmWindow from the first send| not taken (it answered last)  |
// |                                                  |   or no answer (silent last)  |
//
// Sending a setting again is harmless: each command names the value, not a
// change to it. A restart is done when the ADC answers a query again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "frame.hpp"

namespace adc {

struct Setting {
    enum class Kind { Mode, Compensation, Tilt };
    Kind kind = Kind::Mode;
    int value = 0;

    friend bool operator==(const Setting&, const Setting&) = default;
};

// The command text that sets it. Throws std::out_of_range for a value the
// ADC cannot be set to.
std::string settingCommand(const Setting& setting);

// The value of the setting's field in a status reply.
int reportedValue(Setting::Kind kind, const Status& status);

// Whether the status shows the setting's value.
bool confirms(const Setting& setting, const Status& status);

// How long a setting may take to show, restarts of the ADC included, and how
// it is asked for in the meantime.
inline constexpr std::chrono::milliseconds kConfirmWindow{5000};
inline constexpr std::chrono::milliseconds kConfirmReadGap{100};
inline constexpr int kConfirmSends = 3;
inline constexpr int kReadsPerSend = 3;

// What a program does next while it waits for the ADC to show a setting or
// to come back from a restart.
enum class ConfirmAction {
    Send,      // (again) send the setting's command, then read
    Read,      // send a status query and read its answer
    Confirmed, // the ADC shows the setting, or answers again after a restart
    NotTaken,  // the ADC answers but keeps another value
    NoAnswer,  // the ADC did not answer within the window
};

struct ConfirmStep {
    ConfirmAction action;
    std::chrono::steady_clock::time_point at; // when to do it (Send, Read)
};

class SettingConfirmation {
public:
    using Clock = std::chrono::steady_clock;

    // The setting is about to be sent for the first time; the window starts now.
    SettingConfirmation(Setting setting, Clock::time_point now);

    const Setting& setting() const { return setting_; }
    // The setting's bytes left: read its confirmation at once.
    ConfirmStep sent(Clock::time_point now);
    // A status read ended: with the ADC's status, or nothing when no answer came.
    ConfirmStep read(const std::optional<Status>& answer, Clock::time_point now);

    // What the ADC last reported, if it answered at all.
    const std::optional<Status>& lastReported() const { return last_; }
    int sends() const { return sends_; }
    Clock::time_point deadline() const { return deadline_; }

private:
    ConfirmStep readAgain(Clock::time_point now, ConfirmAction otherwise) const;

    Setting setting_;
    Clock::time_point deadline_;
    std::optional<Status> last_;
    int sends_ = 0;
    int mismatches_ = 0; // answers with another value since the last send
    bool silentSinceSend_ = false;
};

// The road after a restart command: read until the ADC answers again.
class RestartConfirmation {
public:
    using Clock = std::chrono::steady_clock;

    // The restart command has left the port.
    explicit RestartConfirmation(Clock::time_point now);

    // The first read: after a gap, as the board stops answering at once.
    ConfirmStep first() const { return {ConfirmAction::Read, sentAt_ + kConfirmReadGap}; }
    ConfirmStep read(const std::optional<Status>& answer, Clock::time_point now);

    const std::optional<Status>& lastReported() const { return last_; }
    Clock::time_point deadline() const { return sentAt_ + kConfirmWindow; }

private:
    Clock::time_point sentAt_;
    std::optional<Status> last_;
};

} // namespace adc
