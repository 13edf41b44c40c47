#include "display.hpp"

#include <algorithm>
#include <cstdlib>

#include "commands.hpp"

namespace adc {

std::string formatHundredths(int hundredths, int minIntegerDigits,
                             std::string_view decimalSeparator) {
    const long magnitude = std::labs(static_cast<long>(hundredths));
    std::string integerPart = std::to_string(magnitude / 100);
    if (integerPart.size() < static_cast<std::size_t>(minIntegerDigits)) {
        integerPart.insert(0, static_cast<std::size_t>(minIntegerDigits) - integerPart.size(), '0');
    }
    const long fraction = magnitude % 100;
    std::string text;
    if (hundredths < 0) {
        text += '-';
    }
    text += integerPart;
    text += decimalSeparator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

std::string temperatureText(const Status& status, std::string_view decimalSeparator) {
    return formatHundredths(status.temperatureHundredths(), 2, decimalSeparator) + "\u2103";
}

std::string altitudeText(const Status& status, std::string_view decimalSeparator) {
    return formatHundredths(status.altitudeRaw, 1, decimalSeparator) + "\u00B0";
}

std::optional<DisplayUpdate> displayFor(const Status& status, bool readPending,
                                        std::string_view decimalSeparator) {
    if (!readPending) {
        return std::nullopt;
    }
    DisplayUpdate update;
    update.temperature = temperatureText(status, decimalSeparator);
    update.altitude = altitudeText(status, decimalSeparator);
    update.compensationPosition =
        std::clamp<int>(status.compensation, kCompensationMin, kCompensationMax);
    update.tiltPosition = std::clamp(status.tilt(), kTiltMin, kTiltMax);
    if (status.mode == 0) {
        update.mode = ModeChoice::Mode0;
    } else if (status.mode == 1) {
        update.mode = ModeChoice::Mode1;
    }
    return update;
}

} // namespace adc
