// indi_adc as a user's client sees it: a libindi BaseClient (what KStars is
// built on) against a real indiserver running the driver, with the real
// simulator on a pseudo-terminal behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "indi_client_fixture.hpp"

namespace {

using inditest::IndiClientTest;
using inditest::IndiServer;
using inditest::RecordingClient;
using simtest::SimProcess;

std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    for (const unsigned char c : utf8) {
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

TEST_F(IndiClientTest, ConnectsReadsAndSetsEachValue) {
    startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    EXPECT_TRUE(client_.waitForValue("ADC_TEMPERATURE", "TEMPERATURE", "25"));

    client_.setNumber("ADC_COMPENSATION", "COMPENSATION", 77);
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_COMPENSATION") == "Ok" &&
               c.value("ADC_COMPENSATION", "COMPENSATION") == "77";
    }));
    client_.setNumber("ADC_TILT", "TILT", -12);
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_TILT") == "Ok" && c.value("ADC_TILT", "TILT") == "-12";
    }));
    client_.setSwitch("ADC_MODE", "MODE1");
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_MODE") == "Ok" && c.value("ADC_MODE", "MODE1") == "On";
    }));
    EXPECT_EQ(client_.value("ADC_COMPENSATION", "COMPENSATION"), "77");

    // A restart brings the ADC back to its defaults, and the button back to Ok.
    client_.setSwitch("ADC_RESTART", "RESTART");
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_RESTART") == "Ok" && c.value("ADC_COMPENSATION", "COMPENSATION") == "0";
    })) << messagesText();

    // KStars squeezes a label wider than its column ("Work…mode"); the widest
    // it showed whole was "Temperature".
    for (const char* name :
         {"ADC_ALTITUDE", "ADC_TEMPERATURE", "ADC_MODE", "ADC_COMPENSATION", "ADC_TILT"}) {
        const auto seen = client_.property(name);
        ASSERT_TRUE(seen) << name;
        EXPECT_LE(characters(seen->label), characters("Temperature")) << seen->label;
        for (const auto& [element, label] : seen->labels) {
            EXPECT_LE(characters(label), characters("Temperature")) << label;
        }
    }
}

TEST_F(IndiClientTest, OffersOnlyWhatWorks) {
    const auto baud = client_.property("DEVICE_BAUD_RATE");
    ASSERT_TRUE(baud);
    EXPECT_EQ(baud->order, std::vector<std::string>{"9600"});
    EXPECT_EQ(baud->values.at("9600"), "On");

    client_.setSwitch("CONNECTION_MODE", "CONNECTION_TCP");
    ASSERT_TRUE(client_.waitFor(
        [](const RecordingClient& c) { return c.property("CONNECTION_TYPE").has_value(); }));
    EXPECT_EQ(client_.property("CONNECTION_TYPE")->order, std::vector<std::string>{"TCP"});

    // What a saved configuration or a script may still ask for is refused,
    // with a reason the user can read, and stays as it was.
    struct Case {
        const char* property;
        const char* element;
        const char* reason;
        const char* stays;
    };
    for (const Case& c : {Case{"CONNECTION_TYPE", "UDP", "TCP only", "TCP"},
                          Case{"DEVICE_BAUD_RATE", "19200", "only at 9600 baud", "9600"}}) {
        SCOPED_TRACE(c.property);
        if (std::string(c.property) == "DEVICE_BAUD_RATE") {
            client_.setSwitch("CONNECTION_MODE", "CONNECTION_SERIAL");
            ASSERT_TRUE(client_.waitFor([](const RecordingClient& rc) {
                return rc.property("DEVICE_BAUD_RATE").has_value();
            }));
        }
        const std::size_t before = client_.messages().size();
        ASSERT_TRUE(inditest::sendRaw(
            server_->port(), std::string("<newSwitchVector device=\"Talvenor ADC\" name=\"") +
                                 c.property + "\"><oneSwitch name=\"" + c.element +
                                 "\">On</oneSwitch></newSwitchVector>\n"));
        const std::string message = waitForMessage(before, c.reason);
        EXPECT_TRUE(RecordingClient::shownInKStars(message)) << "'" << message << "'";
        EXPECT_TRUE(client_.waitForState(c.property, "Alert"));
        EXPECT_EQ(client_.property(c.property)->order, std::vector<std::string>{c.stays});
        EXPECT_EQ(client_.value(c.property, c.stays), "On");
    }
}

