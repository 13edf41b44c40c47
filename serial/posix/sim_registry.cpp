#include "sim_registry.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "port_use.hpp"

namespace adc::simreg {

namespace {

constexpr std::size_t kMaxEntryBytes = 4096;

// An open directory descriptor, closed on scope exit.
class DirFd {
public:
    explicit DirFd(int fd = -1) : fd_(fd) {}
    ~DirFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string describeUnsafe(const std::string& directory) {
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0) {
        return directory + ": " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return directory + " is a symbolic link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return directory + " is not a directory";
    }
    return directory + ": cannot be opened";
}

// Opens the folder without following a symlink and without waiting (a FIFO
// put in its place by another user would hold a blocking open even with
// O_DIRECTORY), and checks, on the opened descriptor itself, that only this
// user can reach it.
int openSafeDirectory(const std::string& directory, bool create, std::string* error) {
    if (create && mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = directory + ": " + std::strerror(errno);
        return -1;
    }
    const int fd =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = describeUnsafe(directory);
        return -1;
    }
    struct stat st {};
    std::string reason;
    if (fstat(fd, &st) != 0) {
        reason = directory + ": " + std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        reason = directory + " is not a directory";
    } else if (st.st_uid != getuid()) {
        reason = directory + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        reason = directory + " is open to other users";
    }
    if (!reason.empty()) {
        ::close(fd);
        *error = reason;
        return -1;
    }
    return fd;
}

std::optional<long> pidFromName(const char* name) {
    const char* end = name + std::strlen(name);
    long pid = 0;
    const auto [ptr, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc() || ptr != end || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// Reads an entry without ever blocking on it: only a small regular file of
// this user is opened, and then without following a link and without waiting
// (a FIFO swapped in between the look and the open would otherwise hold the
// caller until a writer came). Anything else is no entry.
struct Entry {
    std::string port;
    int splitMs = 0;
};

std::optional<Entry> readEntry(int dirFd, const char* name) {
    struct stat seen {};
    if (fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != getuid() || seen.st_size <= 0 ||
        seen.st_size > static_cast<off_t>(kMaxEntryBytes)) {
        return std::nullopt;
    }
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.st_dev &&
        st.st_ino == seen.st_ino) {
        char buf[kMaxEntryBytes + 1];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0 && static_cast<std::size_t>(n) <= kMaxEntryBytes) {
            text.assign(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // One absolute path of printable characters, then at most "split-ms N".
    Entry entry;
    const auto newline = text.find('\n');
    entry.port = text.substr(0, newline);
    if (newline != std::string::npos) {
        const std::string_view rest = std::string_view(text).substr(newline + 1);
        constexpr std::string_view kSplit = "split-ms ";
        if (!rest.starts_with(kSplit)) {
            return std::nullopt;
        }
        const auto digits = rest.substr(kSplit.size());
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), entry.splitMs);
        if (ec != std::errc{} || end != digits.data() + digits.size() || entry.splitMs < 0 ||
            entry.splitMs > 60000) {
            return std::nullopt;
        }
    }
    if (entry.port.empty() || entry.port.front() != '/') {
        return std::nullopt;
    }
    for (const char c : entry.port) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    return entry;
}

std::string procPath(long pid) {
    return "/proc/" + std::to_string(pid);
}

} // namespace

std::string registryDirectory() {
    return "/tmp/adc-sim-" + std::to_string(getuid());
}

bool registerSimulatorIn(const std::string& directory, long pid, const std::string& port,
                         std::string* error, int splitMs) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    if (port.empty() || port.find('\n') != std::string::npos || port.size() >= kMaxEntryBytes) {
        why = "unusable port path";
        return false;
    }
    const DirFd dir(openSafeDirectory(directory, true, &why));
    if (dir.get() < 0) {
        return false;
    }
    // Written aside and renamed, so a reader never sees half an entry.
    const std::string name = std::to_string(pid);
    const std::string temp = "." + name + ".tmp";
    unlinkat(dir.get(), temp.c_str(), 0);
    const int fd =
        openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = directory + "/" + temp + ": " + std::strerror(errno);
        return false;
    }
    const std::string text =
        port + "\n" + (splitMs > 0 ? "split-ms " + std::to_string(splitMs) + "\n" : "");
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
        why = directory + "/" + name + ": " + std::strerror(errno);
        unlinkat(dir.get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

void unregisterSimulatorIn(const std::string& directory, long pid) {
    std::string ignored;
    const DirFd dir(openSafeDirectory(directory, false, &ignored));
    if (dir.get() >= 0) {
        unlinkat(dir.get(), std::to_string(pid).c_str(), 0);
    }
}

bool isOurSimulator(long pid) {
    // /proc/PID belongs to the process's user; its name is what it was started as.
    struct stat st {};
    return pid > 0 && stat(procPath(pid).c_str(), &st) == 0 && st.st_uid == getuid() &&
           serial::readProcFile(procPath(pid) + "/comm") == std::string(kSimulatorName) + "\n";
}

bool servesTerminal(long pid, const std::string& port) {
    // A simulator serves a pseudo-terminal's slave side, and holds it open for
    // as long as it runs; a path that resolves to anything else is not its port.
    struct stat target {};
    if (stat(port.c_str(), &target) != 0 || !S_ISCHR(target.st_mode) ||
        !serial::isPtySlave(target.st_rdev) || access(port.c_str(), R_OK | W_OK) != 0) {
        return false;
    }
    const std::string fdDir = procPath(pid) + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool held = false;
    while (const dirent* e = readdir(fds)) {
        struct stat st {};
        if (e->d_name[0] != '.' && stat((fdDir + "/" + e->d_name).c_str(), &st) == 0 &&
            S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) {
            held = true;
            break;
        }
    }
    closedir(fds);
    return held;
}

std::vector<SimulatorEntry> liveSimulatorsIn(const std::string& directory) {
    std::vector<SimulatorEntry> live;
    std::string ignored;
    const int fd = openSafeDirectory(directory, false, &ignored);
    if (fd < 0) {
        return live;
    }
    const int scanFd = dup(fd);
    DIR* scan = scanFd >= 0 ? fdopendir(scanFd) : nullptr;
    if (scan == nullptr) {
        if (scanFd >= 0) {
            ::close(scanFd);
        }
        ::close(fd);
        return live;
    }
    while (const dirent* e = readdir(scan)) {
        const auto pid = pidFromName(e->d_name);
        if (!pid) {
            continue;
        }
        // The folder is this user's alone, so whatever cannot be a live
        // simulator's entry (a FIFO, a link, a huge file, a dead or foreign
        // process) is removed. An entry whose simulator still runs but whose
        // port has changed (its link replaced) is kept and only not offered.
        const auto entry = readEntry(fd, e->d_name);
        if (!entry || !isOurSimulator(*pid)) {
            unlinkat(fd, e->d_name, 0);
        } else if (servesTerminal(*pid, entry->port)) {
            live.push_back({*pid, entry->port, entry->splitMs});
        }
    }
    closedir(scan);
    ::close(fd);
    return live;
}

bool registerSimulator(const std::string& port, std::string* error, int splitMs) {
    return registerSimulatorIn(registryDirectory(), getpid(), port, error, splitMs);
}

int simulatorSplitMs(dev_t device) {
    for (const SimulatorEntry& entry : liveSimulators()) {
        struct stat st {};
        if (entry.splitMs > 0 && stat(entry.port.c_str(), &st) == 0 && st.st_rdev == device) {
            return entry.splitMs;
        }
    }
    return 0;
}

void unregisterSimulator() {
    unregisterSimulatorIn(registryDirectory(), getpid());
}

std::vector<SimulatorEntry> liveSimulators() {
    return liveSimulatorsIn(registryDirectory());
}

} // namespace adc::simreg
