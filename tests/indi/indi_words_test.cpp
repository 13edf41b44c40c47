// What indi_adc says through a night, as KStars lists it ([INFO], [WARNING],
// [ERROR] messages in the device's panel): an ADC slow to come back from a
// restart, a setting asked while the ADC does not answer, the Simulation
// option, and what each getProperties defines. Through the real driver under
// indiserver, with the real simulator behind it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "indi_client_fixture.hpp"

namespace {

using inditest::IndiClientTest;
using inditest::RecordingClient;
using simtest::SimProcess;

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Messages from `from` on that hold `text`.
std::size_t saidTimes(const RecordingClient& client, std::size_t from, const std::string& text) {
    const auto all = client.messages();
    std::size_t count = 0;
    for (std::size_t i = from; i < all.size(); ++i) {
        count += all[i].find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Restarts that take the simulator 7 s, past the driver's 5 s patience.
TEST_F(IndiClientTest, ARestartPastItsPatienceEndsInTheRestartedMessage) {
    startSim("adc", {"--restart-ms", "7000"});
    ASSERT_TRUE(connectTo(linkPath("adc")));
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 300); // its return is seen soon
    client_.setNumber("ADC_TILT", "TILT", 20);
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("ADC_TILT", "TILT") == "20" && c.state("ADC_TILT") == "Ok";
    })) << messagesText();
    const std::size_t before = client_.messages().size();
    client_.setSwitch("ADC_RESTART", "RESTART");

    const std::string late = waitForMessage(before, "has not answered within 5 s of the restart");
    EXPECT_TRUE(RecordingClient::shownInKStars(late)) << messagesText();
    EXPECT_NE(late.find("[WARNING]"), std::string::npos) << late;
    const std::string back =
        waitForMessage(before, "The ADC restarted and now reports Mode 0, correction 0, tilt 0.");
    EXPECT_TRUE(RecordingClient::shownInKStars(back)) << messagesText();
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.state("ADC_RESTART") == "Ok" && c.value("ADC_TILT", "TILT") == "0" &&
               c.state("ADC_TILT") == "Ok";
    })) << messagesText();
    settle();
    // The return is the restart's end, said once, not a lost ADC found again.
    EXPECT_EQ(saidTimes(client_, before, "The ADC restarted"), 1u) << messagesText();
    EXPECT_EQ(saidTimes(client_, before, "answers again"), 0u) << messagesText();
    EXPECT_EQ(saidTimes(client_, before, "[ERROR]"), 0u) << messagesText();
}

// The command sent while the ADC was mute either reaches it when it wakes
// (held in the line) or is lost with the silence (a board that was off).
enum class HeldCommand { Kept, Lost };

class IndiMuteSettingTest : public IndiClientTest,
                            public ::testing::WithParamInterface<HeldCommand> {};

TEST_P(IndiMuteSettingTest, ASettingWhileTheADCIsMuteIsNamedAndConfirmedWhenItIsBack) {
    SimProcess& sim = startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 60000);
    ASSERT_TRUE(client_.waitForValue("POLLING_PERIOD", "PERIOD_MS", "60000"));
    const std::size_t before = client_.messages().size();
    ASSERT_EQ(kill(sim.pid(), SIGSTOP), 0); // the adapter plugged, the ADC silent
    client_.setNumber("ADC_TILT", "TILT", 10);

    const std::string waiting =
        waitForMessage(before, "Tilt 10 is not set: the ADC on " + linkPath("adc") +
                                   " does not answer. It is sent again when the ADC answers.");
    EXPECT_TRUE(RecordingClient::shownInKStars(waiting)) << messagesText();
    EXPECT_TRUE(client_.waitForState("ADC_TILT", "Alert"));
    EXPECT_EQ(client_.value("ADC_TILT", "TILT"), "0"); // what the ADC last reported

    if (GetParam() == HeldCommand::Lost) {
        // What the driver wrote and the mute simulator never read goes: the
        // terminal's output queue is dropped, as a board without power drops it.
        const int fd = open(linkPath("adc").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            kill(sim.pid(), SIGCONT);
            GTEST_SKIP() << "cannot open the driver's terminal: " << std::strerror(errno);
        }
        tcflush(fd, TCOFLUSH);
        close(fd);
    }
    ASSERT_EQ(kill(sim.pid(), SIGCONT), 0);
    client_.setNumber("POLLING_PERIOD", "PERIOD_MS", 300);
    const std::string done =
        waitForMessage(before, "Tilt 10 is set: the ADC answers again and reports it.");
    EXPECT_TRUE(RecordingClient::shownInKStars(done)) << messagesText();
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("ADC_TILT", "TILT") == "10" && c.state("ADC_TILT") == "Ok";
    })) << messagesText();
    settle();
    EXPECT_EQ(saidTimes(client_, before, "Tilt 10 is set"), 1u) << messagesText();
    EXPECT_EQ(saidTimes(client_, before, "Tilt 10 is not set"), 1u) << messagesText();
}