TEST_F(IndiClientTest, EveryRefusedNumberSaysWhyWhereKStarsShowsIt) {
    startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    client_.setNumber("ADC_COMPENSATION", "COMPENSATION", 77);
    ASSERT_TRUE(client_.waitForValue("ADC_COMPENSATION", "COMPENSATION", "77"));
    client_.setNumber("ADC_TILT", "TILT", -12);
    ASSERT_TRUE(client_.waitForValue("ADC_TILT", "TILT", "-12"));

    // Each says so in the words of the client's panel: the property's label
    // ("Correction"), never the name scripts use (ADC_COMPENSATION).
    struct Case {
        const char* property;
        const char* element;
        double value;
        const char* reason;
        const char* stays;
        const char* label;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"ADC_COMPENSATION", "COMPENSATION", 300, "outside 0 to 255", "77", "Correction"},
        {"ADC_COMPENSATION", "COMPENSATION", -1, "outside 0 to 255", "77", "Correction"},
        {"ADC_COMPENSATION", "COMPENSATION", nan, "not a number", "77", "Correction"},
        // Never rounded quietly: 12.7 would have gone out as 13.
        {"ADC_COMPENSATION", "COMPENSATION", 12.7, "12.7 is not a whole number", "77",
         "Correction"},
        {"ADC_TILT", "TILT", 81, "outside -80 to 80", "-12", "Tilt"},
        {"ADC_TILT", "TILT", -81, "outside -80 to 80", "-12", "Tilt"},
        {"ADC_TILT", "TILT", -INFINITY, "infinite", "-12", "Tilt"},
        {"ADC_TILT", "TILT", -0.5, "-0.5 is not a whole number", "-12", "Tilt"},
        {"POLLING_PERIOD", "PERIOD_MS", 10, "below 100 ms. It stays 5000 ms.", "5000", "Polling"},
        {"POLLING_PERIOD", "PERIOD_MS", 1e9, "outside 100 to", "5000", "Polling"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
        const std::size_t before = client_.messages().size();
        client_.setNumber(c.property, c.element, c.value);
        const std::string message = waitForMessage(before, c.reason);
        EXPECT_TRUE(RecordingClient::shownInKStars(message)) << "'" << message << "'";
        EXPECT_NE(message.find(std::string("] ") + c.label + " refused: "), std::string::npos)
            << message;
        EXPECT_EQ(message.find(c.property), std::string::npos) << message;
        EXPECT_TRUE(client_.waitForState(c.property, "Alert"));
        EXPECT_EQ(client_.value(c.property, c.element), c.stays);
    }
    // Polling sends nothing to the ADC, and its refusal does not say it did.
    EXPECT_EQ(waitForMessage(0, "Polling refused").find("Nothing was sent"), std::string::npos);

    // A mode that is not one of the two is refused the same way.
    const std::size_t before = client_.messages().size();
    ASSERT_TRUE(inditest::sendRaw(server_->port(),
                                  "<newSwitchVector device=\"Talvenor ADC\" name=\"ADC_MODE\">"
                                  "<oneSwitch name=\"MODE7\">On</oneSwitch></newSwitchVector>\n"));
    const std::string message =
        waitForMessage(before, "Mode refused: turn on one of Mode 0 and Mode 1.");
    EXPECT_TRUE(RecordingClient::shownInKStars(message)) << "'" << message << "'";
    EXPECT_TRUE(client_.waitForState("ADC_MODE", "Alert"));
    EXPECT_EQ(client_.value("ADC_MODE", "MODE0"), "On");
}

TEST_F(IndiClientTest, DisconnectThenConnectWorksOnAPseudoTerminal) {
    const std::string port = linkPath("adc");
    startSim("adc");
    ASSERT_TRUE(connectTo(port));
    // While connected the port is the driver's alone.
    EXPECT_EQ(inditest::exclusiveFlag(port), std::optional<bool>(true));

    client_.setSwitch("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("CONNECTION", "CONNECT") == "Off" && !c.property("ADC_ALTITUDE");
    }));
    // Left set, it would make every later open by a normal user "busy".
    EXPECT_EQ(inditest::exclusiveFlag(port), std::optional<bool>(false));
    if (const auto error = inditest::openErrorAsNobody(port)) {
        EXPECT_EQ(*error, 0) << std::strerror(*error);
    }
    EXPECT_TRUE(connectTo(port));

    // A port where no ADC answers is refused, and not kept either.
    const std::string mute = linkPath("mute");
    startSim("mute", {"--silent"});
    client_.setSwitch("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.waitForValue("CONNECTION", "CONNECT", "Off"));
    const std::size_t before = client_.messages().size();
    client_.setText("DEVICE_PORT", "PORT", mute);
    client_.setSwitch("CONNECTION", "CONNECT");
    const std::string refusal = waitForMessage(before, "No ADC answers on " + mute + ".");
    EXPECT_TRUE(RecordingClient::shownInKStars(refusal)) << messagesText();
    EXPECT_NE(refusal.find("Reason: "), std::string::npos) << refusal;
    EXPECT_TRUE(client_.waitForState("CONNECTION", "Alert"));
    EXPECT_EQ(inditest::exclusiveFlag(mute), std::optional<bool>(false));
}

