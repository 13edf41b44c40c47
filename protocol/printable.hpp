// Text a user typed, or a port's name, made safe to print on a terminal or in a log.
#pragma once

#include <string>
#include <string_view>

namespace adc {

// Shows control characters, escape sequences, the characters that turn text
// around (bidirectional overrides, line separators), bytes that are not UTF-8
// and the backslash itself as visible escapes: \n, \t, \r, \\ and \xHH per
// byte. Printable text, non-ASCII letters included, is kept as it is, so a
// name can never move the cursor, recolour the terminal or end the line.
std::string printable(std::string_view text);

} // namespace adc
