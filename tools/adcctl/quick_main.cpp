// adcctl: reads and sets the ADC from the command line, for scripts and logs.
// This front answers what needs no Qt (the help, the version, a status read
// on a serial port) and hands everything else to the full program.
#include <csignal>
#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "exit_signals.hpp"
#include "full_program.hpp"
#include "output.hpp"
#include "plain_answers.hpp"
#include "quick_status.hpp"

int main(int argc, char** argv) {
    // A reader of our output that goes away must not kill us with the port
    // open; a failed write says so instead.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const adcctl::ParsedRequest parsed = adcctl::parseArguments(args);
    if (const auto answered = adcctl::answerWithoutPort(parsed)) {
        return *answered;
    }
    if (adcctl::quickStatusFits(parsed.request)) {
        if (!adcctl::blockExitSignals()) {
            adcctl::reportError("cannot hold back signals (sigprocmask failed)");
            return static_cast<int>(adcctl::ExitCode::Failure);
        }
        if (const auto code = adcctl::quickStatus(parsed.request)) {
            return *code;
        }
    }
    adcctl::reportError(adcctl::runFullProgram(argv));
    return static_cast<int>(adcctl::ExitCode::Failure);
}
