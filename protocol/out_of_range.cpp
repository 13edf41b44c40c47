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

std::string outOfRangeWords(const Status& s, const FieldLabels& labels) {
    std::vector<std::string> parts;
    for (const std::string_view field : outOfRange(s)) {
        if (field == "mode") {
            parts.push_back(std::string(labels.mode) + " " + std::to_string(s.mode) +
                            " is neither " + std::string(labels.mode0) + " nor " +
                            std::string(labels.mode1));
        } else if (field == "compensation") {
            parts.push_back(std::string(labels.compensation) + " " +
                            std::to_string(s.compensation) + " is outside " +
                            range(kCompensationMin, kCompensationMax));
        } else {
            parts.push_back(std::string(labels.tilt) + " " + std::to_string(s.tilt()) +
                            " is outside " + range(kTiltMin, kTiltMax));
        }
    }
    std::string words;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        words += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return words;
}

std::string outOfRangeNote(const Status& s) {
    std::string note = outOfRangeWords(s);
    if (!note.empty()) {
        note += ", which the ADC cannot be set to";
    }
    return note;
}

} // namespace adc
