#include "status_text.hpp"

#include "display.hpp"

namespace adcctl {

namespace {

constexpr std::string_view kSeparator = ".";

void appendHexByte(std::string& out, std::uint8_t byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

} // namespace

std::string statusLine(const adc::Status& status) {
    return "temperature " + adc::temperatureText(status, kSeparator) + " altitude " +
           adc::altitudeText(status, kSeparator) + " compensation " +
           std::to_string(status.compensation) + " mode " + std::to_string(status.mode) + " tilt " +
           std::to_string(status.tilt());
}

std::string statusJson(const adc::Status& status, std::span<const std::uint8_t> frame) {
    // One integer digit at least: JSON forbids the panel's leading zero in "-00.53".
    return "{\"temperature\":" +
           adc::formatHundredths(status.temperatureHundredths(), 1, kSeparator) +
           ",\"altitude\":" + adc::formatHundredths(status.altitudeRaw, 1, kSeparator) +
           ",\"compensation\":" + std::to_string(status.compensation) +
           ",\"mode\":" + std::to_string(status.mode) +
           ",\"tilt\":" + std::to_string(status.tilt()) + ",\"frame\":\"" + frameHex(frame) + "\"}";
}

std::string frameHex(std::span<const std::uint8_t> frame) {
    std::string out;
    for (const std::uint8_t byte : frame) {
        appendHexByte(out, byte);
    }
    return out;
}

} // namespace adcctl
