// Command texts the ADC understands, and their framing on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adc {

// The device expects these five printable characters after every command:
// a literal backslash-r and backslash-n, never CR or LF bytes.
inline constexpr std::string_view kLineEnding = "a\\r\\n";

inline constexpr std::string_view kGetStatus = ":GetAl#";
inline constexpr std::string_view kMode0 = ":Mode0#";
inline constexpr std::string_view kMode1 = ":Mode1#";
inline constexpr std::string_view kReset = ":Reset#";

inline constexpr int kCompensationMin = 0;
inline constexpr int kCompensationMax = 255;
inline constexpr int kTiltMin = -80;
inline constexpr int kTiltMax = 80;

// ":Mode0#" or ":Mode1#". Throws std::out_of_range for any other mode.
std::string modeCommand(int mode);

// Three zero-padded digits, "000".."255". Throws std::out_of_range outside 0..255.
std::string compensationDigits(int value);

// ":CoNNN#". Throws std::out_of_range outside 0..255.
std::string compensationCommand(int value);

// ":Ti-NN#" for values <= 0 (zero goes out as ":Ti-00#"), ":Ti+NN#" above.
// Throws std::out_of_range outside -80..80.
std::string tiltCommand(int degrees);

// The bytes that go on the wire for one command text: the text followed by
// the line ending. Throws std::invalid_argument when the text holds anything
// but 7-bit ASCII, so nothing is ever silently converted.
std::vector<std::uint8_t> frameCommand(std::string_view text);

} // namespace adc
