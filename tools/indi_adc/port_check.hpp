// Whether a serial port may be opened at all: a terminal some session works
// in, or a port another program holds open, is never the ADC's to take.
#pragma once

#include <optional>
#include <string>

namespace adc::indi {

// The reason to leave `port` alone, or nothing when it may be opened. Only
// looks: nothing is opened, so a refused terminal sees no byte and no change
// of its line settings.
std::optional<std::string> portRefusal(const std::string& port);

} // namespace adc::indi
