#include "indi_test_client.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace inditest {

namespace {

using Clock = std::chrono::steady_clock;

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

} // namespace

IndiServer::IndiServer(const std::string& home) : home_(home) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 59999);
    const std::string logPath = home_ + "/server.log";
    // A free port can be taken between the check and indiserver's bind, so
    // a server that does not come up is tried again on another.
    for (int attempt = 0; attempt < 10 && pid_ < 0; ++attempt) {
        const int port = ports(random);
        if (const int probe = connectLoopback(port); probe >= 0) {
            close(probe);
            continue;
        }
        // Every indiserver also listens on a local socket, of one name for all
        // unless told: a second server at the same time would fail on it.
        std::vector<std::string> args{
            INDISERVER_PATH,      "-v",         "-r", "0", "-u", home_ + "/indiserver", "-p",
            std::to_string(port), INDI_ADC_PATH};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env{"HOME=" + home_};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HOME=", 5) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int rc =
            posix_spawn(&pid, INDISERVER_PATH, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return;
        }
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline && running(pid)) {
            if (const int fd = connectLoopback(port); fd >= 0) {
                close(fd);
                pid_ = pid;
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        if (pid_ < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

IndiServer::~IndiServer() {
    const pid_t driver = driverPid();
    stop();
    // Without indiserver the driver reads end of file and exits; it is not
    // left behind if it does not.
    for (int i = 0; i < 100 && running(driver); ++i) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    if (running(driver)) {
        kill(driver, SIGKILL);
    }
}

void IndiServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

pid_t IndiServer::driverPid() const {
    if (pid_ <= 0) {
        return -1;
    }
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = -1;
        if (rest >> state >> parent && parent == pid_ && state != 'Z') {
            found = pid;
            break;
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

std::string IndiServer::log() const {
    std::ifstream in(home_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<bool> exclusiveFlag(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    int flag = 0;
    const int rc = ioctl(fd, TIOCGEXCL, &flag);
    const bool terminal = isatty(fd) == 1;
    close(fd);
    if (rc == 0) {
        return flag != 0;
    }
    if (!terminal) {
        return std::nullopt;
    }
    // A terminal that cannot be asked (qemu-user does not pass TIOCGEXCL on)
    // is judged by what the flag does: it turns away everyone but root.
    const auto error = openErrorAsNobody(path);
    if (!error || (*error != 0 && *error != EBUSY)) {
        return std::nullopt;
    }
    return *error == EBUSY;
}

std::optional<int> openErrorAsNobody(const std::string& path) {
    if (geteuid() != 0) {
        return std::nullopt;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return errno;
    }
    const std::string device = real;
    std::free(real);
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        return errno;
    }
    // Read and write for others for the moment, so that only the exclusive
    // flag can refuse nobody.
    chmod(device.c_str(), info.st_mode | S_IROTH | S_IWOTH);
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(255);
        }
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    const bool ended = child > 0 && waitpid(child, &status, 0) == child;
    chmod(device.c_str(), info.st_mode & 07777);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

bool sendRaw(int port, const std::string& xml) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        return false;
    }
    bool sent = send(fd, xml.data(), xml.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(xml.size());
    // indiserver closes its side once it has read our end of file, after
    // what came before it.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    pollfd p{fd, POLLIN, 0};
    while (sent && poll(&p, 1, static_cast<int>(kPatience.count())) > 0 &&
           read(fd, sink, sizeof sink) > 0) {
    }
    close(fd);
    return sent;
}

std::string exchangeRaw(int port, const std::string& xml, const std::string& until) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        return {};
    }
    std::string got;
    if (send(fd, xml.data(), xml.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(xml.size())) {
        const auto deadline = Clock::now() + kPatience;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (got.find(until) == std::string::npos && Clock::now() < deadline &&
               poll(&p, 1, 100) >= 0) {
            if ((p.revents & POLLIN) != 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                got.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    close(fd);
    return got;
}

bool running(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    return rest >> state && state != 'Z';
}

} // namespace inditest
