// The fixture the libindi client tests share: indiserver running indi_adc
// with a HOME of its own, a RecordingClient connected to it, and simulators
// reachable by links in that HOME.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "indi_test_client.hpp"
#include "sim_process.hpp"

namespace inditest {

using simtest::SimProcess;

class IndiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/indi-adc-client-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        server_ = std::make_unique<IndiServer>(home_);
        ASSERT_TRUE(server_->started()) << "indiserver with indi_adc did not come up";
        client_.setServer("127.0.0.1", static_cast<unsigned>(server_->port()));
        ASSERT_TRUE(client_.connectServer());
        ASSERT_TRUE(client_.waitFor([](const RecordingClient& c) {
            return c.property("CONNECTION") && c.property("DEVICE_AUTO_SEARCH");
        }));
        // Auto search would wander over the machine's real serial ports.
        client_.setSwitch("DEVICE_AUTO_SEARCH", "INDI_DISABLED");
        ASSERT_TRUE(client_.waitForValue("DEVICE_AUTO_SEARCH", "INDI_DISABLED", "On"))
            << dump() << server_->log();
    }

    void TearDown() override {
        client_.disconnectServer();
        sims_.clear();
        server_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // A simulator whose terminal is reachable at home/name, as a user's
    // udev link or socat link would be.
    SimProcess& startSim(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--still", "--link", linkPath(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        sims_.push_back(std::make_unique<SimProcess>(args));
        EXPECT_TRUE(sims_.back()->started()) << "adc-sim did not start";
        return *sims_.back();
    }

    std::string linkPath(const std::string& name) const { return home_ + "/" + name; }

    // Where the driver keeps its configuration in this HOME.
    std::string configPath() const { return home_ + "/.indi/Talvenor ADC_config.xml"; }

    // indiserver and the driver started afresh on the same HOME, as at the
    // start of a night: the driver finds the configuration saved before.
    ::testing::AssertionResult restartServer() {
        client_.disconnectServer();
        server_.reset();
        client_.forgetProperties();
        server_ = std::make_unique<IndiServer>(home_);
        if (!server_->started()) {
            return ::testing::AssertionFailure() << "indiserver did not come up again";
        }
        client_.setServer("127.0.0.1", static_cast<unsigned>(server_->port()));
        if (!client_.connectServer() || !client_.waitFor([](const RecordingClient& c) {
                return c.property("CONNECTION") && c.property("DEVICE_PORT");
            })) {
            return ::testing::AssertionFailure() << "no properties from the new server";
        }
        return ::testing::AssertionSuccess();
    }

    // Port first, then Connect: the order a user clicks them in.
    ::testing::AssertionResult connectTo(const std::string& port) {
        client_.setText("DEVICE_PORT", "PORT", port);
        client_.setSwitch("CONNECTION", "CONNECT");
        if (!client_.waitFor([](const RecordingClient& c) {
                return c.value("CONNECTION", "CONNECT") == "On" && c.state("CONNECTION") == "Ok" &&
                       c.value("ADC_ALTITUDE", "ALTITUDE") == "45";
            })) {
            return ::testing::AssertionFailure() << "not connected to " << port << ": CONNECTION "
                                                 << client_.value("CONNECTION", "CONNECT") << " "
                                                 << client_.state("CONNECTION") << "\n"
                                                 << messagesText();
        }
        return ::testing::AssertionSuccess();
    }

    // Waits for a message after the first `from` that holds `text`; returns it.
    std::string waitForMessage(std::size_t from, const std::string& text) {
        std::string found;
        client_.waitFor([&](const RecordingClient& c) {
            const auto all = c.messages();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (all[i].find(text) != std::string::npos) {
                    found = all[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // A round trip through the driver: everything it sent before has arrived.
    void settle() {
        const std::string period =
            client_.value("POLLING_PERIOD", "PERIOD_MS") == "3000" ? "4000" : "3000";
        client_.setNumber("POLLING_PERIOD", "PERIOD_MS", std::stod(period));
        ASSERT_TRUE(client_.waitForValue("POLLING_PERIOD", "PERIOD_MS", period));
    }

    std::string dump() const {
        std::string text;
        for (const char* name : {"DEVICE_AUTO_SEARCH", "CONNECTION"}) {
            auto seen = client_.property(name);
            text += std::string(name) + (seen ? " " + seen->state : " none") + ":";
            if (seen) {
                for (auto& [k, v] : seen->values) {
                    text += " " + k + "=" + v;
                }
            }
            text += "\n";
        }
        return text;
    }

    std::string messagesText() const {
        std::string text;
        for (const auto& message : client_.messages()) {
            text += "  " + message + "\n";
        }
        return text;
    }

    std::string home_;
    std::unique_ptr<IndiServer> server_;
    RecordingClient client_;
    std::vector<std::unique_ptr<SimProcess>> sims_;
};

} // namespace inditest
