// The device's view of a command text: what a received ":....#" asks for.
#pragma once

#include <optional>
#include <string_view>

namespace adc {

struct DeviceCommand {
    enum class Kind { GetStatus, Mode, Reset, Compensation, Tilt };
    Kind kind = Kind::GetStatus;
    int value = 0; // the mode, compensation or tilt; 0 for the others

    friend bool operator==(const DeviceCommand&, const DeviceCommand&) = default;
};

// Parses one whole command text such as ":Co007#" (without the line ending).
// Anything that the panel would never send, including values out of range,
// gives nothing.
std::optional<DeviceCommand> parseCommandText(std::string_view text);

} // namespace adc
