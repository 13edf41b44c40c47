#include "tty_ports.hpp"

#include <QHash>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace adc::serial {

namespace {

// uevent files and udev's records are a few hundred bytes; a file past this is no such file.
constexpr qsizetype kMostRead = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray content;
    char buffer[4096];
    bool whole = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            whole = true;
        }
        if (n <= 0 || content.size() + n > kMostRead) {
            break;
        }
        content.append(buffer, n);
    }
    ::close(fd);
    return whole ? std::optional<QByteArray>(content) : std::nullopt;
}

std::optional<QByteArray> linkTarget(int dirFd, const char* name) {
    char target[4096];
    const ssize_t n = ::readlinkat(dirFd, name, target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
        return std::nullopt;
    }
    return QByteArray(target, n);
}

// The path a link in `dir` points to, worked out from the text alone: sysfs links
// are relative and run through real directories only, so this is where realpath()
// would land, without its stat of every step.
QByteArray resolve(const QByteArray& dir, const QByteArray& target) {
    QList<QByteArray> parts;
    if (!target.startsWith('/')) {
        parts = dir.split('/');
    }
    for (const QByteArray& part : target.split('/')) {
        if (part == "..") {
            if (parts.size() > 1) {
                parts.removeLast();
            }
        } else if (!part.isEmpty() && part != ".") {
            parts.append(part);
        }
    }
    QByteArray path = parts.join('/');
    return path.startsWith('/') ? path : '/' + path;
}

QByteArray lastPart(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// udev's parent of a device: the nearest directory above it, within the device
// tree, that is a device itself (has a uevent file). Empty when there is none, as
// for every virtual terminal. The answer for a directory is kept in `known`: the
// sixty-odd virtual terminals all live in one.
QByteArray parentDevice(const QByteArray& path, const QByteArray& devicesRoot,
                        QHash<QByteArray, QByteArray>& known) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < devicesRoot.size()) {
        return {};
    }
    const QByteArray dir = path.left(slash);
    if (const auto found = known.constFind(dir); found != known.cend()) {
        return found.value();
    }
    const QByteArray parent = ::access((dir + "/uevent").constData(), F_OK) == 0
                                  ? dir
                                  : parentDevice(dir, devicesRoot, known);
    known.insert(dir, parent);
    return parent;
}

using Properties = QHash<QByteArray, QByteArray>;

// KEY=value lines, as a uevent file holds them; `prefix` picks the lines of a
// udev record that carry properties ("E:"). As libudev reads them: a carriage return
// ends a line too, a later line wins, and a last line with no line end is not taken.
void addProperties(QByteArray text, const QByteArray& prefix, Properties& into) {
    QList<QByteArray> lines = text.replace('\r', '\n').split('\n');
    lines.removeLast(); // what follows the last line feed
    for (const QByteArray& line : lines) {
        if (!line.startsWith(prefix)) {
            continue;
        }
        const qsizetype equals = line.indexOf('=', prefix.size());
        if (equals > prefix.size()) {
            into.insert(line.mid(prefix.size(), equals - prefix.size()), line.mid(equals + 1));
        }
    }
}

// Terminals with no device behind them that QSerialPortInfo keeps all the same:
// Bluetooth's rfcomm0-255, tty0tty's null modems, a USB gadget's serial function.
bool keptWithoutDevice(const QString& name) {
    if (name.startsWith(QLatin1String("rfcomm"))) {
        bool ok = false;
        const int number = QStringView(name).mid(6).toInt(&ok);
        return ok && number >= 0 && number <= 255;
    }
    return name.startsWith(QLatin1String("tnt")) || name.startsWith(QLatin1String("ttyGS"));
}

