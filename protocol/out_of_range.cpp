#include "out_of_range.hpp"

#include "commands.hpp"

namespace adc {

namespace {

std::string range(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

} // namespace

std::vector<std::string_view> outOfRange(const Status& s) {
    std::vector<std::string_view> fields;
    if (s.mode != 0 && s.mode != 1) {
        fields.push_back("mode");
    }
    if (s.compensation < kCompensationMin || s.compensation > kCompensationMax) {
        fields.push_back("compensation");
    }
    if (s.tilt() < kTiltMin || s.tilt() > kTiltMax) {
        fields.push_back("tilt");
    }
    return fields;
}

std::string outOfRangeNote(const Status& s) {
    std::vector<std::string> parts;
    for (const std::string_view field : outOfRange(s)) {
        if (field == "mode") {
            parts.push_back("mode " + std::to_string(s.mode) + " is neither 0 nor 1");
        } else if (field == "compensation") {
            parts.push_back("compensation " + std::to_string(s.compensation) + " is outside " +
                            range(kCompensationMin, kCompensationMax));
        } else {
            parts.push_back("tilt " + std::to_string(s.tilt()) + " is outside " +
                            range(kTiltMin, kTiltMax));
        }
    }
    std::string note;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        note += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    if (!note.empty()) {
        note += ", which the ADC cannot be set to";
    }
    return note;
}

} // namespace adc
