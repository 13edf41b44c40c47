// One status reading as a line of text, for people or for scripts.
#pragma once

#include <string>

#include "frame.hpp"

namespace adcctl {

// "temperature 25.00℃ altitude 45.00° compensation 128 mode 1 tilt 90": the
// panel's texts with '.' as the separator; compensation and tilt as decoded.
std::string statusLine(const adc::Status& status);

// {"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":90,
//  "frame":"3A09C41194008001B42A"}: exact decimals, values as decoded.
std::string statusJson(const adc::Status& status, const adc::FrameData& data);

// The ten frame bytes in upper-case hexadecimal, marks included.
std::string frameHex(const adc::FrameData& data);

} // namespace adcctl
