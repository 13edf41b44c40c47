// Decisions about serial-port errors, made in one place and free of any port.
#pragma once

#include <QSerialPort>
#include <QString>
#include <stdexcept>
#include <string>
#include <sys/types.h>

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

// What is known besides QSerialPort's error once an open failed. QSerialPort
// reports a lock it could not take as a PermissionError, just like a device
// node we may not open; these facts tell the causes apart.
struct OpenFacts {
    bool accessAllowed = true;    // the node itself may be opened for reading and writing
    bool lockNameTooLong = false; // see lockNameTooLong()
    bool descriptorsLeft = true;  // the process could still open the device and its lock
};

OpenFailure classifyOpenError(QSerialPort::SerialPortError error, const OpenFacts& facts);

// What an errno from resolving the port's path (realpath) means.
OpenFailure classifyResolveError(int errnoValue);

// The device node's group and mode, and the user's standing in that group.
struct GroupFacts {
    gid_t gid = 0;
    mode_t mode = 0;
    std::string groupName;          // empty when the group has no name
    bool inGroupNow = false;        // among this process's groups
    bool inGroupConfigured = false; // listed as the user's group in the group database
};

GroupAdvice groupAdvice(const GroupFacts& facts);

// The name of the lock file QSerialPort takes for a device path: the path
// without /dev/, every '/' made '_', after "LCK..". Two spellings of one
// device share a lock only when they are resolved to one path first.
QString lockFileNameFor(const QString& devicePath);

// Whether that name is longer than a file name may be, so no lock can exist.
bool lockNameTooLong(const QString& devicePath);

// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): a terminal to
// isatty(), but every open makes a new pseudo-terminal; it is never a port.
bool isPtyMultiplexer(dev_t device);

// What an error reported while the port is open means.
enum class RuntimeErrorKind {
    Harmless,   // e.g. a pseudo-terminal refusing the modem-line ioctls
    DeviceLost, // the cable was pulled or the line failed: the port must be closed
};

// `lineHungUp` is what the descriptor itself says (poll's POLLHUP or POLLERR).
// A read that found nothing while the line is still up is not a lost device:
// another program reading the same port took the bytes first.
RuntimeErrorKind classifyRuntimeError(QSerialPort::SerialPortError error, bool lineHungUp);

// The device node for what the user picked or typed: a name such as ttyUSB0
// or pts/3 lives in /dev; an absolute or ./relative path is used as given.
QString devicePathFor(const QString& portName);

} // namespace adc::serial
