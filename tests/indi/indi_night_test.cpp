// indi_adc through a night in Ekos, as a libindi client (what KStars is built
// on) sees it: the ADC keeps its settings whatever a saved configuration
// holds, each setting is Ok only when the ADC shows it, a restart says what
// the ADC came back with, refusals speak the panel's words, and no request
// from a client brings the driver down.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "indi_client_fixture.hpp"

namespace {

using inditest::IndiClientTest;
using inditest::RecordingClient;

// Puts the whole file into one string. A file that cannot be opened gives an empty string rather
// than an error, so callers check the text before they rely on it.
std::string readFile(const std::string& path) {
    std::stringstream text;
    // The unnamed stream lives until the semicolon, so its buffer has to be read within this same
    // statement.
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// What an earlier version of the driver saved: the ADC's settings beside the
// computer's, to be sent again at the next start.
const std::string kOldSettings = R"(<newSwitchVector device='Talvenor ADC' name='ADC_MODE'>
  <oneSwitch name='MODE0'>
      On
  </oneSwitch>
  <oneSwitch name='MODE1'>
      Off
  </oneSwitch>
</newSwitchVector>
<newNumberVector device='Talvenor ADC' name='ADC_COMPENSATION'>
  <oneNumber name='COMPENSATION'>
      0
  </oneNumber>
</newNumberVector>
<newNumberVector device='Talvenor ADC' name='ADC_TILT'>
  <oneNumber name='TILT'>
      0
  </oneNumber>
</newNumberVector>
)";

// Compares the texts the client holds, not numbers, so "150" has to match character for character.
// The mode is judged by MODE1 alone: "On" stands for Mode 1 and "Off" for Mode 0.
bool valuesAre(const RecordingClient& c, const std::string& mode1, const std::string& compensation,
               const std::string& tilt) {
    return c.value("ADC_MODE", "MODE1") == mode1 &&
           c.value("ADC_COMPENSATION", "COMPENSATION") == compensation &&
           c.value("ADC_TILT", "TILT") == tilt;
}

TEST_F(IndiClientTest, TheADCKeepsItsSettingsWhateverTheSavedConfigurationHolds) {
    const std::string port = linkPath("adc");
    startSim("adc");
    ASSERT_TRUE(connectTo(port));
    // The ADC, powered all along, is at Mode 1 / 150 / -30.
    client_.setSwitch("ADC_MODE", "MODE1");
    client_.setNumber("ADC_COMPENSATION", "COMPENSATION", 150);
    client_.setNumber("ADC_TILT", "TILT", -30);
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return valuesAre(c, "On", "150", "-30") && c.state("ADC_TILT") == "Ok";
    })) << messagesText();

    // Debug on, saved with the rest, as a user who wonders why: every word of
    // it, too, is the panel's.
    client_.setSwitch("DEBUG", "ENABLE");
    ASSERT_TRUE(client_.waitForValue("DEBUG", "ENABLE", "On"));
    ASSERT_TRUE(inditest::sendRaw(
        server_->port(), "<newSwitchVector device=\"Talvenor ADC\" name=\"DEBUG_LEVEL\">"
                         "<oneSwitch name=\"DBG_DEBUG\">On</oneSwitch></newSwitchVector>\n"));
    ASSERT_TRUE(client_.waitForValue("DEBUG_LEVEL", "DBG_DEBUG", "On"));
    // The driver saves what is the computer's: the port, not the ADC's values.
    client_.setSwitch("CONFIG_PROCESS", "CONFIG_SAVE");
    ASSERT_TRUE(client_.waitForState("CONFIG_PROCESS", "Ok"));
    std::string config = readFile(configPath());
    ASSERT_NE(config.find(port), std::string::npos) << config;
    EXPECT_EQ(config.find("ADC_"), std::string::npos) << config;

    // A configuration from an earlier version holds other settings.
    const auto end = config.rfind("</INDIDriver>");
    ASSERT_NE(end, std::string::npos) << config;
    config.insert(end, kOldSettings);
    std::ofstream(configPath()) << config;

    // Ekos starts the driver, connects, and loads the configuration (its
    // "load configuration on connection", on by default).
    ASSERT_TRUE(restartServer());
    ASSERT_TRUE(client_.waitForValue("DEVICE_PORT", "PORT", port)) << server_->log();
    const std::size_t before = client_.messages().size();
    client_.setSwitch("CONNECTION", "CONNECT");
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("CONNECTION", "CONNECT") == "On" && c.property("ADC_TILT");
    })) << messagesText();
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return valuesAre(c, "On", "150", "-30");
    })) << messagesText();
    client_.setSwitch("CONFIG_PROCESS", "CONFIG_LOAD");
    ASSERT_TRUE(client_.waitForState("CONFIG_PROCESS", "Ok"));
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 200); // a few polls of the ADC's own values
    ASSERT_TRUE(client_.waitForValue("POLLING_PERIOD", "PERIOD_MS", "200"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    settle();
    EXPECT_TRUE(valuesAre(client_, "On", "150", "-30")) << messagesText();
    const auto messages = client_.messages();
    std::size_t skipped = 0;
    std::size_t statusLines = 0;
    for (std::size_t i = before; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].find("refused"), std::string::npos) << messages[i];
        EXPECT_EQ(messages[i].find("Connect to the ADC"), std::string::npos) << messages[i];
        for (const char* name : {"ADC_MODE", "ADC_COMPENSATION", "ADC_TILT", "MODE1"}) {
            EXPECT_EQ(messages[i].find(name), std::string::npos) << messages[i];
        }
        if (messages[i].find("The saved Mode, Correction and Tilt were not sent: the ADC keeps "
                             "its own settings") != std::string::npos) {
            ++skipped;
            EXPECT_NE(messages[i].find("[INFO]"), std::string::npos) << messages[i];
        }
        statusLines += messages[i].find("[DEBUG] Status: Altitude 45.00°, Temperature 25.00 °C, "
                                        "Mode 1, Correction 150, Tilt -30") != std::string::npos;
    }
    EXPECT_EQ(skipped, 1u) << messagesText();
    EXPECT_GE(statusLines, 1u) << messagesText();
}