TEST_F(IndiClientTest, ALostDeviceDisconnectsAndOneConnectRecovers) {
    SimProcess& sim = startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 200);
    ASSERT_TRUE(client_.waitForValue("POLLING_PERIOD", "PERIOD_MS", "200"));

    const std::size_t before = client_.messages().size();
    kill(sim.pid(), SIGKILL); // power gone, cable pulled
    sim.waitForExit(inditest::kPatience);
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        // The readings go as on any disconnect.
        return c.value("CONNECTION", "CONNECT") == "Off" && c.state("CONNECTION") == "Alert" &&
               !c.property("ADC_ALTITUDE");
    })) << messagesText();
    settle(); // whatever the driver said after the loss has arrived by now
    const auto messages = client_.messages();
    ASSERT_EQ(messages.size(), before + 1) << messagesText();
    // What happened and what to do first, libindi's or the reader's words
    // last, as the reason.
    EXPECT_TRUE(std::regex_search(
        messages.back(),
        std::regex("\\[ERROR\\] Lost the ADC on .*adc, so the driver disconnected\\. Check the "
                   "cable, then connect again\\. Reason: .+\\.")))
        << messages.back();
    EXPECT_TRUE(RecordingClient::shownInKStars(messages.back()));

    // The ADC is back on the same link: one Connect, as a user would click.
    startSim("adc");
    client_.setSwitch("CONNECTION", "CONNECT");
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("CONNECTION", "CONNECT") == "On" && c.state("CONNECTION") == "Ok" &&
               c.value("ADC_ALTITUDE", "ALTITUDE") == "45" && c.state("ADC_ALTITUDE") == "Ok";
    })) << messagesText();
    // No restart was asked for: its light says nothing of the loss.
    EXPECT_TRUE(client_.waitForState("ADC_RESTART", "Idle"));
}

TEST_F(IndiClientTest, APortLongerThanAPathIsRefusedAndTheDriverStaysUp) {
    const std::string port = linkPath("adc");
    startSim("adc");
    ASSERT_TRUE(connectTo(port));
    const pid_t driver = server_->driverPid();
    ASSERT_GT(driver, 0);

    std::size_t before = client_.messages().size();
    client_.setText("DEVICE_PORT", "PORT", std::string(70000, 'x'));
    std::string message = waitForMessage(before, "Ports refused");
    EXPECT_TRUE(RecordingClient::shownInKStars(message)) << "'" << message << "'";
    EXPECT_TRUE(client_.waitForState("DEVICE_PORT", "Alert"));
    EXPECT_EQ(client_.value("DEVICE_PORT", "PORT"), port);

    // The same from a saved configuration, which libindi 1.9.9 used to crash on.
    client_.setSwitch("CONFIG_PROCESS", "CONFIG_SAVE");
    const std::string config = home_ + "/.indi/Talvenor ADC_config.xml";
    ASSERT_TRUE(client_.waitForState("CONFIG_PROCESS", "Ok"));
    std::stringstream saved;
    saved << std::ifstream(config).rdbuf();
    const std::string edited = std::regex_replace(
        saved.str(), std::regex("(name=.PORT.>\\s*)" + port), "$1" + std::string(66000, 'y'));
    ASSERT_NE(edited, saved.str()) << "no port in " << config;
    std::ofstream(config) << edited;
    before = client_.messages().size();
    client_.setSwitch("CONFIG_PROCESS", "CONFIG_LOAD");
    message = waitForMessage(before, "Ports refused");
    EXPECT_TRUE(RecordingClient::shownInKStars(message)) << "'" << message << "'";
    EXPECT_EQ(client_.value("DEVICE_PORT", "PORT"), port);

    settle();
    EXPECT_EQ(server_->driverPid(), driver) << server_->log().substr(0, 4000);
    EXPECT_EQ(client_.value("CONNECTION", "CONNECT"), "On");
}

// Ways the driver's process ends while it holds the port.
enum class Ending { ServerStops, Interrupted, Terminated };

class IndiClientEndingTest : public IndiClientTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(IndiClientEndingTest, TheDriverGivesThePortBackWhenItEnds) {
    const std::string port = linkPath("adc");
    startSim("adc");
    ASSERT_TRUE(connectTo(port));
    ASSERT_EQ(inditest::exclusiveFlag(port), std::optional<bool>(true));
    const pid_t driver = server_->driverPid();
    ASSERT_GT(driver, 0);
    switch (GetParam()) {
    case Ending::ServerStops: // the driver reads end of file and exits
        client_.disconnectServer();
        server_->stop();
        break;
    case Ending::Interrupted: // Ctrl+C in indiserver's terminal reaches the driver too
        kill(driver, SIGINT);
        break;
    case Ending::Terminated:
        kill(driver, SIGTERM);
        break;
    }
    for (int i = 0; i < 400 && inditest::running(driver); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(inditest::running(driver));
    EXPECT_EQ(inditest::exclusiveFlag(port), std::optional<bool>(false));
}

INSTANTIATE_TEST_SUITE_P(Endings, IndiClientEndingTest,
                         ::testing::Values(Ending::ServerStops, Ending::Interrupted,
                                           Ending::Terminated));

} // namespace
