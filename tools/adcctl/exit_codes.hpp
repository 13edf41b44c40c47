// How each way of failing is told to the user and to the calling script.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "open_failure.hpp"

namespace adcctl {

enum class ExitCode : int {
    Ok = 0,
    Failure = 1, // anything not listed below
    Usage = 2,   // nothing was sent
    NoSuchPort = 3,
    NotSerialPort = 4,
    PermissionDenied = 5,
    PortInUse = 6,
    NoAnswer = 7,
    DeviceLost = 8,
    NotTaken = 9,       // the ADC answers, but does not show the value that was set
    Interrupted = 130,  // a signal came before a single command was done
    OutputClosed = 141, // the reader of stdout went away, as a shell reports SIGPIPE
};

struct ExitCodeInfo {
    ExitCode code;
    const char* meaning;
};

// Every code with one line of meaning, for the help text and the manual.
std::span<const ExitCodeInfo> exitCodeTable();

struct Failure {
    ExitCode code = ExitCode::Failure;
    std::string message; // one line, without the program name or newline
};

// `path` is the device node that was tried, `detail` what the serial layer said,
// `advice` whether joining the device's group would help, `user` the program
// found using the port ("screen (pid 4242)"), if one was.
Failure openFailure(adc::serial::OpenFailure failure, const std::string& path,
                    const std::string& detail, const adc::serial::GroupAdvice& advice = {},
                    const std::string& user = {});
// `refusal` says why what did come was not taken for the ADC's answer, if anything came.
Failure noAnswerFailure(const std::string& path, int timeoutMs, const std::string& refusal = {});
Failure deviceLostFailure(const std::string& path);
// A serial-over-TCP server that let us in only to say another client has the device.
Failure inUseByAnotherClientFailure(const std::string& path);
Failure writeFailure(const std::string& path, const std::string& detail);
// The connection ended with the server's own words before anything was
// confirmed: "Device open failure: ...", the device behind it out of reach.
Failure serverHungUpFailure(const std::string& path, const std::string& words);
// `setting` names it as the command line does ("tilt 5"); `reported` is the
// value the ADC showed instead, `sends` how often the setting went out.
Failure notTakenFailure(const std::string& path, const std::string& setting, int reported,
                        int sends);
// No answer came to show the setting; `reported`, when the ADC answered
// earlier, is what it showed then.
Failure unconfirmedFailure(const std::string& path, const std::string& setting, int windowMs,
                           std::optional<int> reported);
// The ADC did not answer again after a restart.
Failure restartUnansweredFailure(const std::string& path, int windowMs);

} // namespace adcctl
