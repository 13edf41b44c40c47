// What a port's failures mean to the user, on every platform. Each platform
// decides from its own error codes which of these a failure is.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace adc::serial {

// What a failed open means to the user. The last two are for tcp:// names:
// BadName is a malformed one, NoServer one whose host does not resolve,
// refuses the connection or does not answer in time.
enum class OpenFailure {
    NoPortName,
    NotFound,
    LinkLoop, // the name is a symbolic link that leads back to itself
    NotATerminal,
    PermissionDenied,
    InUse,
    LockNameTooLong, // the device's path is too long for a lock file's name
    NoDescriptors,   // this process may open no more files
    Other,
    BadName,
    NoServer,
    TerminalInUse, // a terminal some session works in (a shell's pty): not a port
};

// Whether joining the device's group would let this user open it.
struct GroupAdvice {
    enum class Kind {
        None,       // the group would not help (root's or the console's device)
        JoinGroup,  // the user is not in `group`
        LogInAgain, // the user was added to `group`, but this session predates it
    };
    Kind kind = Kind::None;
    std::string group;

    friend bool operator==(const GroupAdvice&, const GroupAdvice&) = default;
};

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
