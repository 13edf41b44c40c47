/*
 * Builds the texts of the commands that carry a value and turns a command text into wire bytes.
 * Each builder checks its value first, so a number out of range throws before any text exists. The
 * builders leave the line ending off; frameCommand() appends it.
 */
#include "commands.hpp"

#include <stdexcept>

namespace adc {

namespace {

void requireRange(int value, int min, int max, const char* what) {
    if (value < min || value > max) {
        throw std::out_of_range(std::string(what) + " " + std::to_string(value) + " is outside " +
                                std::to_string(min) + ".." + std::to_string(max));
    }
}

// The width is a minimum, so longer numbers pass uncut. A minus sign would land behind the zeros,
// hence callers pass magnitudes.
std::string zeroPadded(int nonNegative, std::size_t width) {
    std::string digits = std::to_string(nonNegative);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

} // namespace

std::string modeCommand(int mode) {
    requireRange(mode, 0, 1, "mode");
    return std::string(mode == 0 ? kMode0 : kMode1);
}

std::string compensationDigits(int value) {
    requireRange(value, kCompensationMin, kCompensationMax, "compensation");
    return zeroPadded(value, 3);
}

std::string compensationCommand(int value) {
    return ":Co" + compensationDigits(value) + "#";
}

std::string tiltCommand(int degrees) {
    requireRange(degrees, kTiltMin, kTiltMax, "tilt");
    // Zero must take the minus sign, since parseCommandText() refuses ":Ti+00#".
    const char sign = degrees <= 0 ? '-' : '+';
    const int magnitude = degrees < 0 ? -degrees : degrees;
    return std::string(":Ti") + sign + zeroPadded(magnitude, 2) + "#";
}

std::vector<std::uint8_t> frameCommand(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() + kLineEnding.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and slip past the comparison
        // without this cast.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte > 0x7F) {
            throw std::invalid_argument("command text is not plain ASCII");
        }
        bytes.push_back(byte);
    }
    bytes.insert(bytes.end(), kLineEnding.begin(), kLineEnding.end());
    return bytes;
}

} // namespace adc
