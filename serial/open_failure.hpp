// What a failed open means to the user, in words free of Qt, so that a
// program without it tells the same failures the same way.
#pragma once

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

} // namespace adc::serial
