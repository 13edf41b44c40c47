/*
 * Starts the simulator as a child process and plays the client on its terminal. SimProcess spawns
 * the program with a pipe on its stdout, takes the first line printed as the port path, and ends
 * the child when destroyed. PortClient opens that path and exchanges raw bytes.
 */
#include "sim_process.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as a wait without end.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// Turns digit pairs into bytes, so "3A09" gives 0x3A, 0x09. An odd last digit is dropped.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A failure on the way leaves port_ empty, which is how started() reports it.
SimProcess::SimProcess(const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> all{ADC_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not change or go away before the spawn.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, ADC_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this close, a child that died before printing would not show as end of file, and the
    // loop below would wait out its deadline.
    close(out[1]);
    stdoutFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    const auto deadline = Clock::now() + kPatience;
    std::string line;
    char c = 0;
    pollfd p{stdoutFd_, POLLIN, 0};
    while (poll(&p, 1, remainingMs(deadline)) > 0 && read(stdoutFd_, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    // Only a finished line counts; a path cut off by end of file or the deadline is discarded.
    if (c == '\n') {
        port_ = line;
    }
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        terminate();
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
    }
}

int SimProcess::waitForExit(milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The child is reaped and its number may be reused, so forgetting it keeps later calls
            // from signalling a stranger.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 || Clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return -1;
}

int SimProcess::terminate() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    const int status = waitForExit(kPatience);
    // pid_ is still set only if the wait did not reap the child, for instance because it ignored
    // SIGTERM.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return status;
}

PortClient::PortClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
        // Raw mode stops the terminal from echoing, translating line ends or holding bytes back
        // until a newline.
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

PortClient::~PortClient() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool PortClient::send(std::string_view bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

PortClient::Received PortClient::receive(std::size_t count, milliseconds patience) {
    Received got;
    const auto deadline = Clock::now() + patience;
    while (got.bytes.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            break;
        }
        if ((p.revents & POLLHUP) != 0) {
            got.hungUp = true;
            break;
        }
        std::uint8_t buf[64];
        // Asks for no more than is missing: with 4 of 10 bytes in hand it reads at most 6, and
        // later bytes stay for the next call.
        const ssize_t n = read(fd_, buf, std::min(sizeof buf, count - got.bytes.size()));
        if (n <= 0) {
            got.hungUp = true;
            break;
        }
        // Counting reads lets a test tell a reply that came in parts from one that came whole.
        ++got.reads;
        got.bytes.insert(got.bytes.end(), buf, buf + n);
    }
    return got;
}

} // namespace simtest
