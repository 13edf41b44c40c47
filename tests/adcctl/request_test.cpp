/*
 * Checks how a command line becomes a Request, or an error that says why it was refused. Two
 * tables drive parseArguments, one of lines it must accept and one of lines it must refuse.
 * Accepted lines must leave the error empty and give a Request equal in full to the one built by
 * the small helpers here. No port is opened, so names like "x" will do.
 */
#include <gtest/gtest.h>

#include "request.hpp"

namespace {

using adcctl::Command;
using adcctl::parseArguments;
using adcctl::Request;
using Args = std::vector<std::string>;

// Sets only these three fields and leaves the others at the defaults of Request. As whole requests
// are compared, a row built with this also checks that parsing left every other option untouched.
Request make(Command command, std::string port = {}, int value = 0) {
    Request r;
    r.command = command;
    r.port = std::move(port);
    r.value = value;
    return r;
}

// Both times are in milliseconds, though --watch is given in seconds. No value for watchMs means a
// single reading. The timeout has to be passed each time, so rows without --timeout state the
// default of 1000 themselves.
Request status(std::string port, bool json, std::optional<int> watchMs, int timeoutMs) {
    Request r = make(Command::Status, std::move(port));
    r.json = json;
    r.watchMs = watchMs;
    r.timeoutMs = timeoutMs;
    return r;
}

// Works on its own copy, so it can wrap any request built above. Confirming is the default, and
// only --no-confirm turns it off.
Request unconfirmed(Request r) {
    r.confirm = false;
    return r;
}

struct Accepted {
    Args args;
    Request expected;
};

TEST(ParseArguments, AcceptsEveryCommandWithOptionsInAnyPlace) {
    // Seconds become whole milliseconds: "0.5" gives 500 and "0.125" gives 125. The longest watch,
    // 86400 seconds, gives 86400000, which still fits an int. Numbers are decimal even with
    // leading zeros, so "007" is 7. A port may follow -p directly, as in -pttyUSB0, or come after
    // the command. The largest values allowed, such as 255, 80 and 600000, are here, and their
    // neighbours just outside are in the table of refused lines.
    const std::vector<Accepted> cases = {
        {{"-p", "ttyUSB0", "status"}, status("ttyUSB0", false, std::nullopt, 1000)},
        {{"status", "--json", "-p", "/dev/pts/3", "--watch", "5", "--timeout", "250"},
         status("/dev/pts/3", true, 5000, 250)},
        {{"--port=ttyACM0", "status", "--watch=0.5", "--timeout=1"},
         status("ttyACM0", false, 500, 1)},
        {{"-p", "x", "status", "--watch", "86400", "--timeout", "600000"},
         status("x", false, 86400000, 600000)},
        {{"-p", "x", "status", "--watch", "0.125"}, status("x", false, 125, 1000)},
        {{"-pttyUSB0", "mode", "1"}, make(Command::Mode, "ttyUSB0", 1)},
        {{"-p", "x", "mode", "0"}, make(Command::Mode, "x", 0)},
        {{"-p", "x", "reset"}, make(Command::Reset, "x")},
        {{"-p", "x", "compensation", "007"}, make(Command::Compensation, "x", 7)},
        {{"compensation", "255", "-p", "x"}, make(Command::Compensation, "x", 255)},
        // A negative tilt must be read as a value, never as an option.
        {{"-p", "x", "tilt", "-80"}, make(Command::Tilt, "x", -80)},
        {{"-p", "x", "tilt", "+80"}, make(Command::Tilt, "x", 80)},
        {{"-p", "x", "tilt", "--", "-5"}, make(Command::Tilt, "x", -5)},
        {{"-p", "x", "tilt", "5", "--no-confirm"}, unconfirmed(make(Command::Tilt, "x", 5))},
        {{"--no-confirm", "-p", "x", "reset"}, unconfirmed(make(Command::Reset, "x"))},
        {{"list"}, make(Command::List)},
        {{"--version"}, make(Command::Version)},
        {{"--help"}, make(Command::Help)},
        // Help is always reachable, whatever else is wrong on the line.
        {{"status", "--bogus", "-h", "compensation", "999"}, make(Command::Help)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(c.args);
        // The error is compared with an empty text rather than only tested, so a failure prints
        // the reason the line was refused. Rows have no names, so the arguments are printed to
        // tell which one failed.
        EXPECT_EQ(parsed.error, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.request, c.expected) << ::testing::PrintToString(c.args);
    }
}

struct Refused {
    Args args;
    std::string says; // the error must name what is wrong
};

TEST(ParseArguments, RefusesMalformedAndOutOfRangeLinesWithAReason) {
    // Limits are tried one step outside: 256, 81, -81, 600001 and 86400.001. A watch of 0.0001
    // seconds is less than a millisecond and is refused rather than taken as zero. The
    // twenty-digit number is too large for 64 bits and must be reported as out of range, not wrap
    // into it. Number forms such as 0x10, 1e3, .5 and a leading space are refused too. "--5" is an
    // unknown option, although "-5" would be a tilt.
    const std::vector<Refused> cases = {
        {{}, "no command"},
        {{"-p", "x"}, "no command"},
        {{"-p", "x", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"status"}, "-p PORT"},
        {{"-p", "", "status"}, "empty"},
        {{"-p", "  ", "reset"}, "empty"},
        {{"-p", "x", "-p", "y", "status"}, "twice"},
        {{"-p", "x", "list"}, "list takes no port"},
        {{"-p", "x", "compensation", "256"}, "'256'"},
        {{"-p", "x", "compensation", "-1"}, "'-1'"},
        {{"-p", "x", "compensation", "12a"}, "'12a'"},
        {{"-p", "x", "compensation", "0x10"}, "'0x10'"},
        {{"-p", "x", "compensation", " 7"}, "' 7'"},
        {{"-p", "x", "compensation", ""}, "0 to 255"},
        {{"-p", "x", "compensation", "99999999999999999999"}, "0 to 255"},
        {{"-p", "x", "compensation"}, "0 to 255"},
        {{"-p", "x", "tilt", "81"}, "'81'"},
        {{"-p", "x", "tilt", "-81"}, "'-81'"},
        {{"-p", "x", "tilt", "-"}, "-80 to 80"},
        {{"-p", "x", "tilt", "--5"}, "unknown option --5"},
        {{"-p", "x", "mode", "2"}, "0 or 1"},
        {{"-p", "x", "mode", "1", "0"}, "unexpected argument '0'"},
        {{"-p", "x", "reset", "now"}, "unexpected argument 'now'"},
        {{"-p", "x", "status", "--watch", "0"}, "--watch"},
        {{"-p", "x", "status", "--watch", "0.0001"}, "--watch"},
        {{"-p", "x", "status", "--watch", "86400.001"}, "--watch"},
        {{"-p", "x", "status", "--watch", "-1"}, "--watch"},
        {{"-p", "x", "status", "--watch", "1e3"}, "--watch"},
        {{"-p", "x", "status", "--watch", ".5"}, "--watch"},
        {{"-p", "x", "status", "--watch"}, "--watch needs a value"},
        {{"-p", "x", "status", "--timeout", "0"}, "--timeout"},
        {{"-p", "x", "status", "--timeout", "600001"}, "--timeout"},
        {{"-p", "x", "mode", "1", "--json"}, "--json only applies to status"},
        {{"-p", "x", "reset", "--watch", "5"}, "--watch only applies to status"},
        {{"-p", "x", "status", "--json=yes"}, "--json takes no value"},
        {{"-p", "x", "status", "--verbose"}, "unknown option --verbose"},
        // Which of two values was meant cannot be known.
        {{"-p", "x", "status", "--watch", "5", "--watch", "6"}, "--watch is given twice"},
        {{"-p", "x", "status", "--watch=5", "--watch=5"}, "--watch is given twice"},
        {{"-p", "x", "status", "--timeout", "5", "--timeout=6"}, "--timeout is given twice"},
        {{"-p", "x", "status", "--json", "--json"}, "--json is given twice"},
        {{"--port=x", "-p", "x", "status"}, "the port is given twice"},
        {{"--version", "--version"}, "--version is given twice"},
        {{"--version", "extra"}, "--version takes nothing else"},
        {{"--version", "-p", "x"}, "--version takes nothing else"},
        {{"--version", "--json"}, "--version takes nothing else"},
        {{"--version", "--no-confirm"}, "--version takes nothing else"},
        {{"-p", "x", "status", "--no-confirm"}, "--no-confirm only applies to mode, reset"},
        {{"list", "--no-confirm"}, "--no-confirm only applies to mode, reset"},
        {{"-p", "x", "mode", "1", "--no-confirm", "--no-confirm"}, "--no-confirm is given twice"},
        {{"-p", "x", "mode", "1", "--no-confirm=1"}, "--no-confirm takes no value"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(c.args);
        // A line accepted by mistake leaves the error empty, so the expected text is not found and
        // the row fails. The request is not looked at, as it has no meaning here once there is an
        // error.
        EXPECT_NE(parsed.error.find(c.says), std::string::npos)
            << ::testing::PrintToString(c.args) << " gave \"" << parsed.error << '"';
    }
}

} // namespace
