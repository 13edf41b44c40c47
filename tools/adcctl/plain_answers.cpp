/*
 * Settles a command line that needs no port and returns its exit code; an empty result sends the
 * caller on to the listing or the port.
 */
#include "plain_answers.hpp"

#include "exit_codes.hpp"
#include "help_text.hpp"
#include "output.hpp"

namespace adcctl {

std::optional<int> answerWithoutPort(const ParsedRequest& parsed) {
    if (!parsed.error.empty()) {
        reportError(parsed.error);
        writeWhole(stderr, usageSynopsis());
        return static_cast<int>(ExitCode::Usage);
    }
    switch (parsed.request.command) {
    case Command::Help:
        return printOrFail(helpText());
    case Command::Version:
        return printOrFail("adcctl " ADCCTL_VERSION "\n");
    default:
        return std::nullopt;
    }
}

} // namespace adcctl
