/*
 * Formats a status and its time stamp for printing, as a text line or as one JSON object. The
 * pieces are joined by hand: the shared number formatters get kSeparator as the decimal point, and
 * the order of the pieces is the order of the fields. The timed form of statusJson() wraps the
 * plain one, so a field added there shows in both. Nothing here keeps state or writes output.
 */
#include "status_text.hpp"

#include <cstdio>
#include <ctime>

#include "display.hpp"
#include "out_of_range.hpp"

namespace adcctl {

namespace {

constexpr std::string_view kSeparator = ".";

// High half first: 0x3A gives '3', then 'A'.
void appendHexByte(std::string& out, std::uint8_t byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Date and time to the second by `pattern`, then the milliseconds.
std::string timeText(std::chrono::system_clock::time_point when, bool utc, const char* pattern) {
    using namespace std::chrono;
    // floor() rounds down even before 1970, where a cast would round towards zero, so the
    // remainder stays within 0 to 999 ms and fits three digits.
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto millis = duration_cast<milliseconds>(when - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm parts{};
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) {
        return "?";
    }
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, pattern, &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return std::string(text, n) + fraction;
}

// ,"out_of_range":["compensation","tilt"] when a value lies outside what the
// ADC can be set to; nothing otherwise.
std::string outOfRangeJson(const adc::Status& status) {
    const auto fields = adc::outOfRange(status);
    if (fields.empty()) {
        return {};
    }
    std::string out = ",\"out_of_range\":[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += (i == 0 ? "\"" : ",\"") + std::string(fields[i]) + "\"";
    }
    return out + "]";
}

} // namespace

// The Z is right only because timeText() is asked for UTC.
std::string utcTime(std::chrono::system_clock::time_point when) {
    return timeText(when, true, "%Y-%m-%dT%H:%M:%S") + "Z";
}

std::string localTime(std::chrono::system_clock::time_point when) {
    return timeText(when, false, "%Y-%m-%d %H:%M:%S");
}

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
           ",\"tilt\":" + std::to_string(status.tilt()) + ",\"frame\":\"" + frameHex(frame) + "\"" +
           outOfRangeJson(status) + "}";
}

std::string statusJson(const adc::Status& status, std::span<const std::uint8_t> frame,
                       const std::string& time) {
    // substr(1) drops the opening brace, as the time part has brought its own: {"time":"...", is
    // followed directly by "temperature": and the rest. The time goes in unescaped, so it has to
    // be free of quotes and backslashes, as the result of utcTime() is.
    return "{\"time\":\"" + time + "\"," + statusJson(status, frame).substr(1);
}

std::string frameHex(std::span<const std::uint8_t> frame) {
    std::string out;
    for (const std::uint8_t byte : frame) {
        appendHexByte(out, byte);
    }
    return out;
}

} // namespace adcctl
