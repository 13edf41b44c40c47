// The ADC as a Switch device's channels: what each is, its range and step,
// its value in a status reply, and the command that sets it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "frame.hpp"

namespace alpaca {

enum Channel : int { kMode = 0, kCompensation, kTilt, kAltitude, kTemperature, kChannelCount };

struct ChannelInfo {
    const char* name;
    const char* description;
    double min;
    double max;
    double step;
    bool writable;
};

std::span<const ChannelInfo> channels();

bool validChannel(int id);

// The channel's value in a reading, exactly as the reply carries it (values
// the ADC cannot be set to included: the device's word is reported, not
// judged). Altitude and temperature in degrees, exact to the hundredth.
double channelValue(int id, const adc::Status& status);
// For those two: the value in hundredths, so replies can be written exactly.
int channelHundredths(int id, const adc::Status& status);

// What the reading holds for the channel when that lies outside its Min..Max,
// in words that name what the ADC reports ("the ADC reports tilt 90 (byte
// 180), outside -80 to 80"); empty when the value is within. Such a value is
// never reported as the channel's value, nor clamped into its range.
std::string outsideRange(int id, const adc::Status& status);

// A value to send to a writable channel.
struct Setting {
    int channel = kMode;
    int value = 0;

    friend bool operator==(const Setting&, const Setting&) = default;
};

enum class SettingFault { None, NotFinite, OutOfRange };

struct SettingRequest {
    std::optional<Setting> setting;
    SettingFault fault = SettingFault::None;
};

// The setting for a value asked of a writable channel: a value between steps
// becomes the nearest one the ADC takes (halves away from zero); NaN,
// infinities and values outside Min..Max are refused.
SettingRequest settingFor(int id, double value);

// The command text (":Co200#" and the like).
std::string settingCommand(const Setting& setting);

// The value a reading shows for the setting's channel, in words: "compensation 12".
std::string reportedValue(const Setting& setting, const adc::Status& status);

} // namespace alpaca
