#include "terminal_port.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "port_use.hpp"

namespace adc::serial {

namespace {

constexpr const char* kLockDirectory = "/var/lock";

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool isPtyMultiplexerDevice(dev_t device) {
    return major(device) == 5 && minor(device) == 2;
}

// 9600 baud 8N1, no flow control, nothing translated, reads that never wait:
// what QSerialPort gives the port, so the two kinds of program see one line.
termios adcLine(termios line) {
    cfmakeraw(&line);
    line.c_iflag |= IGNPAR;
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    return line;
}

} // namespace

std::string TerminalPort::lockPathFor(const std::string& device) {
    constexpr std::string_view dev = "/dev/";
    if (device.compare(0, dev.size(), dev) != 0 || device.size() == dev.size()) {
        return {};
    }
    std::string name = "LCK.." + device.substr(dev.size());
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    if (name.size() > NAME_MAX) {
        return {};
    }
    return std::string(kLockDirectory) + "/" + name;
}

std::string TerminalPort::lockText(long pid, const std::string& program) {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        host[0] = '\0';
    }
    std::string machine = firstLine(readProcFile("/etc/machine-id"));
    if (machine.empty()) {
        machine = firstLine(readProcFile("/var/lib/dbus/machine-id"));
    }
    const std::string boot = firstLine(readProcFile("/proc/sys/kernel/random/boot_id"));
    return std::to_string(pid) + '\n' + program + '\n' + host + '\n' + machine + '\n' + boot + '\n';
}

std::optional<TerminalPort> TerminalPort::open(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string path = name.front() == '/' || name.front() == '.' ? name : "/dev/" + name;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    TerminalPort port;
    port.device_ = resolved;
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISCHR(info.st_mode) ||
        isPtyMultiplexerDevice(info.st_rdev)) {
        return std::nullopt;
    }
    port.lockPath_ = lockPathFor(port.device_);
    if (port.lockPath_.empty() || ::access(kLockDirectory, W_OK) != 0) {
        return std::nullopt;
    }

    // Nothing reaches the device before it is known to be free; the look's
    // descriptor stays open until ours is, so the line sees no last close.
    DeviceHold hold;
    if (findPortUse(port.device_, &hold).kind != PortUseKind::Free) {
        return std::nullopt;
    }
    // O_EXCL: an existing lock, live or stale, and a link planted in the
    // lock directory are both left alone. The flock is what tells a
    // QSerialPort program that the lock's owner still lives.
    port.lockFd_ =
        ::open(port.lockPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (port.lockFd_ < 0) {
        port.lockPath_.clear();
        return std::nullopt;
    }
    char self[PATH_MAX] = {};
    const ssize_t selfSize = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = selfSize > 0 ? std::string(self, static_cast<std::size_t>(selfSize)) : "";
    program = program.substr(program.find_last_of('/') + 1);
    if (::flock(port.lockFd_, LOCK_EX | LOCK_NB) != 0 ||
        !writeAll(port.lockFd_, lockText(::getpid(), program))) {
        return std::nullopt;
    }

    port.fd_ = ::open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    hold.release();
    if (port.fd_ < 0 || ::isatty(port.fd_) != 1 || ::ioctl(port.fd_, TIOCEXCL) != 0 ||
        ::tcgetattr(port.fd_, &port.saved_) != 0) {
        return std::nullopt;
    }
    port.restore_ = true;
    const termios line = adcLine(port.saved_);
    if (::tcsetattr(port.fd_, TCSANOW, &line) != 0) {
        return std::nullopt;
    }
    // Pseudo-terminals refuse the modem lines; the port works without them.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(port.fd_, TIOCMBIS, &lines);
    ::tcflush(port.fd_, TCIOFLUSH);
    return port;
}

TerminalPort::TerminalPort(TerminalPort&& other) noexcept
    : fd_(other.fd_), lockFd_(other.lockFd_), device_(std::move(other.device_)),
      lockPath_(std::move(other.lockPath_)), saved_(other.saved_), restore_(other.restore_) {
    other.fd_ = -1;
    other.lockFd_ = -1;
    other.lockPath_.clear();
}

TerminalPort::~TerminalPort() {
    close();
}

void TerminalPort::close() {
    if (fd_ >= 0) {
        if (restore_) {
            ::tcsetattr(fd_, TCSANOW, &saved_);
        }
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
    if (lockFd_ >= 0) {
        // Removed while still flocked, so no other program takes it for stale first.
        ::unlink(lockPath_.c_str());
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

} // namespace adc::serial
