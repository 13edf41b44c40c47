#include "switch_channels.hpp"

#include <array>
#include <cmath>

#include "commands.hpp"

namespace alpaca {

namespace {

// Altitude is a signed 16-bit count of hundredths; so is the temperature,
// whose raw values above 20000 stand for lower ones (see Status), so its
// highest reading is 200.00.
constexpr std::array<ChannelInfo, kChannelCount> kChannels{{
    {"Mode", "Working mode of the ADC: 0 or 1", 0, 1, 1, true},
    {"Compensation",
     "Colour-difference compensation, 0 to 255: how strongly the ADC corrects the colour "
     "fringes the atmosphere spreads stars into low in the sky",
     adc::kCompensationMin, adc::kCompensationMax, 1, true},
    {"Tilt", "Horizontal tilt compensation of the ADC in degrees, -80 to +80", adc::kTiltMin,
     adc::kTiltMax, 1, true},
    {"Altitude", "Altitude of the telescope above the horizon in degrees, as the ADC measures it",
     -327.68, 327.67, 0.01, false},
    {"Temperature", "Temperature of the ADC's circuit board in degrees Celsius", -327.68, 200.00,
     0.01, false},
}};

} // namespace

std::span<const ChannelInfo> channels() {
    return kChannels;
}

bool validChannel(int id) {
    return id >= 0 && id < kChannelCount;
}

int channelHundredths(int id, const adc::Status& status) {
    switch (id) {
    case kAltitude:
        return status.altitudeRaw;
    case kTemperature:
        return status.temperatureHundredths();
    default:
        return static_cast<int>(std::lround(channelValue(id, status) * 100));
    }
}

double channelValue(int id, const adc::Status& status) {
    switch (id) {
    case kMode:
        return status.mode;
    case kCompensation:
        return status.compensation;
    case kTilt:
        return status.tilt();
    case kAltitude:
        return status.altitude();
    case kTemperature:
        return status.temperature();
    default:
        return 0;
    }
}

std::string outsideRange(int id, const adc::Status& status) {
    const ChannelInfo& info = kChannels.at(static_cast<std::size_t>(id));
    const double value = channelValue(id, status);
    if (value >= info.min && value <= info.max) {
        return {};
    }
    const auto range = " to " + std::to_string(static_cast<int>(info.max));
    switch (id) {
    case kMode:
        return "the ADC reports mode " + std::to_string(status.mode) + ", neither 0 nor 1";
    case kCompensation:
        return "the ADC reports compensation " + std::to_string(status.compensation) +
               ", outside 0" + range;
    case kTilt:
        return "the ADC reports tilt " + std::to_string(status.tilt()) + " (byte " +
               std::to_string(status.tiltByte) + "), outside -80" + range;
    default:
        return "the ADC reports " + std::to_string(value) + ", outside its range";
    }
}

SettingRequest settingFor(int id, double value) {
    if (!std::isfinite(value)) {
        return {std::nullopt, SettingFault::NotFinite};
    }
    const ChannelInfo& info = kChannels.at(static_cast<std::size_t>(id));
    if (value < info.min || value > info.max) {
        return {std::nullopt, SettingFault::OutOfRange};
    }
    return {Setting{id, static_cast<int>(std::lround(value))}, SettingFault::None};
}

std::string settingCommand(const Setting& setting) {
    switch (setting.channel) {
    case kMode:
        return adc::modeCommand(setting.value);
    case kCompensation:
        return adc::compensationCommand(setting.value);
    default:
        return adc::tiltCommand(setting.value);
    }
}

std::string reportedValue(const Setting& setting, const adc::Status& status) {
    switch (setting.channel) {
    case kMode:
        return "mode " + std::to_string(status.mode);
    case kCompensation:
        return "compensation " + std::to_string(status.compensation);
    default:
        return "tilt " + std::to_string(status.tilt());
    }
}

} // namespace alpaca