INSTANTIATE_TEST_SUITE_P(HeldCommands, IndiMuteSettingTest,
                         ::testing::Values(HeldCommand::Kept, HeldCommand::Lost));

TEST_F(IndiClientTest, EachGetPropertiesDefinesTheInfoPropertyOnce) {
    startSim("adc");
    ASSERT_TRUE(connectTo(linkPath("adc")));
    // The fixture's client asked once already; a second and a third client
    // (an Ekos restart, indi_getprop) ask again. The driver answers each
    // request in order, so the polling period it echoes comes after them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string period = round == 0 ? "4100" : "4200";
        const std::string got = inditest::exchangeRaw(
            server_->port(),
            "<getProperties version=\"1.7\" device=\"Talvenor ADC\"/>\n"
            "<newNumberVector device=\"Talvenor ADC\" name=\"POLLING_PERIOD\">"
            "<oneNumber name=\"PERIOD_MS\">" +
                period + "</oneNumber></newNumberVector>\n",
            "<setNumberVector device=\"Talvenor ADC\" name=\"POLLING_PERIOD\"");
        ASSERT_NE(got.find("name=\"POLLING_PERIOD\""), std::string::npos) << got.substr(0, 2000);
        for (const char* name : {"ADC_INFO", "ADC_ALTITUDE", "ADC_TILT", "CONNECTION"}) {
            EXPECT_EQ(occurrences(got, std::string("Vector device=\"Talvenor ADC\" name=\"") +
                                           name + "\""),
                      1u)
                << name;
        }
    }
}

TEST_F(IndiClientTest, SimulationAnswersFromASimulatedADCWithoutAPort) {
    const auto simulation = client_.property("SIMULATION");
    ASSERT_TRUE(simulation);
    EXPECT_EQ(simulation->group, "Options");
    EXPECT_EQ(simulation->values.at("DISABLE"), "On");

    client_.setSwitch("SIMULATION", "ENABLE");
    ASSERT_TRUE(client_.waitForValue("SIMULATION", "ENABLE", "On"));
    const std::size_t before = client_.messages().size();
    client_.setText("DEVICE_PORT", "PORT", linkPath("no-such-port"));
    client_.setSwitch("CONNECTION", "CONNECT");
    ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
        // Both readings: each property's own update may still be on its way.
        return c.value("CONNECTION", "CONNECT") == "On" && c.state("ADC_ALTITUDE") == "Ok" &&
               c.state("ADC_TEMPERATURE") == "Ok";
    })) << messagesText();
    // adc-sim's sky and board: a star near 45° and a board near 25 °C.
    // Read without throwing, so that a value that is no number is shown.
    const std::string altitude = client_.value("ADC_ALTITUDE", "ALTITUDE");
    const std::string temperature = client_.value("ADC_TEMPERATURE", "TEMPERATURE");
    EXPECT_NEAR(std::strtod(altitude.c_str(), nullptr), 45, 1) << altitude;
    EXPECT_NEAR(std::strtod(temperature.c_str(), nullptr), 25, 2) << temperature;
    EXPECT_EQ(client_.value("ADC_INFO", "PORT"), "the simulated ADC");

    client_.setNumber("ADC_TILT", "TILT", -33);
    client_.setNumber("ADC_COMPENSATION", "COMPENSATION", 200);
    client_.setSwitch("ADC_MODE", "MODE1");
    EXPECT_TRUE(client_.waitFor([](const RecordingClient& c) {
        return c.value("ADC_TILT", "TILT") == "-33" && c.state("ADC_TILT") == "Ok" &&
               c.value("ADC_COMPENSATION", "COMPENSATION") == "200" &&
               c.value("ADC_MODE", "MODE1") == "On" && c.state("ADC_MODE") == "Ok";
    })) << messagesText();
    // Refusals hold as with an ADC: nothing out of range reaches the model.
    client_.setNumber("ADC_TILT", "TILT", 81);
    EXPECT_FALSE(waitForMessage(before, "Tilt refused").empty());
    EXPECT_TRUE(client_.waitForState("ADC_TILT", "Alert"));
    EXPECT_EQ(client_.value("ADC_TILT", "TILT"), "-33");

    client_.setSwitch("ADC_RESTART", "RESTART");
    EXPECT_FALSE(
        waitForMessage(before, "The ADC restarted and now reports Mode 0, correction 0, tilt 0.")
            .empty())
        << messagesText();
    EXPECT_TRUE(client_.waitForState("ADC_RESTART", "Ok"));

    // Off again: the next Connect looks for a real ADC on the port, and finds none.
    client_.setSwitch("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.waitForValue("CONNECTION", "CONNECT", "Off"));
    client_.setSwitch("SIMULATION", "DISABLE");
    ASSERT_TRUE(client_.waitForValue("SIMULATION", "DISABLE", "On"));
    client_.setSwitch("CONNECTION", "CONNECT");
    EXPECT_TRUE(client_.waitForState("CONNECTION", "Alert"));
    EXPECT_EQ(client_.value("CONNECTION", "CONNECT"), "Off");
}

} // namespace
