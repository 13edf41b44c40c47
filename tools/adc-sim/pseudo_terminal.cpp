#include "pseudo_terminal.hpp"

#include "sim_registry.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace adc::sim {

namespace {

// Unread bytes beyond this mean no client is reading.
constexpr int kUnreadBacklogLimit = 512;

// The slave's descriptor is moved at least this high. Should this process's
// id ever be reused while a stale link still names /proc/PID/fd/N, the new
// process is far less likely to hold a terminal there than at 3, 4 or 255.
constexpr int kSlaveFdFloor = 300;

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool PseudoTerminal::open(std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        *error = errnoText("posix_openpt");
        return false;
    }
    const char* name = nullptr;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || (name = ptsname(master_)) == nullptr) {
        *error = errnoText("preparing the pseudo-terminal");
        close();
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        *error = errnoText(slavePath_.c_str());
        close();
        return false;
    }
    if (const int high = fcntl(slave_, F_DUPFD_CLOEXEC, kSlaveFdFloor); high >= 0) {
        ::close(slave_);
        slave_ = high;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
        *error = errnoText("raw mode");
        close();
        return false;
    }
    // A write must never block the loop when nobody drains the terminal.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = errnoText("non-blocking master");
        close();
        return false;
    }
    return true;
}

void PseudoTerminal::close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

void PseudoTerminal::dropUnreadBacklog() {
    int unread = 0;
    if (ioctl(slave_, TIOCINQ, &unread) == 0 && unread > kUnreadBacklogLimit) {
        tcflush(slave_, TCIFLUSH);
    }
}

void PseudoTerminal::send(std::span<const std::uint8_t> bytes) {
    if (master_ < 0 || bytes.empty()) {
        return;
    }
    dropUnreadBacklog();
    // A short or failed write loses bytes, as a line does; the clients must cope.
    [[maybe_unused]] const ssize_t written = ::write(master_, bytes.data(), bytes.size());
}

std::optional<long> simulatorLinkPid(const std::string& target) {
    // Exactly /proc/<digits>/fd/<digits>.
    long pid = 0;
    int fd = 0;
    int used = 0;
    if (std::sscanf(target.c_str(), "/proc/%ld/fd/%d%n", &pid, &fd, &used) != 2 ||
        static_cast<std::size_t>(used) != target.size() || pid <= 0 || fd < 0 ||
        target.find_first_of("+- ") != std::string::npos) {
        return std::nullopt;
    }
    return pid;
}

bool PortLink::make(const std::string& path, int terminalFd, std::string* error) {
    if (path.empty()) {
        *error = "the link path is empty";
        return false;
    }
    const std::string target =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(terminalFd);
    struct stat st {};
    bool replace = false;
    if (lstat(path.c_str(), &st) == 0) {
        char buf[4096];
        const ssize_t n = S_ISLNK(st.st_mode) ? readlink(path.c_str(), buf, sizeof buf) : -1;
        const std::string old = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
        const auto pid = simulatorLinkPid(old);
        if (!S_ISLNK(st.st_mode)) {
            *error = path + " already exists and is not a link; it is left as it is";
            return false;
        }
        if (!pid) {
            *error = path + " is a symlink adc-sim did not make (to " + (old.empty() ? "?" : old) +
                     "); it is left as it is: remove it or choose another path";
            return false;
        }
        if (st.st_uid != getuid()) {
            *error = path + " is another user's link; it is left as it is";
            return false;
        }
        if (adc::simreg::isOurSimulator(*pid)) {
            *error = path + " is the link of adc-sim " + std::to_string(*pid) +
                     ", which is still running";
            return false;
        }
        replace = true; // its simulator is gone: the link leads nowhere, or astray
    }
    // A stale link is replaced by renaming a new one over it, so the path is
    // never missing nor briefly someone else's; symlink() itself never
    // overwrites, should a file appear meanwhile.
    const std::string temp = replace ? path + ".adc-sim-" + std::to_string(getpid()) : path;
    if (replace) {
        ::unlink(temp.c_str());
    }
    if (symlink(target.c_str(), temp.c_str()) != 0 ||
        (replace && rename(temp.c_str(), path.c_str()) != 0)) {
        *error = errnoText(path.c_str());
        if (replace) {
            ::unlink(temp.c_str());
        }
        return false;
    }
    target_ = target;
    absolute_ = path;
    if (path.front() != '/') {
        if (char* cwd = getcwd(nullptr, 0)) {
            absolute_ = std::string(cwd) + "/" + path;
            std::free(cwd);
        }
    }
    return true;
}

void PortLink::remove() {
    if (absolute_.empty()) {
        return;
    }
    char buf[4096];
    const ssize_t n = readlink(absolute_.c_str(), buf, sizeof buf);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target_) {
        ::unlink(absolute_.c_str());
    }
    absolute_.clear();
}

} // namespace adc::sim