TEST_F(IndiClientTest, NoBaudRateOnIsPutBackTo9600AndTheDriverConnects) {
    const std::string port = linkPath("adc");
    startSim("adc");
    client_.setText("DEVICE_PORT", "PORT", port);
    ASSERT_TRUE(client_.waitForValue("DEVICE_PORT", "PORT", port));
    client_.setSwitch("CONFIG_PROCESS", "CONFIG_SAVE");
    ASSERT_TRUE(client_.waitForState("CONFIG_PROCESS", "Ok"));
    // As an earlier version that offered other rates left it: 9600 off.
    const std::string config = readFile(configPath());
    // The dots stand for either kind of quote around 9600, and \s* takes in the line break and
    // indent before the value. $1 puts all of that back, so only "On" becomes "Off".
    const std::string edited =
        std::regex_replace(config, std::regex("(name=.9600.>\\s*)On"), "$1Off");
    // If the pattern matched nothing, the restart would read a file with 9600 still on and the
    // test would prove nothing.
    ASSERT_NE(edited, config) << config;
    std::ofstream(configPath()) << edited;

    ASSERT_TRUE(restartServer());
    const pid_t driver = server_->driverPid();
    const std::size_t before = client_.messages().size();
    // Connects twice, with a disconnect between, to show that the rate put back on lasts beyond
    // the first connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        client_.setSwitch("CONNECTION", "CONNECT");
        // The switch alone would not show that the ADC is being read, so an altitude of 45 is
        // waited for as well.
        ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
            return c.value("CONNECTION", "CONNECT") == "On" && c.state("CONNECTION") == "Ok" &&
                   c.value("ADC_ALTITUDE", "ALTITUDE") == "45";
        })) << messagesText()
            << server_->log().substr(0, 3000);
        EXPECT_EQ(client_.value("DEVICE_BAUD_RATE", "9600"), "On");
        client_.setSwitch("CONNECTION", "DISCONNECT");
        ASSERT_TRUE(client_.waitForValue("CONNECTION", "CONNECT", "Off"));
    }
    EXPECT_EQ(server_->driverPid(), driver) << "the driver was restarted";
    const auto messages = client_.messages();
    // Counts over both connections, starting from the mark taken after the restart. One warning is
    // accepted and so is none, but not one per attempt.
    const auto warned = std::count_if(
        messages.begin() + static_cast<long>(before), messages.end(), [](const std::string& m) {
            return m.find("Baud Rate had no rate on") != std::string::npos;
        });
    EXPECT_LE(warned, 1) << messagesText();

    // A client that turns 9600 off, alone or beside a rate that does not
    // exist, is refused: the rate stays on.
    for (const char* request :
         {"<oneSwitch name=\"9600\">Off</oneSwitch>",
          "<oneSwitch name=\"9600\">Off</oneSwitch><oneSwitch name=\"X\">On</oneSwitch>"}) {
        SCOPED_TRACE(request);
        // Taken anew for each request. The property can still be in Alert from the first one, so
        // it is the new message that ties the refusal to this request.
        const std::size_t from = client_.messages().size();
        ASSERT_TRUE(inditest::sendRaw(
            server_->port(),
            std::string("<newSwitchVector device=\"Talvenor ADC\" name=\"DEVICE_BAUD_RATE\">") +
                request + "</newSwitchVector>\n"));
        const std::string message = waitForMessage(from, "Baud Rate");
        EXPECT_TRUE(RecordingClient::shownInKStars(message)) << message;
        EXPECT_TRUE(client_.waitForState("DEVICE_BAUD_RATE", "Alert"));
        EXPECT_EQ(client_.value("DEVICE_BAUD_RATE", "9600"), "On");
    }
    // driverPid gives the live child of indiserver, or -1 if there is none, so an equal number
    // means the same process has served all of the requests.
    EXPECT_EQ(server_->driverPid(), driver);
}

