#include "port_opener.hpp"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "descriptors.hpp"
#include "hang_up_watch.hpp"
#include "port_use.hpp"

namespace adc::serial {

namespace {

bool mayOpen(const QByteArray& path) {
    return ::access(path.constData(), R_OK | W_OK) == 0;
}

bool inGroupNow(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (const gid_t g : groups) {
            if (g == gid) {
                return true;
            }
        }
    }
    return false;
}

bool inGroupConfigured(gid_t gid) {
    const passwd* user = getpwuid(getuid());
    if (user == nullptr) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t g : groups) {
        if (g == gid) {
            return true;
        }
    }
    return false;
}

GroupAdvice adviceFor(const struct stat& device) {
    GroupFacts facts;
    facts.gid = device.st_gid;
    facts.mode = device.st_mode;
    if (const group* g = getgrgid(device.st_gid)) {
        facts.groupName = g->gr_name;
    }
    facts.inGroupNow = inGroupNow(device.st_gid);
    facts.inGroupConfigured = inGroupConfigured(device.st_gid);
    return groupAdvice(facts);
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void openAdcPort(QSerialPort& port, const QString& portName) {
    openCheckedPort(port, checkAdcPort(portName));
}

CheckedPort checkAdcPort(const QString& portName) {
    if (portName.trimmed().isEmpty()) {
        throw OpenError(OpenFailure::NoPortName, QStringLiteral("no port name given"));
    }
    // Messages keep the user's spelling; the device is opened by its own path.
    const QString path = devicePathFor(portName);
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr) {
        const int error = errno;
        throw OpenError(classifyResolveError(error),
                        path + QStringLiteral(": ") + errnoText(error));
    }
    const QByteArray device(resolved);
    struct stat info {};
    if (::stat(device.constData(), &info) != 0) {
        const int error = errno;
        throw OpenError(classifyResolveError(error),
                        path + QStringLiteral(": ") + errnoText(error));
    }
    // A regular file, a FIFO or a directory must never be opened as a port:
    // opening a FIFO can block, and writing to a file would be silent data loss.
    if (!S_ISCHR(info.st_mode)) {
        throw OpenError(OpenFailure::NotATerminal, path + QStringLiteral(": not a serial port"));
    }
    if (isPtyMultiplexer(info.st_rdev)) {
        throw OpenError(OpenFailure::NotATerminal,
                        path +
                            QStringLiteral(": the pseudo-terminal multiplexer, not a serial port"));
    }

    // Before the port is opened for use, so a terminal in use sees no flush,
    // no line settings and no byte of ours. The look's own descriptor is held
    // until the port is open, so the device sees no last close in between.
    DeviceHold lookHold;
    const PortUse use = findPortUse(device.toStdString(), &lookHold);
    if (use.kind == PortUseKind::SessionTerminal) {
        const std::string user = describePortUser(use.user);
        throw OpenError(OpenFailure::TerminalInUse,
                        path + QStringLiteral(": the terminal of ") + QString::fromStdString(user),
                        {}, user);
    }
    if (use.kind == PortUseKind::HeldElsewhere) {
        const std::string user = describePortUser(use.user);
        throw OpenError(OpenFailure::InUse,
                        path + QStringLiteral(": held open by ") + QString::fromStdString(user), {},
                        user);
    }
    return {path, device, info};
}

void openCheckedPort(QSerialPort& port, const CheckedPort& checked) {
    const QString& path = checked.path;
    const QByteArray& device = checked.device;
    const struct stat& info = checked.info;
    port.setPortName(QFile::decodeName(device));
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);

    // QSerialPort opens with O_NOCTTY, takes a lock file and TIOCEXCL, so
    // another program opening the same port is refused.
    if (!port.open(QIODevice::ReadWrite)) {
        OpenFacts facts;
        facts.accessAllowed = mayOpen(device);
        facts.lockNameTooLong = lockNameTooLong(QFile::decodeName(device));
        facts.descriptorsLeft = descriptorsLeft();
        const auto failure = classifyOpenError(port.error(), facts);
        const QString detail = path + QStringLiteral(": ") + port.errorString();
        port.clearError();
        throw OpenError(failure, detail,
                        failure == OpenFailure::PermissionDenied ? adviceFor(info) : GroupAdvice{});
    }
    if (::isatty(static_cast<int>(port.handle())) != 1) {
        port.close();
        port.clearError();
        throw OpenError(OpenFailure::NotATerminal, path + QStringLiteral(": not a terminal"));
    }

    // Pseudo-terminals and some adapters refuse the modem-line ioctls; the
    // port still works, so these failures are not open failures.
    port.setDataTerminalReady(true);
    port.setRequestToSend(true);
    port.clear(QSerialPort::AllDirections);
    port.clearError();
}

bool lineHungUp(const QSerialPort& port) {
    return !port.isOpen() || descriptorHungUp(static_cast<int>(port.handle()));
}

} // namespace adc::serial
