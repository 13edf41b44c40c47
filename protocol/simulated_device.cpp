#include "simulated_device.hpp"

#include <cmath>
#include <numbers>

namespace adc::sim {

namespace {

constexpr double kSiderealDaySeconds = 86164.1;

double wave(double seconds, double period) {
    return std::sin(2.0 * std::numbers::pi * seconds / period);
}

std::int16_t hundredths(double value) {
    return static_cast<std::int16_t>(std::lround(value * 100.0));
}

} // namespace

SimulatedDevice::SimulatedDevice(bool still, Clock::time_point start)
    : still_(still), start_(start), rng_(std::random_device{}()) {}

void SimulatedDevice::apply(const DeviceCommand& command) {
    using Kind = DeviceCommand::Kind;
    switch (command.kind) {
    case Kind::Mode:
        mode_ = command.value;
        break;
    case Kind::Compensation:
        compensation_ = command.value;
        break;
    case Kind::Tilt:
        tilt_ = command.value;
        break;
    case Kind::GetStatus:
    case Kind::Reset:
        break;
    }
}

void SimulatedDevice::restoreDefaults() {
    mode_ = 0;
    compensation_ = 0;
    tilt_ = 0;
}

Status SimulatedDevice::status(Clock::time_point now) {
    double temperature = 25.0;
    double altitude = 45.0;
    if (!still_) {
        const double t = std::chrono::duration<double>(now - start_).count();
        // A board warming and cooling over half an hour, a faster wobble, and
        // the last digit of a real sensor flickering.
        std::uniform_int_distribution<int> flicker(-2, 2);
        temperature += 1.5 * wave(t, 1800.0) + 0.3 * wave(t, 170.0) + flicker(rng_) / 100.0;
        // A star rising from 45 degrees while the telescope tracks it: at most
        // the sidereal rate, a few hundredths of a degree between two reads.
        altitude += 40.0 * wave(t, kSiderealDaySeconds);
    }
    Status s;
    s.temperatureRaw = hundredths(temperature);
    s.altitudeRaw = hundredths(altitude);
    s.compensation = static_cast<std::int16_t>(compensation_);
    s.mode = static_cast<std::uint8_t>(mode_);
    s.tiltByte = static_cast<std::uint8_t>(tilt_ + 90);
    return s;
}

} // namespace adc::sim
