// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace adc::sim {

struct Options {
    std::string link;                // empty: no symlink
    bool still = false;              // temperature and altitude frozen
    bool silent = false;             // never answers
    bool noise = false;              // stray bytes between replies
    bool noiseBeforeReply = false;   // a burst of noise before every reply
    int splitMs = 0;                 // 0: each reply in one write
    int replyDelayMs = 0;            // how long the device takes to answer
    std::vector<std::uint8_t> frame; // empty: answer with the device's own status
    std::optional<long> hangupAfter; // hang up after this many commands
    bool ignoreSettings = false;     // settings never take effect (lost on the way)
    int restartMs = 300;             // how long a restart keeps it deaf and mute
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error; // non-empty when the command line was refused
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText(const std::string& program);

} // namespace adc::sim
