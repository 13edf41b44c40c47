/*
 * Checks the text adcctl prints for a reading, a watch time and a listed port, character by
 * character. Readings start as raw field values, are packed into frame data, decoded by the real
 * decoder and then formatted as a line for people and as a JSON object. The JSON form also takes
 * the bytes as received, so the tests wrap the data in its start and end bytes first. One test
 * changes the time zone of the whole process and has to put it back before it ends.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "port_rows.hpp"
#include "status_text.hpp"

namespace {

// Packs the fields in frame order, the high byte of each 16-bit value first: 0x09C4 becomes 09 C4.
// The values are unsigned so that negative ones can be given by bit pattern, as 0xFFFF for -1. The
// tilt byte is the angle plus 90, so 0xB4 (180) decodes to 90 and 0 to -90.
adc::FrameData data(std::uint16_t temperature, std::uint16_t altitude, std::uint16_t compensation,
                    std::uint8_t mode, std::uint8_t tiltByte) {
    auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    return {hi(temperature),  lo(temperature),  hi(altitude), lo(altitude),
            hi(compensation), lo(compensation), mode,         tiltByte};
}

// Fills two bytes more than the data with 0x3A, then overwrites all but the first. Eight data
// bytes give a ten-byte frame from 0x3A to 0x2A.
std::vector<std::uint8_t> framed(const adc::FrameData& d) {
    std::vector<std::uint8_t> bytes(d.size() + 2, 0x3A);
    std::copy(d.begin(), d.end(), bytes.begin() + 1);
    bytes.back() = 0x2A;
    return bytes;
}

struct Reading {
    adc::FrameData data;
    std::string line;
    std::string json;
};

// The rows sit on the edges of the decoding. Raw 0x4E21 is 20001, giving 200.01 - 200.54 = -0.53,
// and 0x4E56 is 20054, giving exactly zero. 0x8000 is read as signed, so it stays on the plain
// scale as -327.68. The line pads temperature to two whole digits (09.99, -00.53), which JSON must
// not do. Values out of range are still shown as decoded and named in out_of_range; when there are
// none, the key is left out.
const std::vector<Reading> kReadings = {
    {data(0x09C4, 0x1194, 0x0080, 1, 0xB4),
     "temperature 25.00℃ altitude 45.00° compensation 128 mode 1 tilt 90",
     R"({"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":90,)"
     R"("frame":"3A09C41194008001B42A","out_of_range":["tilt"]})"},
    // Raw temperatures above 20000 stand for raw/100 - 200.54.
    {data(0x4E21, 0xFFFF, 0xFFFF, 0, 0),
     "temperature -00.53℃ altitude -0.01° compensation -1 mode 0 tilt -90",
     R"({"temperature":-0.53,"altitude":-0.01,"compensation":-1,"mode":0,"tilt":-90,)"
     R"("frame":"3A4E21FFFFFFFF00002A","out_of_range":["compensation","tilt"]})"},
    {data(0x4E56, 0x001D, 0x0100, 2, 0xFF),
     "temperature 00.00℃ altitude 0.29° compensation 256 mode 2 tilt 165",
     R"({"temperature":0.00,"altitude":0.29,"compensation":256,"mode":2,"tilt":165,)"
     R"("frame":"3A4E56001D010002FF2A","out_of_range":["mode","compensation","tilt"]})"},
    {data(0x7FFF, 0x7FFF, 0x7FFF, 1, 170),
     "temperature 127.13℃ altitude 327.67° compensation 32767 mode 1 tilt 80",
     R"({"temperature":127.13,"altitude":327.67,"compensation":32767,"mode":1,"tilt":80,)"
     R"("frame":"3A7FFF7FFF7FFF01AA2A","out_of_range":["compensation"]})"},
    {data(0x8000, 0x8000, 0x8000, 0, 89),
     "temperature -327.68℃ altitude -327.68° compensation -32768 mode 0 tilt -1",
     R"({"temperature":-327.68,"altitude":-327.68,"compensation":-32768,"mode":0,"tilt":-1,)"
     R"("frame":"3A80008000800000592A","out_of_range":["compensation"]})"},
    {data(0x03E7, 0x0000, 0x0000, 0, 90),
     "temperature 09.99℃ altitude 0.00° compensation 0 mode 0 tilt 0",
     R"({"temperature":9.99,"altitude":0.00,"compensation":0,"mode":0,"tilt":0,)"
     R"("frame":"3A03E700000000005A2A"})"},
};

TEST(StatusText, LinesAreExactDecimalsWithValuesAsDecoded) {
    for (const auto& r : kReadings) {
        const adc::Status status = adc::decodeStatus(r.data);
        EXPECT_EQ(adcctl::statusLine(status), r.line);
        EXPECT_EQ(adcctl::statusJson(status, framed(r.data)), r.json);
    }
}

// "frame" shows what came over the line, not a frame rebuilt from the values.
TEST(StatusText, JsonFrameIsTheBytesReceived) {
    const auto d = data(0x09C4, 0x1194, 0x0080, 1, 0x66);
    // Ends as eleven bytes: the end byte of a normal frame is replaced by 0x7E and a new end byte
    // follows. The extra byte must show in "frame" while the values stay those of the decoded
    // data.
    std::vector<std::uint8_t> nine = framed(d);
    nine.back() = 0x7E;
    nine.push_back(0x2A);
    EXPECT_EQ(adcctl::statusJson(adc::decodeStatus(d), nine),
              R"({"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":12,)"
              R"("frame":"3A09C41194008001667E2A"})");
}

// Whatever the values, the object must stay valid JSON: no leading zeros,
// no sign on zero, a fraction always after the point.
TEST(StatusText, JsonNumbersFollowTheJsonGrammar) {
    const std::regex number(R"(-?(0|[1-9][0-9]*)\.[0-9]{2})");
    // Twenty hex digits are the ten bytes of a plain frame. The object must close right after
    // them, which holds because compensation 0, mode 0 and tilt byte 90 are all in range and so
    // add no out_of_range.
    const std::regex object(R"(\{"temperature":(.*),"altitude":(.*),"compensation":-?[0-9]+,)"
                            R"("mode":[0-9]+,"tilt":-?[0-9]+,"frame":"[0-9A-F]{20}"\})");
    // Covers values below one whole unit, both signs and the change of temperature scale: 20000 is
    // 200.00, 20001 is -0.53, 20053 is -0.01, 20054 is 0.00 and 20055 is 0.01.
    for (const int raw :
         {0, 1, -1, 9, -9, 99, 100, -100, 999, 20000, 20001, 20053, 20054, 20055, 32767, -32768}) {
        const auto v = static_cast<std::uint16_t>(raw);
        const auto d = data(v, v, 0, 0, 90);
        const std::string json = adcctl::statusJson(adc::decodeStatus(d), framed(d));
        std::smatch m;
        // Must be an assertion that stops the test, since the captured groups are read right after
        // it.
        ASSERT_TRUE(std::regex_match(json, m, object)) << json;
        EXPECT_TRUE(std::regex_match(m[1].str(), number)) << json;
        EXPECT_TRUE(std::regex_match(m[2].str(), number)) << json;
    }
}

TEST(StatusText, WatchTimesAreUtcForJsonAndLocalForPeople) {
    using namespace std::chrono;
    // 2026-12-15 21:04:05.123 UTC, and the last millisecond of a year.
    const sys_time<milliseconds> evening{milliseconds(1797368645123)};
    const sys_time<milliseconds> yearEnd{milliseconds(1798761599999)};
    EXPECT_EQ(adcctl::utcTime(evening), "2026-12-15T21:04:05.123Z");
    EXPECT_EQ(adcctl::utcTime(yearEnd), "2026-12-31T23:59:59.999Z");
    EXPECT_EQ(adcctl::utcTime(sys_time<milliseconds>{milliseconds(0)}), "1970-01-01T00:00:00.000Z");

    const char* oldZone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. The pointer itself is
    // only tested for null later, to tell an unset TZ from an empty one.
    const std::string saved = oldZone ? oldZone : "";
    // The sign in a POSIX TZ value is reversed: CET-1 is one hour ahead of UTC. It names no summer
    // time, so the offset is the same all year.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(adcctl::localTime(evening), "2026-12-15 22:04:05.123");
    EXPECT_EQ(adcctl::localTime(yearEnd), "2027-01-01 00:59:59.999");
    if (oldZone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library take up the restored zone, so tests run later in this process are not
    // affected.
    tzset();

    const auto& r = kReadings.front();
    // The time must come first in the object. substr(1) drops the opening brace of the expected
    // JSON, as the text before it brings its own.
    EXPECT_EQ(
        adcctl::statusJson(adc::decodeStatus(r.data), framed(r.data), adcctl::utcTime(evening)),
        R"({"time":"2026-12-15T21:04:05.123Z",)" + r.json.substr(1));
}

TEST(PortRows, FieldsAreTabSeparatedWithDashesForWhatIsUnknown) {
    struct Case {
        adcctl::PortRow row;
        std::string line;
    };
    // An unknown text field becomes a dash, and so does a missing pair of ids as a whole. Known
    // ids are four lowercase hex digits each, zeros kept: 0x0043 gives 0043. Tabs and line ends
    // turn into spaces, other controls into visible escapes such as \x1B. The literal with \x07 is
    // split because the b after it would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001},
         "/dev/ttyUSB0\tFT232R USB UART\tFTDI\t0403:6001"},
        {{"/dev/ttyACM0", "", "", 0x2341, 0x0043}, "/dev/ttyACM0\t-\t-\t2341:0043"},
        {{"/dev/ttyS0", "", "", std::nullopt, std::nullopt}, "/dev/ttyS0\t-\t-\t-"},
        // A tab inside a field must not shift the columns after it.
        {{"/dev/ttyUSB1", "odd\tname", "a\nb", 0xABCD, 0x0001},
         "/dev/ttyUSB1\todd name\ta b\tabcd:0001"},
        // Nor may an escape sequence in a name reach the terminal.
        {{"/tmp/\x1B[2Jx",
          "a\x07"
          "b",
          "", std::nullopt, std::nullopt},
         "/tmp/\\x1B[2Jx\ta\\x07b\t-\t-"},
        {adcctl::simulatorRow(4242, "/dev/pts/7"),
         "/dev/pts/7\tsimulator (adc-sim, pid 4242)\t-\t-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adcctl::portRowLine(c.row), c.line);
    }
}

} // namespace