TEST_F(IndiClientTest, LanSearchCannotBeSwitchedOn) {
    client_.setSwitch("CONNECTION_MODE", "CONNECTION_TCP");
    // Choosing TCP comes first because the search property is waited for in that mode; the switch
    // is sent once the client knows the property.
    ASSERT_TRUE(client_.waitFor(
        [](const RecordingClient& c) { return c.property("DEVICE_LAN_SEARCH").has_value(); }));
    const std::size_t before = client_.messages().size();
    client_.setSwitch("DEVICE_LAN_SEARCH", "INDI_ENABLED");
    const std::string message =
        waitForMessage(before, "LAN Search Enabled refused: the driver does not search");
    EXPECT_TRUE(RecordingClient::shownInKStars(message)) << messagesText();
    EXPECT_TRUE(client_.waitForState("DEVICE_LAN_SEARCH", "Alert"));
    // A refusal must also leave the switch where it was, so the client does not show a search that
    // is not running.
    EXPECT_EQ(client_.value("DEVICE_LAN_SEARCH", "INDI_DISABLED"), "On");
}

TEST_F(IndiClientTest, ARestartSaysWhatTheADCCameBackWith) {
    startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    EXPECT_TRUE(client_.waitForState("ADC_RESTART", "Idle"));
    // Moves the tilt away from 0 first, so that the 0 reported after the restart is a real change
    // and not the value that was there all along.
    client_.setNumber("ADC_TILT", "TILT", 12);
    ASSERT_TRUE(client_.waitForValue("ADC_TILT", "TILT", "12"));
    const std::size_t before = client_.messages().size();
    client_.setSwitch("ADC_RESTART", "RESTART");
    const std::string message =
        waitForMessage(before, "The ADC restarted and now reports Mode 0, correction 0, tilt 0.");
    EXPECT_TRUE(RecordingClient::shownInKStars(message)) << messagesText();
    // MODE1 "Off" stands for Mode 0 here. The tilt counts as Ok at 0 although 12 was the last
    // value asked for, since 0 is what the ADC now shows.
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_RESTART") == "Ok" && valuesAre(c, "Off", "0", "0") &&
               c.state("ADC_TILT") == "Ok";
    })) << messagesText();
}

// Set while the ADC boots: it ignores the command then, so the driver waits
// for it to answer, sends the setting and reads it back.
TEST_F(IndiClientTest, ASettingDuringARestartIsAppliedAndConfirmed) {
    startSim("adc", {"--restart-ms", "1500"});
    ASSERT_TRUE(connectTo(linkPath("adc")));
    const std::size_t before = client_.messages().size();
    client_.setSwitch("ADC_RESTART", "RESTART");
    // The tilt may go out only once the restart is under way. Sent earlier, it could be applied
    // before the ADC goes down, and the 1500 ms boot would not be tested.
    ASSERT_TRUE(client_.waitForState("ADC_RESTART", "Busy"));
    client_.setNumber("ADC_TILT", "TILT", 12);
    // The tilt has to end at 12, not at the 0 a restarted ADC comes back with, and the restart
    // itself has to finish as Ok.
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_TILT") == "Ok" && c.value("ADC_TILT", "TILT") == "12" &&
               c.state("ADC_RESTART") == "Ok";
    })) << messagesText();
    EXPECT_FALSE(waitForMessage(before, "The ADC restarted").empty());
    settle();
    const auto messages = client_.messages();
    // Silence during the boot is expected, so it must not be reported as an ADC that fails to
    // answer or as a lost connection.
    for (std::size_t i = before; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].find("does not answer"), std::string::npos) << messages[i];
        EXPECT_EQ(messages[i].find("Lost"), std::string::npos) << messages[i];
    }
}

