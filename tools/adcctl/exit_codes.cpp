/*
 * Turns each way a run can fail into a Failure, the exit code for scripts paired with one line for
 * people, and holds the table that explains the codes. The builders keep no state and print
 * nothing: DeviceSession passes their result to finish(), which closes the port, reports the
 * message and emits the code, while a watch only reports a missed answer and goes on. Several
 * failures share a code, so the message carries what the number can't tell.
 */
#include "exit_codes.hpp"

#include <array>

namespace adcctl {

namespace {

// The size is written out, so a new code needs both a row and a larger count. A count raised
// without its row would still compile and leave a last entry with code 0 and a null meaning.
constexpr std::array<ExitCodeInfo, 12> kTable{{
    {ExitCode::Ok, "success"},
    {ExitCode::Failure, "any other failure, such as a write that did not complete"},
    {ExitCode::Usage, "bad usage, a bad value or a malformed tcp:// name; nothing was sent"},
    {ExitCode::NoSuchPort, "no such port, or no server answering at a tcp:// name"},
    {ExitCode::NotSerialPort, "not a serial port (a regular file, /dev/null, a shell's terminal)"},
    {ExitCode::PermissionDenied, "permission denied on the port"},
    {ExitCode::PortInUse, "the port is in use by another program or ser2net client"},
    {ExitCode::NoAnswer, "no answer from an ADC within the timeout"},
    {ExitCode::DeviceLost, "the device was lost (unplugged, line failed)"},
    {ExitCode::NotTaken, "the ADC answers but does not show the value that was set"},
    {ExitCode::Interrupted, "interrupted by a signal before the command was done"},
    {ExitCode::OutputClosed, "the output's reader went away (a closed pipe); the port was closed"},
}};

} // namespace

std::span<const ExitCodeInfo> exitCodeTable() {
    // The span stays valid for the whole run, since the table has static storage.
    return kTable;
}

// Most cases put the path in front themselves. BadName, NoServer and Other show the detail without
// it, so that text has to say by itself which port it is about.
Failure openFailure(adc::serial::OpenFailure failure, const std::string& path,
                    const std::string& detail, const adc::serial::GroupAdvice& advice,
                    const std::string& user) {
    using adc::serial::GroupAdvice;
    using adc::serial::OpenFailure;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new OpenFailure value here. Other leaves the switch for the general message at the
    // end.
    switch (failure) {
    case OpenFailure::NoPortName:
        return {ExitCode::Usage, "the port name is empty"};
    case OpenFailure::NotFound:
        return {ExitCode::NoSuchPort, path + ": no such port; 'adcctl list' shows the ports"};
    case OpenFailure::LinkLoop:
        return {ExitCode::NoSuchPort,
                path + ": a symbolic link that loops back on itself; it leads to no port"};
    case OpenFailure::NotATerminal:
        return {ExitCode::NotSerialPort, path + ": not a serial port"};
    case OpenFailure::PermissionDenied:
        switch (advice.kind) {
        case GroupAdvice::Kind::JoinGroup:
            return {ExitCode::PermissionDenied,
                    path + ": permission denied; join the " + advice.group +
                        " group with "
                        "'sudo usermod -aG " +
                        advice.group + " $USER', then log out and in again"};
        case GroupAdvice::Kind::LogInAgain:
            return {ExitCode::PermissionDenied,
                    path + ": permission denied; you were added to the " + advice.group +
                        " group after this session began: log out and in again"};
        case GroupAdvice::Kind::None:
            // Leaves only the inner switch; the return below it then answers for a group that
            // gives no access.
            break;
        }
        return {ExitCode::PermissionDenied,
                path + ": permission denied; its group gives no access, so joining a group "
                       "would not help"};
    case OpenFailure::InUse:
        // Names the program when one was found; otherwise the text can only suggest likely ones.
        if (!user.empty()) {
            return {ExitCode::PortInUse,
                    path + ": in use by " + user + ", which holds it open; close it and try again"};
        }
        return {ExitCode::PortInUse,
                path + ": in use by another program (the panel, another adcctl?); "
                       "close it and try again"};
    case OpenFailure::BadName:
        return {ExitCode::Usage, detail + "; a network port is tcp://HOST:PORT"};
    case OpenFailure::NoServer:
        return {ExitCode::NoSuchPort, detail};
    case OpenFailure::LockNameTooLong:
        return {ExitCode::Failure,
                path + ": the device's path is too long to name its lock file; "
                       "a shorter link does not help, as the lock follows the device"};
    case OpenFailure::NoDescriptors:
        // The path is the only hint here whether a connection or a serial port was being opened;
        // the serial wording also mentions the lock, which needs a descriptor of its own.
        if (path.starts_with("tcp:") || path.starts_with("TCP:")) {
            return {ExitCode::Failure,
                    path + ": no file descriptors left for the connection (see 'ulimit -n')"};
        }
        return {ExitCode::Failure, path +
                                       ": no file descriptors left to open the port and its lock "
                                       "(see 'ulimit -n')"};
    // Scripts get code 4 here, not the 6 of InUse: the node is somebody's terminal, so the message
    // does not advise closing the program and trying again.
    case OpenFailure::TerminalInUse:
        return {ExitCode::NotSerialPort, path + ": a terminal in use" +
                                             (user.empty() ? std::string() : " by " + user) +
                                             ", not a serial port; nothing was sent to it"};
    case OpenFailure::Other:
        break;
    }
    return {ExitCode::Failure, "cannot open " + detail};
}

// An empty refusal means silence and leads to advice about power and port. Otherwise something did
// arrive, so the text asks whether this is the right port. With 1000 ms and no refusal it begins
// "no answer within 1000 ms; check".
Failure noAnswerFailure(const std::string& path, int timeoutMs, const std::string& refusal) {
    const std::string within = path + ": no answer within " + std::to_string(timeoutMs) + " ms";
    if (!refusal.empty()) {
        return {ExitCode::NoAnswer,
                within + " that an ADC could have sent: " + refusal + "; is this the ADC's port?"};
    }
    return {ExitCode::NoAnswer, within + "; check that the ADC is powered and on this port"};
}

Failure inUseByAnotherClientFailure(const std::string& path) {
    // Same code as a serial port held by another program, so a script can treat both as busy.
    return {ExitCode::PortInUse,
            path + ": in use by another client of the server (the panel, the INDI driver, "
                   "another adcctl?); close it and try again"};
}

Failure deviceLostFailure(const std::string& path) {
    return {ExitCode::DeviceLost,
            path + ": device lost (unplugged or the line failed); check the cable"};
}

Failure serverHungUpFailure(const std::string& path, const std::string& words) {
    // Shares its code with deviceLostFailure(). The words are put between quotes as they come;
    // onLost() calls this only when there are some.
    return {ExitCode::DeviceLost, path + ": the server hung up, saying \"" + words +
                                      "\"; nothing was confirmed. Check the ADC's cable and "
                                      "port on the server's computer"};
}

Failure notTakenFailure(const std::string& path, const std::string& setting, int reported,
                        int sends) {
    // With "tilt 5", 3 reported and 2 sends, the text reads "the ADC reports tilt 3, not 5, after
    // tilt 5 was sent 2 times". A name without a space would be used whole for both halves, as
    // npos + 1 wraps to 0.
    const std::string field = setting.substr(0, setting.find(' '));
    return {ExitCode::NotTaken,
            path + ": the ADC reports " + field + " " + std::to_string(reported) + ", not " +
                setting.substr(setting.find(' ') + 1) + ", after " + setting + " was sent " +
                (sends == 1 ? std::string("once") : std::to_string(sends) + " times") +
                "; the setting did not take effect"};
}

Failure unconfirmedFailure(const std::string& path, const std::string& setting, int windowMs,
                           std::optional<int> reported) {
    const std::string field = setting.substr(0, setting.find(' '));
    // The code is NoAnswer rather than NotTaken because silence does not show whether the setting
    // took effect. The test on reported asks whether a value is there, not whether it is nonzero,
    // so a last report of 0 is still printed.
    return {ExitCode::NoAnswer, path + ": " + setting + " was sent, but no answer came within " +
                                    std::to_string(windowMs) + " ms to show it" +
                                    (reported ? " (the ADC last reported " + field + " " +
                                                    std::to_string(*reported) + ")"
                                              : std::string()) +
                                    "; check that the ADC is powered and on this port"};
}

Failure restartUnansweredFailure(const std::string& path, int windowMs) {
    // Shares code 7 with an unanswered reading; only the text tells that a restart came before the
    // silence.
    return {ExitCode::NoAnswer, path + ": the ADC did not answer within " +
                                    std::to_string(windowMs) +
                                    " ms after the restart; check its power and cable"};
}

Failure writeFailure(const std::string& path, const std::string& detail) {
    // Uses the general code 1. The detail is the port's own error text, either from the write
    // itself or from waiting for the bytes to leave.
    return {ExitCode::Failure, path + ": could not send the command: " + detail};
}

} // namespace adcctl
