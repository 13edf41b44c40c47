// What the window shows for a status: exact decimal texts and control positions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame.hpp"

namespace adc {

// The exact decimal hundredths/100 with two decimals, at least minIntegerDigits
// before the separator, and a '-' only when the value is below zero.
std::string formatHundredths(int hundredths, int minIntegerDigits,
                             std::string_view decimalSeparator);

// "25.00℃": pattern 00.00 and the degree Celsius sign (UTF-8).
std::string temperatureText(const Status& status, std::string_view decimalSeparator);

// "45.00°": pattern 0.00 and the degree sign (UTF-8).
std::string altitudeText(const Status& status, std::string_view decimalSeparator);

enum class ModeChoice { Mode0, Mode1 };

struct DisplayUpdate {
    std::string temperature;
    std::string altitude;
    int compensationPosition = 0;   // already clamped to the slider's 0..255
    int tiltPosition = 0;           // already clamped to the slider's -80..80
    std::optional<ModeChoice> mode; // empty: leave the radio buttons as they are
};

// What the window must show for a decoded frame; nothing when no read is pending.
std::optional<DisplayUpdate> displayFor(const Status& status, bool readPending,
                                        std::string_view decimalSeparator);

} // namespace adc
