#include "port_use.hpp"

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

// Linux's pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after)
// and their multiplexer, whose descriptors are the master sides.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;
constexpr unsigned kPtyMultiplexerMajor = 5;
constexpr unsigned kPtyMultiplexerMinor = 2;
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

long ptyIndex(dev_t slave) {
    return static_cast<long>((major(slave) - kPtySlaveFirstMajor) * 256 + minor(slave));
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

struct Holding {
    bool device = false;    // holds `device` itself
    bool ptyMaster = false; // holds the master side of that pseudo-terminal
};

// Which of the process's descriptors lead to the device. Links are read
// before anything is followed, so a descriptor on a stalled network file
// system cannot hold us up.
Holding holdingOf(const std::string& procDir, dev_t device) {
    Holding holding;
    const std::string fdDir = procDir + "/fd";
    const Dir fds(fdDir);
    if (fds.get() == nullptr) {
        return holding; // not ours to see
    }
    const bool pty = isPtySlave(device);
    while (const dirent* e = ::readdir(fds.get())) {
        if (!allDigits(e->d_name)) {
            continue;
        }
        const std::string link = fdDir + "/" + e->d_name;
        char target[16] = {};
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size < 5 || std::string_view(target, 5) != "/dev/") {
            continue;
        }
        struct stat st {};
        if (::stat(link.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            continue;
        }
        if (st.st_rdev == device) {
            holding.device = true;
        } else if (pty && major(st.st_rdev) == kPtyMultiplexerMajor &&
                   minor(st.st_rdev) == kPtyMultiplexerMinor) {
            const std::string info = readProcFile(procDir + "/fdinfo/" + e->d_name);
            const auto at = info.find("tty-index:");
            if (at != std::string::npos) {
                std::size_t from = at + 10;
                while (from < info.size() && (info[from] == '\t' || info[from] == ' ')) {
                    ++from;
                }
                std::size_t to = from;
                while (to < info.size() && std::isdigit(static_cast<unsigned char>(info[to]))) {
                    ++to;
                }
                holding.ptyMaster =
                    holding.ptyMaster ||
                    number(std::string_view(info).substr(from, to - from)) == ptyIndex(device);
            }
        }
    }
    return holding;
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

PortUse findPortUse(dev_t device, const std::string& procRoot) {
    const Dir proc(procRoot);
    if (device == 0 || !isTerminalDevice(device) || proc.get() == nullptr) {
        return {};
    }
    const long self = static_cast<long>(::getpid());
    std::optional<PortUser> session;
    std::optional<PortUser> holder;
    while (const dirent* e = ::readdir(proc.get())) {
        if (!allDigits(e->d_name)) {
            continue;
        }
        const auto pid = number(e->d_name);
        if (!pid) {
            continue;
        }
        const std::string dir = procRoot + "/" + e->d_name;
        const auto terminal = parseProcessTerminal(readProcFile(dir + "/stat"));
        if (terminal && terminal->terminal == device) {
            // Name the program in the foreground where it can be found.
            if (!session || *pid == terminal->foregroundGroup) {
                session = PortUser{*pid, commOf(dir)};
            }
            continue;
        }
        // Most entries on a small computer are kernel threads, which hold no
        // files: their descriptor lists are not worth a look.
        if (*pid == self || holder || (terminal && terminal->kernelThread)) {
            continue;
        }
        const Holding holding = holdingOf(dir, device);
        if (holding.device && !holding.ptyMaster) {
            holder = PortUser{*pid, commOf(dir)};
        }
    }
    if (session) {
        return {PortUseKind::SessionTerminal, *session};
    }
    if (holder) {
        return {PortUseKind::HeldElsewhere, *holder};
    }
    return {};
}

std::string describePortUser(const PortUser& user) {
    if (user.name.empty()) {
        return "process " + std::to_string(user.pid);
    }
    return user.name + " (pid " + std::to_string(user.pid) + ")";
}

} // namespace adc::serial
