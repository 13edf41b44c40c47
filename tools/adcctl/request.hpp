// What the command line asks for, decided before any port is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace adcctl {

enum class Command { Help, Version, List, Status, Mode, Reset, Compensation, Tilt };

inline constexpr int kDefaultTimeoutMs = 1000;
inline constexpr int kMaxTimeoutMs = 600000;
inline constexpr int kMinWatchMs = 100;
inline constexpr int kMaxWatchMs = 86400000;

struct Request {
    Command command = Command::Help;
    std::string port;                  // as typed: a bare name or a path
    int value = 0;                     // mode, compensation or tilt
    bool json = false;                 // status only
    std::optional<int> watchMs;        // status only: repeat at this interval
    int timeoutMs = kDefaultTimeoutMs; // how long one status read may take
    bool confirm = true;               // settings and reset: wait until the ADC shows them

    friend bool operator==(const Request&, const Request&) = default;
};

struct ParsedRequest {
    Request request;
    std::string error; // non-empty: the command line is refused and nothing may be sent
};

// Reads the arguments after the program name.
ParsedRequest parseArguments(const std::vector<std::string>& args);

} // namespace adcctl
