#include "posix_errors.hpp"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace adc::serial {

namespace {

constexpr unsigned kPtyMultiplexerMajor = 5;
constexpr unsigned kPtyMultiplexerMinor = 2;

} // namespace

OpenFailure classifyOpenError(QSerialPort::SerialPortError error, const OpenFacts& facts) {
    // Out of descriptors, QSerialPort fails at the lock (PermissionError) or at
    // the device (UnknownError, EMFILE), depending on which open came last.
    if (!facts.descriptorsLeft) {
        return OpenFailure::NoDescriptors;
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::PermissionError:
        // The lock is taken before the device is opened, so a name that can
        // never be a lock file fails first, whoever holds the port.
        if (facts.lockNameTooLong) {
            return OpenFailure::LockNameTooLong;
        }
        return facts.accessAllowed ? OpenFailure::InUse : OpenFailure::PermissionDenied;
    case QSerialPort::OpenError: // already open through this very object
        return OpenFailure::InUse;
    case QSerialPort::UnsupportedOperationError:
        return OpenFailure::NotATerminal;
    default:
        return OpenFailure::Other;
    }
}

OpenFailure classifyResolveError(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return OpenFailure::NotFound;
    case ELOOP:
        return OpenFailure::LinkLoop;
    case EACCES:
        return OpenFailure::PermissionDenied;
    case EMFILE:
    case ENFILE:
        return OpenFailure::NoDescriptors;
    default:
        return OpenFailure::Other;
    }
}

GroupAdvice groupAdvice(const GroupFacts& facts) {
    // Root's devices, the consoles and terminals (group tty may only write to
    // them) are not opened by joining their group: that advice would mislead.
    const bool groupGrantsBoth = (facts.mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (facts.gid == 0 || facts.groupName.empty() || facts.groupName == "tty" || !groupGrantsBoth ||
        facts.inGroupNow) {
        return {};
    }
    if (facts.inGroupConfigured) {
        return {GroupAdvice::Kind::LogInAgain, facts.groupName};
    }
    return {GroupAdvice::Kind::JoinGroup, facts.groupName};
}

QString lockFileNameFor(const QString& devicePath) {
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name.remove(0, 5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

bool lockNameTooLong(const QString& devicePath) {
    return lockFileNameFor(devicePath).toLocal8Bit().size() > NAME_MAX;
}

bool isPtyMultiplexer(dev_t device) {
    return major(device) == kPtyMultiplexerMajor && minor(device) == kPtyMultiplexerMinor;
}

RuntimeErrorKind classifyRuntimeError(QSerialPort::SerialPortError error, bool lineHungUp) {
    switch (error) {
    case QSerialPort::ResourceError:
        // EIO and the like: the line is gone, and QSerialPort has stopped reading.
        return RuntimeErrorKind::DeviceLost;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        // A read that returns nothing comes both from a pulled cable and from
        // another program taking the bytes first; only the first hangs up.
        return lineHungUp ? RuntimeErrorKind::DeviceLost : RuntimeErrorKind::Harmless;
    default:
        // UnsupportedOperation (modem lines on a pty), Timeout, NotOpen, parity and
        // framing noise: nothing the user can act on, and the port still works.
        return RuntimeErrorKind::Harmless;
    }
}

QString devicePathFor(const QString& portName) {
    if (portName.isEmpty() || portName.startsWith(QLatin1Char('/')) ||
        portName.startsWith(QLatin1Char('.'))) {
        return portName;
    }
    return QStringLiteral("/dev/") + portName;
}

} // namespace adc::serial
