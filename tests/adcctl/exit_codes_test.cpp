/*
 * Pins down what a script or a person learns when adcctl fails: the exit code and the message
 * text. The failure builders are called directly with made-up paths and details, so no port is
 * opened and no program is started. Most tests walk a table of cases and compare the returned code
 * and message with it. The last test ties the exit code table to the help text and to the manual
 * read from disk, so a new code or a changed meaning has to reach all three.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "exit_codes.hpp"
#include "help_text.hpp"

namespace {

using adc::serial::OpenFailure;
using adcctl::ExitCode;

// A plain, case-sensitive substring test. Checks that must catch a word in either case therefore
// leave out its first letter, as "ermission" does for both "Permission" and "permission".
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(OpenFailures, EachGetsItsOwnCodeAndAMessageThatSaysWhatToDo) {
    const std::string path = "/dev/ttyUSB0";
    using Advice = adc::serial::GroupAdvice;
    // Every text in says must be in the message and none in never may be. The default for never
    // lets a row leave it out when there is nothing to forbid.
    struct Case {
        OpenFailure failure;
        Advice advice;
        ExitCode code;
        std::vector<std::string> says;
        std::vector<std::string> never = {};
    };
    // PermissionDenied has four rows because the advice, not the failure, decides the wording.
    // JoinGroup must give the usermod command with the group that was passed in, so the uucp row
    // forbids "dialout". LogInAgain must not offer usermod, and an empty advice must name no
    // group. Several failures share a code on purpose: a link loop counts as NoSuchPort and a
    // terminal in use as NotSerialPort.
    const std::vector<Case> cases = {
        {OpenFailure::NotFound, {}, ExitCode::NoSuchPort, {path, "no such port", "adcctl list"}},
        {OpenFailure::LinkLoop,
         {},
         ExitCode::NoSuchPort,
         {path, "loops back on itself"},
         {"no such port"}},
        {OpenFailure::NotATerminal, {}, ExitCode::NotSerialPort, {path, "not a serial port"}},
        {OpenFailure::PermissionDenied,
         {Advice::Kind::JoinGroup, "dialout"},
         ExitCode::PermissionDenied,
         {path, "permission denied", "sudo usermod -aG dialout $USER", "log out and in again"}},
        {OpenFailure::PermissionDenied,
         {Advice::Kind::JoinGroup, "uucp"},
         ExitCode::PermissionDenied,
         {"sudo usermod -aG uucp $USER"},
         {"dialout"}},
        {OpenFailure::PermissionDenied,
         {Advice::Kind::LogInAgain, "dialout"},
         ExitCode::PermissionDenied,
         {path, "permission denied", "log out and in again"},
         {"usermod"}},
        // /dev/tty1, /dev/console: no group would help.
        {OpenFailure::PermissionDenied,
         {},
         ExitCode::PermissionDenied,
         {path, "permission denied"},
         {"dialout", "usermod"}},
        {OpenFailure::InUse, {}, ExitCode::PortInUse, {path, "in use"}},
        {OpenFailure::TerminalInUse,
         {},
         ExitCode::NotSerialPort,
         {path, "terminal in use", "not a serial port"},
         {"ermission", "adcctl list"}},
        {OpenFailure::LockNameTooLong,
         {},
         ExitCode::Failure,
         {path, "too long", "lock"},
         {"in use", "ermission"}},
        {OpenFailure::NoDescriptors,
         {},
         ExitCode::Failure,
         {path, "descriptors", "ulimit -n"},
         {"in use", "ermission"}},
        {OpenFailure::Other, {}, ExitCode::Failure, {"/dev/ttyUSB0: odd trouble"}},
        {OpenFailure::NoPortName, {}, ExitCode::Usage, {"empty"}},
    };
    for (const auto& c : cases) {
        // Each row passes the same detail text, "odd trouble", but only the row for Other expects
        // it back, as that failure has no more exact wording to put in its place.
        const auto failure = adcctl::openFailure(c.failure, path, path + ": odd trouble", c.advice);
        EXPECT_EQ(failure.code, c.code) << failure.message;
        for (const auto& part : c.says) {
            EXPECT_TRUE(has(failure.message, part)) << failure.message << " lacks " << part;
        }
        for (const auto& part : c.never) {
            EXPECT_FALSE(has(failure.message, part)) << failure.message << " says " << part;
        }
        // A failure is a single line, without even a line end of its own.
        EXPECT_FALSE(has(failure.message, "\n")) << failure.message;
    }
    // A lock held by another program is not a permission problem: sending the
    // user to the dialout group would be the wrong advice.
    const auto inUse = adcctl::openFailure(OpenFailure::InUse, path, "Permission error");
    // The detail handed in is "Permission error", so this also fails if the builder merely repeats
    // the detail it was given.
    EXPECT_FALSE(has(inUse.message, "ermission")) << inUse.message;
    EXPECT_FALSE(has(inUse.message, "dialout")) << inUse.message;
}

TEST(OpenFailures, TheProgramUsingThePortIsNamed) {
    const std::string path = "/dev/pts/7";
    // The last argument describes the program holding the port. The empty braces before it stand
    // for no group advice and are needed only to reach that argument. The path and the holder must
    // be joined as "/dev/pts/7: in use by screen (pid 4242)".
    const auto held =
        adcctl::openFailure(OpenFailure::InUse, path, path + ": held", {}, "screen (pid 4242)");
    EXPECT_EQ(held.code, ExitCode::PortInUse);
    EXPECT_TRUE(has(held.message, path + ": in use by screen (pid 4242)")) << held.message;
    const auto shell =
        adcctl::openFailure(OpenFailure::TerminalInUse, path, path + ": shell", {}, "bash (pid 7)");
    EXPECT_EQ(shell.code, ExitCode::NotSerialPort);
    EXPECT_TRUE(has(shell.message, path + ": a terminal in use by bash (pid 7)")) << shell.message;
    // Out of descriptors on a network name: no lock file is involved.
    const std::string there = "tcp://localhost:3001";
    const auto spent = adcctl::openFailure(OpenFailure::NoDescriptors, there, there);
    EXPECT_EQ(spent.code, ExitCode::Failure);
    EXPECT_TRUE(has(spent.message, "descriptors")) << spent.message;
    EXPECT_FALSE(has(spent.message, "lock")) << spent.message;
}

TEST(OpenFailures, NetworkNamesSayWhatWentWrongWithoutSerialAdvice) {
    const std::string name = "tcp://mount:0";
    const auto bad = adcctl::openFailure(OpenFailure::BadName, name, name + ": no port number");
    EXPECT_EQ(bad.code, ExitCode::Usage);
    EXPECT_TRUE(has(bad.message, name + ": no port number")) << bad.message;
    EXPECT_TRUE(has(bad.message, "tcp://HOST:PORT")) << bad.message;

    const std::string there = "tcp://127.0.0.1:3001";
    // A server that refuses the connection gets the same code as a missing device, so a script can
    // treat both as a port that is not there. The message must equal the detail exactly, which
    // means nothing may be added to it.
    const auto refused =
        adcctl::openFailure(OpenFailure::NoServer, there, there + ": Connection refused");
    EXPECT_EQ(refused.code, ExitCode::NoSuchPort);
    EXPECT_EQ(refused.message, there + ": Connection refused");
    for (const auto* failure : {&bad, &refused}) {
        EXPECT_FALSE(has(failure->message, "adcctl list")) << failure->message;
        EXPECT_FALSE(has(failure->message, "dialout")) << failure->message;
    }
}

TEST(ExitCodes, AreDistinctSoScriptsCanTellFailuresApart) {
    std::set<int> seen;
    // insert() returns false in second when the number is already in the set, so a code listed
    // twice fails at its second entry. The filled set is used again below.
    for (const auto& info : adcctl::exitCodeTable()) {
        EXPECT_TRUE(seen.insert(static_cast<int>(info.code)).second)
            << static_cast<int>(info.code) << " is used twice";
    }
    // These failures are built apart from the table, so each code must be looked up there. One
    // that is absent would reach scripts without being documented.
    for (const auto& failure :
         {adcctl::noAnswerFailure("/dev/x", 1000), adcctl::deviceLostFailure("/dev/x")}) {
        EXPECT_TRUE(seen.count(static_cast<int>(failure.code))) << failure.message;
    }
    // Being in the table does not show that the two differ: no answer and a lost device must be
    // told apart by code alone.
    EXPECT_NE(adcctl::noAnswerFailure("/dev/x", 1000).code,
              adcctl::deviceLostFailure("/dev/x").code);
}

// What a script and a person learn of a setting that did not show.
TEST(SettingFailures, SayWhatTheADCReportedAndHowOftenItWasAsked) {
    struct Case {
        adcctl::Failure failure;
        ExitCode code;
        std::string message;
    };
    // The builders take the setting as one text and split it for the report: "tilt -5" with a
    // reported 0 becomes "tilt 0, not -5". A count of 1 reads "once" and 3 reads "3 times". For an
    // unconfirmed setting, nullopt means no value was ever reported and leaves the bracketed part
    // out, while 4 adds "(the ADC last reported compensation 4)".
    const std::vector<Case> cases = {
        {adcctl::notTakenFailure("/dev/ttyUSB0", "tilt -5", 0, 3), ExitCode::NotTaken,
         "/dev/ttyUSB0: the ADC reports tilt 0, not -5, after tilt -5 was sent 3 times; the "
         "setting did not take effect"},
        {adcctl::notTakenFailure("/dev/x", "mode 1", 0, 1), ExitCode::NotTaken,
         "/dev/x: the ADC reports mode 0, not 1, after mode 1 was sent once; the setting did "
         "not take effect"},
        {adcctl::unconfirmedFailure("/dev/x", "compensation 9", 5000, std::nullopt),
         ExitCode::NoAnswer,
         "/dev/x: compensation 9 was sent, but no answer came within 5000 ms to show it; check "
         "that the ADC is powered and on this port"},
        {adcctl::unconfirmedFailure("/dev/x", "compensation 9", 5000, 4), ExitCode::NoAnswer,
         "/dev/x: compensation 9 was sent, but no answer came within 5000 ms to show it (the ADC "
         "last reported compensation 4); check that the ADC is powered and on this port"},
        {adcctl::serverHungUpFailure("tcp://pi:7641", "Device open failure: Device busy"),
         ExitCode::DeviceLost,
         "tcp://pi:7641: the server hung up, saying \"Device open failure: Device busy\"; nothing "
         "was confirmed. Check the ADC's cable and port on the server's computer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.code, c.code) << c.failure.message;
        // The whole message is compared, not fragments, so any change of wording has to be made in
        // the table too.
        EXPECT_EQ(c.failure.message, c.message);
    }
}

// Reads the whole manual source into one string. If the file cannot be opened, nothing is copied
// and the result is empty, which the caller must check for.
std::string manualPage() {
    std::ifstream in(ADCCTL_MANUAL);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manual is kept by hand beside the help text; this keeps them from drifting.
TEST(Documentation, HelpAndManualListEveryExitCodeAndOption) {
    const std::string help = adcctl::helpText();
    const std::string manual = manualPage();
    // Stops here when the manual could not be read; otherwise every check below would fail and
    // hide the real cause.
    ASSERT_FALSE(manual.empty()) << ADCCTL_MANUAL;
    for (const auto& info : adcctl::exitCodeTable()) {
        const std::string code = std::to_string(static_cast<int>(info.code));
        // In the help text the code is indented by two spaces and padded to five columns before
        // its meaning: "3" is followed by four spaces and "130" by two. The padding relies on a
        // code having at most five digits, as the subtraction is unsigned.
        EXPECT_TRUE(has(help, "  " + code + std::string(5 - code.size(), ' ') + info.meaning))
            << code;
        // In the manual source a code stands alone on a bold .B line and its meaning fills the
        // next line, so a meaning wrapped over two lines would not be found.
        EXPECT_TRUE(has(manual, ".B " + code + "\n" + info.meaning + "\n")) << code;
    }
    for (const std::string word : {"list", "status", "mode", "reset", "compensation", "tilt",
                                   "json", "watch", "timeout", "port", "help", "version"}) {
        EXPECT_TRUE(has(help, word)) << word;
        // The manual may set a word in bold, or in bold alternating with roman or italic, or write
        // it as a long option. Hyphens are escaped in its source, so "--json" appears there as
        // "\-\-json".
        EXPECT_TRUE(has(manual, ".B " + word) || has(manual, ".BR " + word) ||
                    has(manual, ".BI " + word) || has(manual, "\\-\\-" + word))
            << word;
    }
    EXPECT_TRUE(has(help, "--no-confirm"));
    EXPECT_TRUE(has(manual, ".B \\-\\-no\\-confirm\n"));
    // Both show the network name and a server line that serves it.
    for (const std::string part : {"tcp://", "ser2net", "serialdev,/dev/ttyUSB0,9600n81,local"}) {
        EXPECT_TRUE(has(help, part)) << part;
        EXPECT_TRUE(has(manual, part)) << part;
    }
}

} // namespace
