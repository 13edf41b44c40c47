#include "open_failure_text.hpp"

#include "alpaca_reply.hpp"

namespace alpaca {

OpenFailureText describeOpenFailure(const adc::serial::OpenError& error, const QString& port) {
    using adc::serial::GroupAdvice;
    using adc::serial::OpenFailure;
    const QString user = QString::fromStdString(error.user());
    const QString detail = QString::fromStdString(error.what());
    switch (error.failure()) {
    case OpenFailure::NoPortName:
        return {kPortOpenFailed, QStringLiteral("no port name was given")};
    case OpenFailure::NotFound:
        return {kPortOpenFailed, port + QStringLiteral(": no such port")};
    case OpenFailure::LinkLoop:
        return {kPortOpenFailed,
                port + QStringLiteral(": a symbolic link that loops back on itself")};
    case OpenFailure::NotATerminal:
        return {kPortOpenFailed, port + QStringLiteral(": not a serial port")};
    case OpenFailure::PermissionDenied:
        switch (error.advice().kind) {
        case GroupAdvice::Kind::JoinGroup:
            return {kPortOpenFailed,
                    port + QStringLiteral(": permission denied; the user running adc-alpaca "
                                          "must join the %1 group")
                               .arg(QString::fromStdString(error.advice().group))};
        case GroupAdvice::Kind::LogInAgain:
            return {kPortOpenFailed,
                    port + QStringLiteral(": permission denied; the user was added to the %1 "
                                          "group after this session began: log in again")
                               .arg(QString::fromStdString(error.advice().group))};
        case GroupAdvice::Kind::None:
            break;
        }
        return {kPortOpenFailed, port + QStringLiteral(": permission denied")};
    case OpenFailure::InUse:
        return {kPortInUse,
                user.isEmpty()
                    ? port + QStringLiteral(": in use by another program (the "
                                            "panel, adcctl?); close it and try again")
                    : port + QStringLiteral(": in use by %1; close it and try again").arg(user)};
    case OpenFailure::TerminalInUse:
        return {kPortOpenFailed, port + QStringLiteral(": a terminal in use, not a serial port")};
    case OpenFailure::LockNameTooLong:
        return {kPortOpenFailed,
                port + QStringLiteral(": the device's path is too long to name its lock file")};
    case OpenFailure::NoDescriptors:
        return {kPortOpenFailed, port + QStringLiteral(": no file descriptors left")};
    case OpenFailure::BadName:
        return {kPortOpenFailed, detail + QStringLiteral("; a network port is tcp://HOST:PORT")};
    case OpenFailure::NoServer:
    case OpenFailure::Other:
        break;
    }
    return {kPortOpenFailed, QStringLiteral("cannot open ") + detail};
}

} // namespace alpaca
