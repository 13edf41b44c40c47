#include "port_use.hpp"

#include "holder_look.hpp"
#include "session_probe.hpp"

#include <cctype>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace adc::serial {

namespace {

// Linux's pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after).
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;
constexpr std::size_t kMaxProcFile = 4096;
constexpr unsigned long kKernelThreadFlag = 0x00200000; // PF_KTHREAD

std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string commOf(const std::string& procDir) {
    std::string name = readProcFile(procDir + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    return name;
}

// A terminal of any kind: the pseudo-terminal slaves, which sysfs does not
// list, and whatever sysfs puts in the tty class (serial ports, USB adapters,
// consoles). Other devices (/dev/null, /dev/zero) are open everywhere and are
// no one's port; the opener refuses them as not terminals.
bool isTerminalDevice(dev_t device) {
    if (isPtySlave(device)) {
        return true;
    }
    const std::string link = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device)) + "/subsystem";
    char target[256] = {};
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    const std::string_view text(target, size > 0 ? static_cast<std::size_t>(size) : 0);
    return text.ends_with("/class/tty");
}

class Dir {
public:
    explicit Dir(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~Dir() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

bool allDigits(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (std::isdigit(static_cast<unsigned char>(*name)) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isPtySlave(dev_t device) {
    return major(device) >= kPtySlaveFirstMajor && major(device) <= kPtySlaveLastMajor;
}

std::string readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    char text[kMaxProcFile];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

std::optional<ProcessTerminal> parseProcessTerminal(std::string_view stat) {
    // pid (comm) state ppid pgrp session tty_nr tpgid flags ...
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::size_t at = close + 1;
    while (fields.size() < 7) {
        while (at < stat.size() && stat[at] == ' ') {
            ++at;
        }
        const auto end = stat.find(' ', at);
        if (at >= stat.size()) {
            return std::nullopt;
        }
        fields.push_back(stat.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) {
            break;
        }
        at = end;
    }
    if (fields.size() < 6) {
        return std::nullopt;
    }
    const auto tty = number(fields[4]);
    const auto tpgid = number(fields[5]);
    if (!tty || !tpgid || *tty < 0) {
        return std::nullopt;
    }
    // Without the flags the process is taken for a user's, whose descriptors
    // are then looked through: slower, never wrong.
    unsigned long flags = 0;
    if (fields.size() > 6) {
        std::from_chars(fields[6].data(), fields[6].data() + fields[6].size(), flags);
    }
    // The kernel's encoding of tty_nr is the one glibc's major() and minor() read.
    return ProcessTerminal{static_cast<dev_t>(*tty), *tpgid, (flags & kKernelThreadFlag) != 0};
}

DeviceHold& DeviceHold::operator=(DeviceHold&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void DeviceHold::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<PortUser> sessionOf(dev_t device, const std::string& procRoot) {
    const Dir proc(procRoot);
    if (proc.get() == nullptr) {
        return std::nullopt;
    }
    std::optional<PortUser> session;
    while (const dirent* e = ::readdir(proc.get())) {
        if (!allDigits(e->d_name)) {
            continue;
        }
        const auto pid = number(e->d_name);
        const std::string dir = procRoot + "/" + e->d_name;
        const auto terminal = parseProcessTerminal(readProcFile(dir + "/stat"));
        // Name the program in the foreground where it can be found.
        if (pid && terminal && terminal->terminal == device &&
            (!session || *pid == terminal->foregroundGroup)) {
            session = PortUser{*pid, commOf(dir)};
        }
    }
    return session;
}

PortUse findPortUse(const std::string& path, DeviceHold* hold) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) || node.st_rdev == 0 ||
        !isTerminalDevice(node.st_rdev)) {
        return {};
    }
    DeviceHold probe(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const SessionProbe asked = probe.holds() ? probeSession(probe.fd()) : SessionProbe::Unknown;
    if (asked != SessionProbe::Free) {
        // A device that cannot be opened for the question (another user's
        // terminal, one held with TIOCEXCL) will not open for use either:
        // this is the way to a refusal, and may take its time.
        const auto session = sessionOf(node.st_rdev);
        if (session || asked == SessionProbe::Controlling) {
            return {PortUseKind::SessionTerminal, session.value_or(PortUser{}), true};
        }
    }
    const long self = static_cast<long>(::getpid());
    PortUse use;
    const HolderLook look = lookForHolder(node.st_rdev, self);
    if (look.holder) {
        use = {PortUseKind::HeldElsewhere, *look.holder};
    }
    use.lookFinished = look.finished || look.holder.has_value();
    if (hold != nullptr) {
        *hold = std::move(probe);
    }
    return use;
}

std::string describePortUser(const PortUser& user) {
    if (user.pid <= 0) {
        return "another session";
    }
    if (user.name.empty()) {
        return "process " + std::to_string(user.pid);
    }
    return user.name + " (pid " + std::to_string(user.pid) + ")";
}

} // namespace adc::serial
