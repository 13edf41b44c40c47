// Child processes for the measuring programs: adc-sim, and the windows they time.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace adc::bench {

class Child {
public:
    // Starts path with args; its stdout comes back through readLine(), its
    // stderr goes to stderrPath (appended) or is thrown away. Throws
    // std::runtime_error when it cannot be started.
    Child(const std::string& path, const std::vector<std::string>& args,
          const std::string& stderrPath = {});
    ~Child(); // stop()
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of its stdout without the newline; empty after timeoutMs or at its end.
    std::string readLine(int timeoutMs);

    // SIGTERM, then SIGKILL if it has not gone within 5 s; returns its wait status.
    int stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// adc-sim started with args; port() is the terminal it printed. Throws
// std::runtime_error when it prints none.
class Sim {
public:
    explicit Sim(const std::vector<std::string>& args, const std::string& logPath = {});
    const std::string& port() const { return port_; }
    pid_t pid() const { return child_.pid(); }

private:
    Child child_;
    std::string port_;
};

std::string programPath(const std::string& name); // a sibling program of the benchmarks

// How many status queries a Sim logged with -v to logPath has received so far.
long countQueries(const std::string& logPath);

} // namespace adc::bench
