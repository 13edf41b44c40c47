/*
 * Reads a command text, without its line ending, back into a kind and a value. Fixed texts are
 * compared whole; the rest must fit a seven-character shape, and a mismatch gives nullopt, not an
 * exception.
 */
#include "device_commands.hpp"

#include "commands.hpp"

namespace adc {

namespace {

// Callers pass two or three characters, so the value stays within 999 and cannot overflow.
std::optional<int> digitsValue(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<DeviceCommand> parseCommandText(std::string_view text) {
    using Kind = DeviceCommand::Kind;
    if (text == kGetStatus) {
        return DeviceCommand{Kind::GetStatus, 0};
    }
    if (text == kMode0 || text == kMode1) {
        return DeviceCommand{Kind::Mode, text == kMode0 ? 0 : 1};
    }
    if (text == kReset) {
        return DeviceCommand{Kind::Reset, 0};
    }
    if (text.size() != 7 || text.front() != ':' || text.back() != '#') {
        return std::nullopt;
    }
    if (text.substr(1, 2) == "Co") {
        const auto value = digitsValue(text.substr(3, 3));
        // No lower bound is needed: digitsValue() refuses a sign.
        if (value && *value <= kCompensationMax) {
            return DeviceCommand{Kind::Compensation, *value};
        }
        return std::nullopt;
    }
    if (text.substr(1, 2) == "Ti" && (text[3] == '-' || text[3] == '+')) {
        const auto magnitude = digitsValue(text.substr(4, 2));
        // One limit on the magnitude serves both signs: "-80" passes, "+81" does not.
        if (!magnitude || *magnitude > kTiltMax || (text[3] == '+' && *magnitude == 0)) {
            return std::nullopt;
        }
        return DeviceCommand{Kind::Tilt, text[3] == '-' ? -*magnitude : *magnitude};
    }
    return std::nullopt;
}

} // namespace adc
