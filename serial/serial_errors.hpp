// What a port's failures mean to the user, on every platform. Each platform
// decides from its own error codes which of these a failure is.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

#include "open_failure.hpp"

namespace adc::serial {

class OpenError : public std::runtime_error {
public:
    OpenError(OpenFailure failure, const QString& detail, GroupAdvice advice = {},
              std::string user = {})
        : std::runtime_error(detail.toStdString()), failure_(failure), advice_(std::move(advice)),
          user_(std::move(user)) {}
    OpenFailure failure() const { return failure_; }
    const GroupAdvice& advice() const { return advice_; }
    // For InUse and TerminalInUse: the program found using the port, such as
    // "screen (pid 4242)"; empty when none could be named.
    const std::string& user() const { return user_; }

private:
    OpenFailure failure_;
    GroupAdvice advice_;
    std::string user_;
};

// What an error reported while the port is open means.
enum class RuntimeErrorKind {
    Harmless,   // e.g. a pseudo-terminal refusing the modem-line ioctls
    DeviceLost, // the cable was pulled or the line failed: the port must be closed
};

} // namespace adc::serial
