/*
 * Checks that text can be shown without its control characters acting on the terminal, while
 * ordinary UTF-8 text stays readable.
 */
#include "printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Printable, ShowsEveryControlAndKeepsText) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Backslashes are doubled so that escaped output cannot be confused with input that already
    // held "\n" as two characters. The explicit length 7 keeps the bytes after the embedded nul,
    // where a plain C string would end.
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {"\x1B[31mred\x1B]0;title\x07", "\\x1B[31mred\\x1B]0;title\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7F", "del\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"}, // C1 CSI
        {"\xE2\x80\xAE"
         "exe.txt",
         "\\xE2\\x80\\xAEexe.txt"},          // right-to-left override
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"}, // line separator
        {"bad\xFF\xC3", "bad\\xFF\\xC3"},    // not UTF-8, cut short
        {"\xC0\xAF", "\\xC0\\xAF"},          // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"Türkçe 温度 ℃ °", "Türkçe 温度 ℃ °"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adc::printable(c.in), c.out) << c.in;
    }
}

} // namespace
