// What a simulated ADC knows: its settings, and the temperature and altitude
// it would measure at a given moment. adc-sim answers on a pseudo-terminal
// from it, and indi_adc from it in its Simulation mode.
#pragma once

#include <chrono>
#include <random>

#include "device_commands.hpp"
#include "frame.hpp"

namespace adc::sim {

using Clock = std::chrono::steady_clock;

class SimulatedDevice {
public:
    // With `still`, temperature and altitude never move.
    SimulatedDevice(bool still, Clock::time_point start);

    // Takes a setting; a status query or restart changes nothing here.
    void apply(const DeviceCommand& command);

    // The settings a freshly started device has.
    void restoreDefaults();

    Status status(Clock::time_point now);

private:
    bool still_;
    Clock::time_point start_;
    std::minstd_rand rng_;
    int mode_ = 0;
    int compensation_ = 0;
    int tilt_ = 0;
};

} // namespace adc::sim
