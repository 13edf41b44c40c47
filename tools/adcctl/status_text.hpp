// One status reading as a line of text, for people or for scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame.hpp"

namespace adcctl {

// "temperature 25.00℃ altitude 45.00° compensation 128 mode 1 tilt 12": the
// panel's texts with '.' as the separator; compensation and tilt as decoded.
std::string statusLine(const adc::Status& status);

// {"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":12,
//  "frame":"3A09C41194008001662A"}: exact decimals, values as decoded, and the
// frame's bytes as received.
std::string statusJson(const adc::Status& status, std::span<const std::uint8_t> frame);

// Bytes in upper-case hexadecimal.
std::string frameHex(std::span<const std::uint8_t> frame);

} // namespace adcctl
