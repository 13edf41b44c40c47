// Requests the driver refuses, each with a warning a client shows: KStars lists
// a driver's [ERROR], [WARNING] and [INFO] messages in its INDI panel and keeps
// everything else, libindi's own "Error: ..." replies included, out of it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "adc_connections.hpp"
#include "adc_driver.hpp"
#include "printable.hpp"

namespace adc::indi {

namespace {

// A name from a client as a message shows it: printable, and short.
std::string shown(const char* name) {
    constexpr std::size_t kLongest = 64;
    const std::string_view text(name);
    return text.size() <= kLongest ? printable(text) : printable(text.substr(0, kLongest)) + "…";
}

std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

bool AdcDriver::refusedNumbers(const char* name, const double values[], char* const names[],
                               int n) {
    // libindi's range check lets NaN through (every comparison with it is
    // false), and a NaN or infinite setting would reach the ADC as 0, or a
    // polling period as a timer of 0 ms. Such a request is refused whole.
    //
    // A value out of the property's range, or for an element it does not
    // have, is refused here too: libindi would refuse it with a message that
    // starts "Error:", which KStars keeps out of its INDI panel (it lists only
    // [ERROR], [WARNING] and [INFO] messages), so the user saw a red light and
    // no reason. So is a fraction for a setting the ADC takes in whole steps:
    // rounding it would send a value nobody typed.
    auto property = getNumber(name);
    const bool wholeSteps = compensationNP_.isNameMatch(name) || tiltNP_.isNameMatch(name);
    std::string why;
    for (int i = 0; i < n && why.empty(); ++i) {
        const INDI::WidgetView<INumber>* element = property.isValid() && names[i] != nullptr
                                                       ? property.findWidgetByName(names[i])
                                                       : nullptr;
        if (!std::isfinite(values[i])) {
            why = std::string("the value is ") +
                  (std::isnan(values[i]) ? "not a number" : "infinite");
        } else if (std::strcmp(name, "POLLING_PERIOD") == 0 && element != nullptr &&
                   values[i] < element->getMin()) {
            why = "the value is below " + formatNumber(element->getMin()) + " ms";
        } else if (property.isValid() && element == nullptr) {
            why = "it has no element " + shown(names[i] != nullptr ? names[i] : "");
        } else if (element != nullptr &&
                   (values[i] < element->getMin() || values[i] > element->getMax())) {
            why = "the value is " + formatNumber(values[i]) + ", outside " +
                  formatNumber(element->getMin()) + " to " + formatNumber(element->getMax());
        } else if (wholeSteps && values[i] != std::trunc(values[i])) {
            why = formatNumber(values[i]) + " is not a whole number";
        }
    }
    if (why.empty()) {
        return false;
    }
    if (!property.isValid()) {
        LOGF_WARN("A number for %s refused: the driver has no such property. Nothing was changed.",
                  shown(name).c_str());
        return true;
    }
    // What stays: nothing reaches the ADC, and the property keeps its value.
    const std::string stays = isDeviceSetting(name)
                                  ? std::string("Nothing was sent to the ADC.")
                                  : "It stays " + formatNumber(property[0].getValue()) +
                                        (std::strcmp(name, "POLLING_PERIOD") == 0 ? " ms." : ".");
    LOGF_WARN("%s refused: %s. %s", property.getLabel(), why.c_str(), stays.c_str());
    property.setState(IPS_ALERT);
    property.apply();
    return true;
}

bool AdcDriver::refusedTexts(const char* name, char* const texts[], int n) {
    // No port, host or port number is longer than a path can be. A longer
    // text, from a client or a saved configuration, is refused before libindi
    // stores and echoes it (libindi 1.9.9 overruns a buffer echoing 66,000
    // characters, and indiserver restarts the driver in a loop).
    std::size_t longest = 0;
    for (int i = 0; i < n; ++i) {
        if (texts[i] != nullptr) {
            longest = std::max(longest, std::strlen(texts[i]));
        }
    }
    if (longest < PATH_MAX) {
        return false;
    }
    auto property = getText(name);
    LOGF_WARN("%s refused: the text is %zu characters long, and no path is longer than %d. "
              "Nothing was changed.",
              property.isValid() ? property.getLabel() : "A text", longest, PATH_MAX - 1);
    if (property.isValid()) {
        property.setState(IPS_ALERT);
        property.apply();
    }
    return true;
}

bool AdcDriver::refusedChoice(const char* name, ISState* states, char* names[], int n) {
    // Choices a saved configuration or a script may still name although the
    // driver does not honour them, and requests that would leave no choice
    // on at all (libindi's serial connect has no baud rate to use then).
    const char* only = nullptr;
    const char* why = nullptr;
    if (std::strcmp(name, "DEVICE_BAUD_RATE") == 0) {
        only = kOnlyBaudRate;
        why = "the ADC talks only at 9600 baud";
    } else if (std::strcmp(name, "CONNECTION_TYPE") == 0) {
        only = kOnlyConnectionType;
        why = "a serial-over-TCP server is reached over TCP only";
    } else if (std::strcmp(name, "DEVICE_LAN_SEARCH") == 0) {
        only = kOnlyLanSearch;
        why = "the driver does not search the network; give the server's host and port";
    } else {
        return false;
    }
    auto property = getSwitch(name);
    const char* label = property.isValid() ? property.getLabel() : name;
    const auto* kept = property.isValid() ? property.findWidgetByName(only) : nullptr;
    const char* keptLabel = kept != nullptr ? kept->getLabel() : only;
    std::string refused;
    bool offered = false; // the only choice is asked for
    bool dropped = false; // the only choice is turned off
    for (int i = 0; i < n && refused.empty(); ++i) {
        if (names[i] == nullptr) {
            continue;
        }
        const bool isOnly = std::strcmp(names[i], only) == 0;
        if (states[i] == ISS_ON && !isOnly) {
            const auto* element =
                property.isValid() ? property.findWidgetByName(names[i]) : nullptr;
            refused = element != nullptr ? element->getLabel() : shown(names[i]);
        }
        offered = offered || (isOnly && states[i] == ISS_ON);
        dropped = dropped || (isOnly && states[i] == ISS_OFF);
    }
    if (refused.empty() && !(dropped && !offered)) {
        return false;
    }
    if (refused.empty()) {
        LOGF_WARN("%s: %s cannot be turned off, as it is the only choice (%s). It stays on.", label,
                  keptLabel, why);
    } else {
        LOGF_WARN("%s %s refused: %s. It stays %s.", label, refused.c_str(), why, keptLabel);
    }
    if (property.isValid()) {
        property.setState(IPS_ALERT);
        property.apply();
    }
    return true;
}

int AdcDriver::chosenMode(const ISState* states, char* const names[], int n) const {
    // Checked before the switches change, so a refused request leaves them
    // showing the mode the ADC is in.
    int chosen = -1;
    for (int i = 0; i < n; ++i) {
        const int index = names[i] == nullptr                   ? -1
                          : std::strcmp(names[i], "MODE0") == 0 ? 0
                          : std::strcmp(names[i], "MODE1") == 0 ? 1
                                                                : -1;
        if (index < 0 || (states[i] == ISS_ON && chosen >= 0 && chosen != index)) {
            return -1;
        }
        if (states[i] == ISS_ON) {
            chosen = index;
        }
    }
    return chosen;
}

} // namespace adc::indi
