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
    // no reason.
    auto property = getNumber(name);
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
        }
    }
    if (why.empty()) {
        return false;
    }
    LOGF_WARN("%s refused: %s. Nothing was sent.", shown(name).c_str(), why.c_str());
    if (property.isValid()) {
        property.setState(IPS_ALERT);
        property.apply();
    }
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
              property.isValid() ? shown(name).c_str() : "A text", longest, PATH_MAX - 1);
    if (property.isValid()) {
        property.setState(IPS_ALERT);
        property.apply();
    }
    return true;
}

bool AdcDriver::refusedChoice(const char* name, ISState* states, char* names[], int n) {
    // Choices a saved configuration or a script may still name although the
    // driver no longer offers them.
    const char* only = nullptr;
    const char* why = nullptr;
    if (std::strcmp(name, "DEVICE_BAUD_RATE") == 0) {
        only = kOnlyBaudRate;
        why = "the ADC talks only at 9600 baud";
    } else if (std::strcmp(name, "CONNECTION_TYPE") == 0) {
        only = kOnlyConnectionType;
        why = "a serial-over-TCP server is reached over TCP only";
    } else {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (states[i] == ISS_ON && names[i] != nullptr && std::strcmp(names[i], only) != 0) {
            LOGF_WARN("%s %s refused: %s. It stays %s.", name, shown(names[i]).c_str(), why, only);
            if (auto property = getSwitch(name); property.isValid()) {
                property.setState(IPS_ALERT);
                property.apply();
            }
            return true;
        }
    }
    return false;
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
