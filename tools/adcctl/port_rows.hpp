// The lines of 'adcctl list'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "port_discovery.hpp"

namespace adcctl {

struct PortRow {
    std::string path;
    std::string description;
    std::string manufacturer;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

// PATH, DESCRIPTION, MANUFACTURER and VID:PID separated by tabs, "-" for what
// is unknown, so that 'cut -f1' gives the paths.
std::string portRowLine(const PortRow& row);

PortRow simulatorRow(long pid, const std::string& port);

// The row of one port found on the system or a running simulator.
PortRow rowFor(const adc::serial::FoundPort& port);

} // namespace adcctl
