// adcctl against the real simulator: what a script sees.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>

#include "ctl_harness.hpp"

namespace {

using namespace ctltest;

// Ends in its newline because it is compared with the whole of stdout, so a missing line end or an
// extra line fails too. The values are those of frame 3A09C411940000005A2A: 09C4 is 2500, hence
// 25.00, 1194 is 4500, hence 45.00, and tilt byte 5A is 90, which stands for tilt 0.
const std::string kStillLine = "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 0\n";
// Matched with regex_match, so the pattern has to cover a line from end to end. Only the time may
// vary, and it needs three decimals and a closing Z.
const std::regex kTimedJson(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)"
                            R"("temperature":25\.00,"altitude":45\.00,"compensation":0,"mode":0,)"
                            R"("tilt":0,"frame":"3A09C411940000005A2A"\})");
// The text form puts a space between date and time and has no Z. The second literal is not a raw
// string, so its backslashes are doubled.
const std::regex kTimedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"
                            "temperature 25\\.00℃ altitude 45\\.00° compensation 0 mode 0 tilt 0");

// Line ends are dropped and a final newline adds no empty entry; empty text gives an empty vector.
// A last line without its newline is returned like any other, so a test that must notice a line
// cut short has to search for the newline itself.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each runCtl is a separate run of the program, so the last status can show the new values only if
// the simulator received and kept them.
TEST(AgainstSimulator, StatusInBothFormsAndSettingsThatTakeEffect) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    const QString port = q(sim.path());

    Outcome run = runCtl({"-p", port, "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kStillLine);
    EXPECT_EQ(run.err, "");

    run = runCtl({"-p", port, "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":25.00,"altitude":45.00,"compensation":0,"mode":0,)"
                       R"("tilt":0,"frame":"3A09C411940000005A2A"})"
                       "\n");

    // The first element spells out QStringList because the type of the braced list is deduced from
    // it; the bare braces after it are then converted.
    for (const QStringList& setting :
         {QStringList{"compensation", "200"}, {"tilt", "-12"}, {"mode", "1"}}) {
        EXPECT_EQ(runCtl(QStringList{"-p", port} + setting).exitCode, 0);
    }
    run = runCtl({"-p", port, "status"});
    EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 200 mode 1 tilt -12\n");
}

// Asked three times of the same simulator, so that one lucky reading is not enough to pass.
TEST(AgainstSimulator, RepliesSplitAndSurroundedByNoiseStillReadWhole) {
    Simulator sim({"--still", "--noise", "--split-ms", "30"});
    ASSERT_TRUE(sim.started());
    for (int i = 0; i < 3; ++i) {
        const Outcome run = runCtl({"-p", q(sim.path()), "status"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, kStillLine);
    }
}

TEST(AgainstSimulator, AWatchAmongNoiseOfEveryByteShowsOnlyTrueReadings) {
    // Noise with ':' and '*' between the replies and right before each one.
    Simulator sim({"--still", "--noise", "--noise-before-reply"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY), {"-p", q(sim.path()), "status", "--watch", "0.1"});
    // Twelve lines are the least to expect: the watch may print more before the signal reaches it,
    // hence the >= below. Stderr is shown but not required to be empty, so a reading lost to the
    // noise does not fail the test; a false one does.
    ASSERT_TRUE(watch.waitForOutLines(12));
    watch.signal(SIGTERM);
    const Outcome run = watch.waitForEnd();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = linesOf(run.out);
    EXPECT_GE(lines.size(), 12u);
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, kTimedLine)) << line;
    }
}

