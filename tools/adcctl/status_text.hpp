// One status reading as a line of text, for people or for scripts.
#pragma once

#include <chrono>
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
// frame's bytes as received. A value outside the range the ADC can be set to
// is reported all the same, and named in a last field:
//  ...,"frame":"3A09C4119400800101B42A","out_of_range":["tilt"]}.
std::string statusJson(const adc::Status& status, std::span<const std::uint8_t> frame);

// The same object with "time" first, for a watch's log:
// {"time":"2026-12-15T21:04:05.123Z","temperature":25.00,...}.
std::string statusJson(const adc::Status& status, std::span<const std::uint8_t> frame,
                       const std::string& time);

// "2026-12-15T21:04:05.123Z": RFC 3339 in UTC, with milliseconds.
std::string utcTime(std::chrono::system_clock::time_point when);

// "2026-12-15 22:04:05.123": the local time, for people reading a log.
std::string localTime(std::chrono::system_clock::time_point when);

// Bytes in upper-case hexadecimal.
std::string frameHex(std::span<const std::uint8_t> frame);

} // namespace adcctl