TEST_F(IndiClientTest, ASettingTheADCDoesNotShowIsAlertWithWhatItReports) {
    startSim("adc", {"--ignore-settings"});
    ASSERT_TRUE(connectTo(linkPath("adc")));
    struct Case {
        const char* property;
        const char* element;
        double value;
        const char* says;
    };
    // Each value asked for differs from the 0 the ADC reports, so a driver that merely repeated
    // the request would show 5 or 99 and fail.
    for (const Case& c :
         {Case{"ADC_TILT", "TILT", 5,
               "Tilt 5 was not taken: the ADC still reports Tilt 0 after it was "
               "sent 3 times."},
          Case{"ADC_COMPENSATION", "COMPENSATION", 99,
               "Correction 99 was not taken: the ADC still reports Correction 0"}}) {
        SCOPED_TRACE(c.property);
        const std::size_t before = client_.messages().size();
        client_.setNumber(c.property, c.element, c.value);
        const std::string message = waitForMessage(before, c.says);
        EXPECT_TRUE(RecordingClient::shownInKStars(message)) << messagesText();
        EXPECT_TRUE(client_.waitForState(c.property, "Alert"));
        EXPECT_EQ(client_.value(c.property, c.element), "0"); // what the ADC has
    }
    const std::size_t before = client_.messages().size();
    // The mode stands apart from the loop because it is a switch: it is sent by element name, and
    // the kept value shows as MODE0 being "On".
    client_.setSwitch("ADC_MODE", "MODE1");
    EXPECT_FALSE(
        waitForMessage(before, "Mode 1 was not taken: the ADC still reports Mode 0").empty());
    EXPECT_TRUE(client_.waitForState("ADC_MODE", "Alert"));
    EXPECT_EQ(client_.value("ADC_MODE", "MODE0"), "On");
}