TEST(AgainstSimulator, ACutFrameTouchingTheReplyLeavesNoReading) {
    const struct {
        const char* frame;
        int exitCode;
        std::string out;
    } cases[] = {
        // Bytes touching the reply in the same write: no reading can be
        // told from another, so none is taken, however often it is asked.
        {"3A2A3A09C411940000005A2A", 7, ""},
        {"3A0102033A2A3A09C411940000005A2A", 7, ""},
        {"3A2A09C41194008001B42A", 7, ""},
    };
    // A proper reply is 10 bytes. These are 12, 16 and 11 long: a bare 3A2A before a reply, a
    // longer fragment before a reply, and a stray 2A just after the start mark. Each frame gets a
    // fresh simulator.
    for (const auto& c : cases) {
        Simulator sim({"--frame", c.frame});
        ASSERT_TRUE(sim.started());
        // The full timeout is spent on every case, as no reading ever comes, so a short one keeps
        // the test quick.
        const Outcome run = runCtl({"-p", q(sim.path()), "status", "--timeout", "300"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.frame << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.frame;
    }
}

TEST(AgainstSimulator, AWatchNeverTakesALateReplyForTheNextQuery) {
    // Every reply comes 400 ms after its query: well after the 100 ms timeout,
    // and well before the next query a second on.
    Simulator sim({"--still", "--reply-delay-ms", "400"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY),
                {"-p", q(sim.path()), "status", "--watch", "1", "--timeout", "100"});
    // Four failures are needed because the first query has no earlier reply to confuse it. With
    // queries at about 0 and 1000 ms, the first is given up at 100 and its reply comes at 400; if
    // those bytes were kept, the second query would print them as its own reading.
    ASSERT_TRUE(watch.waitForErrLines(4));
    watch.signal(SIGINT);
    const Outcome run = watch.waitForEnd();
    // Failed readings do not count against a watch: ended by a signal, it still exits with 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    for (const auto& line : linesOf(run.err)) {
        EXPECT_TRUE(has(line, "no answer")) << line;
    }
}

// Raw 20001 prints as -0.53, not 200.01, so a temperature is not always its raw value over 100.
// DCD8 is negative as a signed 16-bit number, -9000, and gives -90.00. Tilt is its byte less 90:
// 10 - 90 = -80, the lowest value in range.
TEST(AgainstSimulator, ValuesAtTheEdgesOfWhatAnADCReportsArePrintedAsDecoded) {
    // Temperature raw 20001, altitude -90.00, compensation 255, tilt byte 10.
    Simulator sim({"--frame", "3A4E21DCD800FF010A2A"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"-p", q(sim.path()), "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":-0.53,"altitude":-90.00,"compensation":255,"mode":1,)"
                       R"("tilt":-80,"frame":"3A4E21DCD800FF010A2A"})"
                       "\n");
}

// A ninth data byte is what a stray byte inside a reply looks like: which
// one was extra cannot be told, so nothing is read, and the reason is given.
TEST(AgainstSimulator, AReplyWithANinthDataByteIsNotRead) {
    Simulator sim({"--frame", "3A09C41194008001667E2A"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"-p", q(sim.path()), "status", "--json", "--timeout", "300"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_EQ(run.out, "");
    // The count takes in both marks: 3A, nine data bytes and 2A make 11, where a proper reply has
    // 10.
    EXPECT_TRUE(has(run.err, "11 bytes came together")) << run.err;
}

// One reply and what both output forms make of it. The json text leaves out the opening brace but
// holds the closing one; note holds neither the "adcctl: note: " prefix nor the common ending, and
// may be just the first part of a longer note.
struct EdgeCase {
    const char* frame;
    std::string json; // the fields from "temperature" to the end
    std::string note; // on stderr in text mode; empty: none
};

// Whatever a reply says is the reading, as the panel shows it: values the
// ADC cannot be set to are printed as decoded, named in the JSON's
// out_of_range and noted on stderr, with success. A data byte ':' or '*' is
// data.
TEST(AgainstSimulator, EveryReplyIsPrintedAsDecodedWithValuesOutOfRangeNoted) {
    // Words are signed, so FFFF is compensation -1 and 8000 is -327.68. Tilt is its byte less 90:
    // B4 is 180, hence 90, and FF is 255, hence 165. 7FFF reads 327.67 as an altitude but 127.13
    // as a temperature. Only mode, compensation and tilt are ever named as out of range here, in
    // that order; with none to name, out_of_range is absent altogether.
    const std::vector<EdgeCase> cases = {
        {"3A09C41194008001B42A",
         R"("temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":90,)"
         R"("frame":"3A09C41194008001B42A","out_of_range":["tilt"]})",
         "tilt 90 is outside -80 to 80"},
        {"3A7FFF7FFF010002FF2A",
         R"("temperature":127.13,"altitude":327.67,"compensation":256,"mode":2,"tilt":165,)"
         R"("frame":"3A7FFF7FFF010002FF2A","out_of_range":["mode","compensation","tilt"]})",
         "mode 2 is neither 0 nor 1, compensation 256 is outside 0 to 255 and tilt 165 is "
         "outside -80 to 80"},
        {"3A80008000FFFF37002A",
         R"("temperature":-327.68,"altitude":-327.68,"compensation":-1,"mode":55,"tilt":-90,)"
         R"("frame":"3A80008000FFFF37002A","out_of_range":["mode","compensation","tilt"]})",
         "mode 55 is neither 0 nor 1"},
        {"3A092A112A002A015A2A",
         R"("temperature":23.46,"altitude":43.94,"compensation":42,"mode":1,"tilt":0,)"
         R"("frame":"3A092A112A002A015A2A"})",
         ""},
        {"3A3A2A3A2A3A2A012A2A",
         R"("temperature":148.90,"altitude":148.90,"compensation":14890,"mode":1,"tilt":-48,)"
         R"("frame":"3A3A2A3A2A3A2A012A2A","out_of_range":["compensation"]})",
         "compensation 14890 is outside 0 to 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        Simulator sim({"--frame", c.frame});
        ASSERT_TRUE(sim.started());
        Outcome run = runCtl({"-p", q(sim.path()), "status", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "{" + c.json + "\n");
        // In JSON form the out_of_range field carries the warning, so stderr stays empty even for
        // values that get a note in text form.
        EXPECT_EQ(run.err, "");
        run = runCtl({"-p", q(sim.path()), "status"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.note.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(has(run.err, "adcctl: note: " + c.note)) << run.err;
            EXPECT_TRUE(has(run.err, ", which the ADC cannot be set to\n")) << run.err;
        }
    }
}

// Settings whose replies hold the end mark's byte: tilt -48 is tilt byte
// 42, '*'; compensation 42 is '*' too.
TEST(AgainstSimulator, SettingsWhoseRepliesHoldAStarReadBack) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    const QString port = q(sim.path());
    // The reply now ends in 2A2A, tilt byte then end mark. A reader that stopped at the first 2A
    // would have 9 bytes instead of 10.
    EXPECT_EQ(runCtl({"-p", port, "tilt", "-48"}).exitCode, 0);
    Outcome run = runCtl({"-p", port, "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":25.00,"altitude":45.00,"compensation":0,"mode":0,)"
                       R"("tilt":-48,"frame":"3A09C411940000002A2A"})"
                       "\n");
    // Tilt is still -48, so the next reply holds 2A three times: in the compensation, as the tilt
    // and as the end mark.
    EXPECT_EQ(runCtl({"-p", port, "compensation", "42"}).exitCode, 0);
    run = runCtl({"-p", port, "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 42 mode 0 tilt -48\n");
    EXPECT_EQ(run.err, "");
}

TEST(AgainstSimulator, ASilentDeviceGivesTheNoAnswerCode) {
    Simulator sim({"--silent"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"-p", q(sim.path()), "status", "--timeout", "200"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_TRUE(has(run.err, "no answer")) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(AgainstSimulator, AWatchEndsWithDeviceLostWhenTheLineHangsUp) {
    Simulator sim({"--still", "--hangup-after", "2"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY), {"-p", q(sim.path()), "status", "--watch", "0.2"});
    // No signal is sent: the watch has to notice the hang-up and end by itself, with 8 for a lost
    // device rather than the 7 of an unanswered query.
    const Outcome run = watch.waitForEnd();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_TRUE(has(run.err, "device lost")) << run.err;
    const auto lines = linesOf(run.out);
    // Must stop the test here, since front() on an empty vector is undefined. Only the first line
    // is checked, as the number of readings before the hang-up is not fixed.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.front(), kTimedLine)) << run.out;
}

TEST(AgainstSimulator, AWatchPrintsEveryReadingUntilInterrupted) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY),
                {"-p", q(sim.path()), "status", "--watch", "0.1", "--json"});
    ASSERT_TRUE(watch.waitForOutLines(3));
    watch.signal(SIGINT);
    const Outcome run = watch.waitForEnd();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::size_t lines = 0;
    // Walks the text by hand instead of using linesOf, which would hide a missing final newline.
    // An interrupt must not leave half a line, so every line has to have its end; lines goes up
    // once for each whole one.
    for (std::size_t at = 0; at < run.out.size(); ++lines) {
        const auto end = run.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line cut short: " << run.out;
        EXPECT_TRUE(std::regex_match(run.out.substr(at, end - at), kTimedJson))
            << run.out.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_GE(lines, 3u);
}

// `| head -1` takes one reading and leaves; the watch must let the port go
// then, not at its next reading a day later.
TEST(AgainstSimulator, AWatchWhoseReaderLeavesEndsAtOnce) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    // PIPESTATUS is a bash feature, hence bash below and not sh. It gives the status of adcctl
    // itself, where $? would give that of head. 86400 seconds is a day, so an end within the
    // test's wait cannot come from the next reading.
    const QString script =
        QStringLiteral(
            "'%1' -p '%2' status --watch 86400 | head -1; echo \"adcctl=${PIPESTATUS[0]}\"")
            .arg(QStringLiteral(ADCCTL_BINARY), q(sim.path()));
    Child shell(QStringLiteral("bash"), {"-c", script});
    const Outcome run = shell.waitForEnd();
    ASSERT_TRUE(run.exited) << "adcctl kept the port after its reader left";
    const auto lines = linesOf(run.out);
    // One line from head and one from echo.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE(std::regex_match(lines[0], kTimedLine)) << lines[0];
    // 141 is 128 + 13, the status a shell gives for an end by SIGPIPE.
    EXPECT_EQ(lines[1], "adcctl=141");
    EXPECT_EQ(run.err, "");
    // The port must be free again: the lock file is gone, and a new run can open the port and get
    // a reading.
    EXPECT_FALSE(exists(lockFileFor(sim.path())));
    EXPECT_EQ(runCtl({"-p", q(sim.path()), "status"}).exitCode, 0);
}

TEST(AgainstSimulator, ListMarksTheRunningSimulator) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The pid ties the row to this simulator. The row is looked for within the output, not
    // compared with all of it, because the machine may have other ports to list.
    const std::string row =
        sim.path() + "\tsimulator (adc-sim, pid " + std::to_string(sim.pid()) + ")\t-\t-\n";
    EXPECT_TRUE(has(run.out, row)) << run.out;
}

} // namespace
