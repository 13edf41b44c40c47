/*
 * Starts helper programs with their stdout on a pipe, reads that output line by line with a time
 * limit, and ends them. Child owns the process and the pipe's read end; Sim builds on it by taking
 * the first line printed as its port. countQueries works apart from both, from the log file that a
 * Sim's stderr is appended to.
 */
#include "child_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace adc::bench {

Child::Child(const std::string& path, const std::vector<std::string>& args,
             const std::string& stderrPath) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 below gives it a stdout
    // copy without that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const std::string errPath = stderrPath.empty() ? "/dev/null" : stderrPath;
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Owns the strings that argv points into, so it must be complete before the pointers are taken
    // and must outlive the spawn.
    std::vector<std::string> argvStore{path};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end open, readLine would never see the end of the output after
    // the child exits.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + path);
    }
    out_ = pipeFds[0];
}

Child::~Child() {
    stop();
    if (out_ >= 0) {
        close(out_);
    }
}

std::string Child::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looks in the buffer first, as one read may bring several lines; the rest waits for the
        // next call.
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        // The wait is recomputed each round, so output arriving in pieces cannot stretch the
        // deadline. A partial line stays buffered when time runs out.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buf[512];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            return {};
        }
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

int Child::stop() {
    if (pid_ <= 0) {
        return 0;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    // 500 tries 10 ms apart make up the 5 s of grace.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Marks the child as reaped: a later stop(), such as the destructor's, returns 0 and
            // cannot signal a reused pid.
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // May block, since SIGKILL cannot be caught or ignored.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

// port_ reads from child_, so child_ must stay declared first. If the constructor throws, child_
// is still destroyed, which stops the simulator.
Sim::Sim(const std::vector<std::string>& args, const std::string& logPath)
    : child_(ADC_SIM_PATH, args, logPath), port_(child_.readLine(5000)) {
    if (port_.empty()) {
        throw std::runtime_error("adc-sim printed no terminal");
    }
}

std::string programPath(const std::string& name) {
    return std::string(ADC_BENCH_DIR) + "/" + name;
}

long countQueries(const std::string& logPath) {
    // Reads the log from the start on each call, so the result is a running total; a file that
    // cannot be opened counts as 0.
    std::ifstream in(logPath);
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
        n += line.find("received :GetAl#") != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace adc::bench
