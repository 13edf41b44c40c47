// Runs the real adc-sim and talks to it over its pseudo-terminal with plain POSIX calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Bounds for waits that should end long before; they only stop a broken test.
inline constexpr milliseconds kPatience{5000};

Bytes hex(std::string_view text);

class SimProcess {
public:
    // Starts adc-sim with `args` and reads the terminal path it prints.
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return !port_.empty(); }
    const std::string& port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends SIGTERM and waits; the exit status, or -1 when it did not exit normally.
    int terminate();
    // Waits for it to end by itself; the exit status, or -1 if it did not end in time.
    int waitForExit(milliseconds patience);

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string port_;
};

// A client of the simulated port, as a serial program would open it.
class PortClient {
public:
    explicit PortClient(const std::string& path);
    ~PortClient();
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(std::string_view bytes);

    struct Received {
        Bytes bytes;
        int reads = 0;
        bool hungUp = false;
    };
    // Reads until `count` bytes came, the line hung up, or `patience` passed.
    Received receive(std::size_t count, milliseconds patience = kPatience);

private:
    int fd_ = -1;
};

} // namespace simtest
