// One status reading as a line of text, for people or for scripts.
#pragma once

#include <chrono>
#include <string>

#include "frame.hpp"

namespace adcctl {

// "temperature 25.00℃ altitude 45.00° compensation 128 mode 1 tilt 90": the
// panel's texts with '.' as the separator; compensation and tilt as decoded.
std::string statusLine(const adc::Status& status);

// {"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":90,
//  "frame":"3A09C41194008001B42A"}: exact decimals, values as decoded.
std::string statusJson(const adc::Status& status, const adc::FrameData& data);

// The same object with "time" first, for a watch's log:
// {"time":"2026-12-15T21:04:05.123Z","temperature":25.00,...}.
std::string statusJson(const adc::Status& status, const adc::FrameData& data,
                       const std::string& time);

// "2026-12-15T21:04:05.123Z": RFC 3339 in UTC, with milliseconds.
std::string utcTime(std::chrono::system_clock::time_point when);

// "2026-12-15 22:04:05.123": the local time, for people reading a log.
std::string localTime(std::chrono::system_clock::time_point when);

// The ten frame bytes in upper-case hexadecimal, marks included.
std::string frameHex(const adc::FrameData& data);

} // namespace adcctl
