// The simulated device at work: reads commands off the terminal and answers
// them until a signal arrives or the line is hung up.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "command_stream.hpp"
#include "line_noise.hpp"
#include "pseudo_terminal.hpp"
#include "reply_queue.hpp"
#include "sim_options.hpp"
#include "simulated_device.hpp"

namespace adc::sim {

class Simulator {
public:
    Simulator(const Options& options, PseudoTerminal& terminal);

    // Runs until `signalFd` becomes readable or the line is hung up.
    // Returns false on an unexpected I/O error.
    bool run(int signalFd);

private:
    bool readCommands(Clock::time_point now); // false when the terminal failed
    void handle(const std::string& text, Clock::time_point now);
    void reply(Clock::time_point now);
    void sendDue(Clock::time_point now);
    void sendNoise(Clock::time_point now);
    void finishRestartIfDue(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
    void log(const std::string& line) const;

    const Options& options_;
    PseudoTerminal& terminal_;
    CommandStream stream_;
    SimulatedDevice device_;
    std::minstd_rand rng_;
    LineNoise noise_;
    ReplyQueue outgoing_;
    Clock::time_point restartEnds_{};
    bool restarting_ = false;
    Clock::time_point nextNoise_{};
    Clock::time_point lastNoise_{};
    long commandsHandled_ = 0;
    bool hungUp_ = false;
};

} // namespace adc::sim
