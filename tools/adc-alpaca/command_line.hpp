// adc-alpaca's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace alpaca {

inline constexpr int kDefaultHttpPort = 11111;
inline constexpr int kDefaultDiscoveryPort = 32227;

struct Options {
    std::string port;                // the ADC's port, as adcctl and the panel take it
    std::string listen;              // empty: loopback only; "all": every interface
    int httpPort = kDefaultHttpPort; // 0: one the system picks
    std::optional<int> discoveryPort = kDefaultDiscoveryPort; // empty: off
    std::vector<std::string> allowedHosts; // names answered besides this computer's own
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error; // non-empty when the command line was refused
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageSynopsis();
std::string helpText();

} // namespace alpaca
