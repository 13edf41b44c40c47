// Which values of a reading lie outside what the ADC can be set to. The
// reading is reported all the same, as the panel shows it; this only names them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame.hpp"

namespace adc {

// The fields of a reading that lie outside the range the ADC can be set to,
// by the names the tools print: "mode", "compensation", "tilt".
std::vector<std::string_view> outOfRange(const Status& status);

// How a program names the fields and the two modes to its users.
struct FieldLabels {
    std::string_view mode = "mode";
    std::string_view mode0 = "0";
    std::string_view mode1 = "1";
    std::string_view compensation = "compensation";
    std::string_view tilt = "tilt";
};

// The out-of-range fields in words, or empty: "compensation 256 is outside
// 0 to 255 and tilt 90 is outside -80 to 80".
std::string outOfRangeWords(const Status& status, const FieldLabels& labels = {});

// The same, saying why it matters: "..., which the ADC cannot be set to".
std::string outOfRangeNote(const Status& status);

} // namespace adc
