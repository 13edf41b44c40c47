#include "pseudo_terminal.hpp"

#include <cerrno>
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

bool PortLink::make(const std::string& path, const std::string& target, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        struct stat pointed {};
        if (!S_ISLNK(st.st_mode) || stat(path.c_str(), &pointed) == 0) {
            *error = path + " already exists";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        *error = errnoText(path.c_str());
        return false;
    }
    path_ = path;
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
    if (path_.empty()) {
        return;
    }
    char buf[4096];
    const ssize_t n = readlink(absolute_.c_str(), buf, sizeof buf);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target_) {
        ::unlink(absolute_.c_str());
    }
    path_.clear();
}

} // namespace adc::sim