TEST_F(IndiClientTest, TheInfoPropertyTellsThePortTheLastReadingAndTheVersion) {
    // The property is awaited before the simulator starts, so it has to be there without a
    // connection, with a text in place of a reading.
    ASSERT_TRUE(client_.waitFor(
        [](const RecordingClient& c) { return c.property("ADC_INFO").has_value(); }));
    EXPECT_EQ(client_.value("ADC_INFO", "LAST_READING"), "none yet");
    const std::string port = linkPath("adc");
    startSim("adc");
    ASSERT_TRUE(connectTo(port));
    EXPECT_TRUE(client_.waitForValue("ADC_INFO", "PORT", port));
    // regex_match needs the entire text to fit, so the earlier "none yet" fails, as does a time
    // without its UTC mark.
    EXPECT_TRUE(std::regex_match(client_.value("ADC_INFO", "LAST_READING"),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")))
        << client_.value("ADC_INFO", "LAST_READING");
    EXPECT_TRUE(std::regex_match(client_.value("ADC_INFO", "VERSION"), std::regex(R"(\d+\.\d+.*)")))
        << client_.value("ADC_INFO", "VERSION");
}

// Random requests from a client, as a buggy or hostile one sends them: known
// and unknown properties and elements, every switch off, NaN, huge numbers,
// huge and odd texts. The driver answers each and stays up.
TEST_F(IndiClientTest, RandomPropertyRequestsNeverBringTheDriverDown) {
    startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    const pid_t driver = server_->driverPid();
    // With no driver running the number would be -1, and the later comparisons of -1 with -1 would
    // all pass.
    ASSERT_GT(driver, 0);
    struct Target {
        const char* kind; // Switch, Number or Text
        const char* name;
        std::vector<const char*> elements;
    };
    const std::vector<Target> targets = {
        {"Switch", "ADC_MODE", {"MODE0", "MODE1"}},
        {"Switch", "ADC_RESTART", {"RESTART"}},
        {"Switch", "DEVICE_BAUD_RATE", {"9600", "19200", "115200"}},
        {"Switch", "CONNECTION_MODE", {"CONNECTION_SERIAL", "CONNECTION_TCP"}},
        {"Switch", "CONNECTION_TYPE", {"TCP", "UDP"}},
        {"Switch", "DEVICE_LAN_SEARCH", {"INDI_ENABLED", "INDI_DISABLED"}},
        {"Switch", "DEVICE_AUTO_SEARCH", {"INDI_ENABLED", "INDI_DISABLED"}},
        {"Switch", "CONFIG_PROCESS", {"CONFIG_LOAD", "CONFIG_SAVE", "CONFIG_DEFAULT"}},
        {"Switch", "NO_SUCH_SWITCH", {"A"}},
        {"Number", "ADC_COMPENSATION", {"COMPENSATION"}},
        {"Number", "ADC_TILT", {"TILT"}},
        {"Number", "POLLING_PERIOD", {"PERIOD_MS"}},
        {"Number", "ADC_ALTITUDE", {"ALTITUDE"}},
        {"Number", "NO_SUCH_NUMBER", {"N"}},
        {"Text", "DEVICE_ADDRESS", {"ADDRESS", "PORT"}},
        {"Text", "ADC_INFO", {"PORT"}},
        {"Text", "NO_SUCH_TEXT", {"T"}},
    };
    // Kept as text because they are copied into the XML unconverted. That lets "abc" and the empty
    // text through, and values such as 1e308, which fits a double but no integer type.
    const std::vector<std::string> numbers = {"nan",
                                              "-nan",
                                              "inf",
                                              "-inf",
                                              "1e308",
                                              "-1e308",
                                              "12.7",
                                              "-0.5",
                                              "0",
                                              "255",
                                              "-80",
                                              "80",
                                              "81",
                                              "abc",
                                              "",
                                              "0x10",
                                              "1e-320",
                                              "100",
                                              "99999999999999999999"};
    // The fixed seed repeats the same requests on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261216);
    // Both bounds are included, so pick(4) gives 0 to 3. The size must not be 0, as size - 1 would
    // wrap round to a huge number.
    const auto pick = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    // One of four texts with equal chance: 5000 to 7999 letters, control characters with escaped
    // markup, nothing, or an ordinary address. The markup is escaped so that it arrives as text
    // and does not end the element early.
    const auto text = [&]() -> std::string {
        switch (pick(4)) {
        case 0:
            return std::string(5000 + pick(3000), 'z');
        case 1:
            return "\x01\x7f;&amp;&lt;x&gt;";
        case 2:
            return "";
        default:
            return "127.0.0.1";
        }
    };
    for (int i = 0; i < 300; ++i) {
        const Target& target = targets[pick(targets.size())];
        std::string xml = std::string("<new") + target.kind +
                          "Vector device=\"Talvenor ADC\" name=\"" + target.name + "\">";
        // Gives 0 to 3 elements. Each is drawn on its own, so one request can name the same
        // element twice with different values.
        const std::size_t count = pick(4); // none at all, too
        for (std::size_t e = 0; e < count; ++e) {
            // Four in five names come from the target's list; the rest are made up, such as BOGUS0
            // for the first element.
            const bool valid = pick(5) != 0;
            const std::string element =
                valid ? target.elements[pick(target.elements.size())] : "BOGUS" + std::to_string(e);
            std::string value;
            if (std::string(target.kind) == "Switch") {
                // "Maybe", "On" and "Off" each come up a third of the time: one in three first,
                // then half of the remaining two thirds.
                value = pick(3) == 0 ? "Maybe" : (pick(2) == 0 ? "On" : "Off");
            } else if (std::string(target.kind) == "Number") {
                value = numbers[pick(numbers.size())];
            } else {
                value = text();
            }
            xml += std::string("<one") + target.kind + " name=\"" + element + "\">" + value +
                   "</one" + target.kind + ">";
        }
        xml += std::string("</new") + target.kind + "Vector>\n";
        // Each request has a connection of its own, so client_ keeps its connection whatever is
        // sent here.
        ASSERT_TRUE(inditest::sendRaw(server_->port(), xml)) << xml.substr(0, 300);
        // Checked after each request so that a failure names the latest one. The driver may still
        // be working through earlier ones, hence the further check at the end.
        ASSERT_EQ(server_->driverPid(), driver) << "after " << xml.substr(0, 300) << "\n"
                                                << server_->log().substr(0, 3000);
    }
    // Settings among them are each read back from the ADC: give the driver
    // time to answer them all before the round trip that shows it is done.
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 4321);
    EXPECT_TRUE(client_.waitFor(
        [](const RecordingClient& c) { return c.value("POLLING_PERIOD", "PERIOD_MS") == "4321"; },
        std::chrono::milliseconds(180000)));
    // Repeated now that the last request has been answered, which also covers a driver that went
    // down after the loop had ended.
    EXPECT_EQ(server_->driverPid(), driver) << server_->log().substr(0, 3000);
}

} // namespace