// udev's words for a device: its uevent's properties, then those its rules
// recorded (the record is named for the device number, or for the name without one).
Properties udevProperties(const QByteArray& uevent, const QByteArray& sysname,
                          const TtyRoots& roots) {
    Properties properties;
    addProperties(uevent, {}, properties);
    const QByteArray major = properties.value("MAJOR");
    const QByteArray minor = properties.value("MINOR");
    const QByteArray id =
        !major.isEmpty() && !minor.isEmpty() ? "c" + major + ":" + minor : "+tty:" + sysname;
    if (const auto record = readSmallFile(roots.udevData + "/" + id)) {
        addProperties(*record, "E:", properties);
    }
    return properties;
}

quint16 hexIdentifier(const QByteArray& text, bool& has) {
    return static_cast<quint16>(QString::fromLatin1(text).toInt(&has, 16));
}

struct Listed {
    QByteArray path; // udev sorts by it
    FoundPort port;
};

// One entry of the class: the port, or nothing when it is left out.
std::optional<Listed> examine(int classFd, const char* entry, const TtyRoots& roots,
                              const UartProbe& probe, QHash<QByteArray, QByteArray>& parents) {
    const auto target = linkTarget(classFd, entry);
    if (!target) {
        return std::nullopt;
    }
    const QByteArray devicesRoot = roots.sys + "/devices";
    const QByteArray path = resolve(roots.sys + "/class/tty", *target);
    if (!path.startsWith(devicesRoot + "/")) {
        return std::nullopt;
    }
    QByteArray sysname = lastPart(path);
    FoundPort port;
    port.name = QString::fromLatin1(sysname).replace(QLatin1Char('!'), QLatin1Char('/'));
    const QByteArray parent = parentDevice(path, devicesRoot, parents);
    if (parent.isEmpty() && !keptWithoutDevice(port.name)) {
        return std::nullopt;
    }
    const auto uevent = readSmallFile(path + "/uevent");
    if (!uevent) {
        return std::nullopt; // a link left behind by a device that has gone
    }
    const Properties properties = udevProperties(*uevent, sysname, roots);
    QByteArray devname = properties.value("DEVNAME");
    if (!devname.isEmpty() && !devname.startsWith("/dev/")) {
        devname.prepend("/dev/");
    }
    port.location = QString::fromLatin1(devname);
    if (!parent.isEmpty()) {
        const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto driver = parentFd >= 0 ? linkTarget(parentFd, "driver") : std::nullopt;
        if (parentFd >= 0) {
            ::close(parentFd);
        }
        if (driver && lastPart(*driver) == "serial8250" && !probe(devname)) {
            return std::nullopt;
        }
        port.description = QString::fromLatin1(properties.value("ID_MODEL"))
                               .replace(QLatin1Char('_'), QLatin1Char(' '));
        port.manufacturer = QString::fromLatin1(properties.value("ID_VENDOR"))
                                .replace(QLatin1Char('_'), QLatin1Char(' '));
        bool hasVendor = false;
        bool hasProduct = false;
        const quint16 vendor = hexIdentifier(properties.value("ID_VENDOR_ID"), hasVendor);
        const quint16 product = hexIdentifier(properties.value("ID_MODEL_ID"), hasProduct);
        if (hasVendor && hasProduct) {
            port.vendorId = vendor;
            port.productId = product;
        }
    }
    return Listed{path, port};
}

} // namespace

bool hasUart(const QByteArray& devnode) {
    const int fd = ::open(devnode.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) != -1 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

std::optional<QList<FoundPort>> listTtyPorts(const TtyRoots& roots, const UartProbe& probe) {
    const QByteArray classDir = roots.sys + "/class/tty";
    DIR* dir = ::opendir(classDir.constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<Listed> listed;
    QHash<QByteArray, QByteArray> parents;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (auto one = examine(::dirfd(dir), entry->d_name, roots, probe, parents)) {
            listed.push_back(std::move(*one));
        }
    }
    ::closedir(dir);
    // libudev's order: by path, a step at a time (so 1-1/ comes before 1-1.4/).
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.path.split('/') < b.path.split('/');
    });
    QList<FoundPort> ports;
    for (Listed& one : listed) {
        ports.append(std::move(one.port));
    }
    return ports;
}

} // namespace adc::serial
