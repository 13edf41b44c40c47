// Whether a serial port may be opened at all: a terminal some session works
// in, or a port another program holds open, is never the ADC's to take.
#pragma once

#include <optional>
#include <string>

#include "port_use.hpp"

namespace adc::indi {

// The reason to leave `port` alone, or nothing when it may be opened. Only
// looks: nothing is written or set, so a refused terminal sees no byte and no
// change of its line settings. `hold` keeps the look's descriptor on the port
// until libindi has opened it.
std::optional<std::string> portRefusal(const std::string& port,
                                       adc::serial::DeviceHold* hold = nullptr);

} // namespace adc::indi
