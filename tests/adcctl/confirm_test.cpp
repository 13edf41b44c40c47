// A setting is done when the ADC shows it: adcctl against simulators that
// take it, lose it, never answer or are restarting, and against network
// servers that turn the connection away at any moment before it showed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ctl_harness.hpp"
#include "echoing_adc.hpp"
#include "ser2net_runner.hpp"

namespace {

using namespace ctltest;

TEST(Confirmation, AFrameAnsweringTheSettingItselfIsNoConfirmation) {
    adc::test::EchoingAdc adc;
    for (const QStringList& command : {QStringList{"compensation", "200"},
                                       QStringList{"tilt", "-30"}, QStringList{"mode", "1"}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const Outcome run = runCtl(QStringList{"-p", q(adc.path())} + command);
        EXPECT_EQ(run.exitCode, 9) << run.err;
    }
}

TEST(Confirmation, EachSettingEndsWithWhatTheADCShows) {
    struct Case {
        const char* name;
        QStringList sim;
        QStringList command;
        int code;
        std::string says; // on stderr; empty: nothing at all
    };
    const std::vector<Case> cases = {
        {"taken", {"--still"}, {"tilt", "-5"}, 0, ""},
        {"taken, and its reply holds '*'", {"--still"}, {"compensation", "42"}, 0, ""},
        {"a mode taken", {"--still"}, {"mode", "1"}, 0, ""},
        {"lost on the way every time",
         {"--still", "--ignore-settings"},
         {"tilt", "5"},
         9,
         ": the ADC reports tilt 0, not 5, after tilt 5 was sent 3 times"},
        {"a mode lost on the way",
         {"--still", "--ignore-settings"},
         {"mode", "1"},
         9,
         ": the ADC reports mode 0, not 1"},
        {"never answers",
         {"--still", "--silent"},
         {"compensation", "9"},
         7,
         ": compensation 9 was sent, but no answer came within 5000 ms to show it"},
        {"without confirmation, as before",
         {"--still", "--ignore-settings"},
         {"tilt", "5", "--no-confirm"},
         0,
         ""},
        {"a restart that comes back", {"--still"}, {"reset"}, 0, ""},
        {"a restart that never comes back",
         {"--still", "--silent"},
         {"reset"},
         7,
         ": the ADC did not answer within 5000 ms after the restart"},
        {"a restart, unconfirmed on request",
         {"--still", "--silent"},
         {"reset", "--no-confirm"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim(c.sim);
        ASSERT_TRUE(sim.started());
        const Outcome run = runCtl(QStringList{"-p", q(sim.path())} + c.command);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_EQ(run.out, "");
        if (c.says.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(has(run.err, sim.path() + c.says)) << run.err;
        }
    }
}

// A restart started elsewhere (the panel, another script) is under way: the
// ADC ignores the setting while it boots and comes back with its defaults.
// The setting is sent again once it answers, and only then is it done.
TEST(Confirmation, ASettingDuringARestartIsAppliedWhenTheADCIsBack) {
    for (const char* bootMs : {"300", "2500"}) {
        SCOPED_TRACE(bootMs);
        Simulator sim({"--still", "--restart-ms", bootMs});
        ASSERT_TRUE(sim.started());
        const QString port = q(sim.path());
        ASSERT_EQ(runCtl({"-p", port, "compensation", "77"}).exitCode, 0);
        ASSERT_EQ(runCtl({"-p", port, "reset", "--no-confirm"}).exitCode, 0);
        Outcome run = runCtl({"-p", port, "tilt", "12"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        run = runCtl({"-p", port, "status"});
        EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 12\n");

        // A confirmed restart returns once the ADC answers: the next setting
        // needs no waiting of its own.
        ASSERT_EQ(runCtl({"-p", port, "reset"}).exitCode, 0);
        run = runCtl({"-p", port, "status"});
        EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 0\n");
    }
}

// A server on the network that accepts the connection and then, after a
// while, says something or nothing and hangs up: ser2net's refusals arrive
// after one round trip, which over a slow link is long after the setting
// left. None of it is a confirmed setting. Served from a thread of its own,
// on plain sockets, while the test waits for adcctl.
class TurningAwayServer {
public:
    TurningAwayServer(std::string words, int afterMs)
        : words_(std::move(words)), afterMs_(afterMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TurningAwayServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

private:
    void serve() {
        while (!stop_) {
            pollfd in{listener_, POLLIN, 0};
            if (::poll(&in, 1, 50) != 1) {
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs_));
            if (!words_.empty()) {
                [[maybe_unused]] const auto sent =
                    ::send(client, words_.data(), words_.size(), MSG_NOSIGNAL);
            }
            ::close(client); // with the client's bytes unread: a reset, as ser2net's
        }
    }

    std::string words_;
    int afterMs_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Confirmation, AServerThatTurnsUsAwayBeforeTheValueShowsIsNeverSuccess) {
    struct Case {
        std::string words;
        int afterMs;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"Port already in use\r\n", 20, 6, "in use by another client"},
        {"Port already in use\r\n", 400, 6, "in use by another client"},
        {"Device open failure: Value or file not found\r\n", 400, 8,
         "the server hung up, saying \"Device open failure: Value or file not found\""},
        {"", 400, 8, "device lost"},
    };
    for (const Case& c : cases) {
        for (const QStringList& setting : {QStringList{"tilt", "5"}, {"reset"}}) {
            SCOPED_TRACE(c.words + " after " + std::to_string(c.afterMs) + " ms, " +
                         setting.join(' ').toStdString());
            TurningAwayServer server(c.words, c.afterMs);
            const Outcome run = runCtl(QStringList{"-p", server.name()} + setting);
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.exitCode, c.code) << run.err;
            EXPECT_TRUE(has(run.err, server.name().toStdString() + ": ")) << run.err;
            EXPECT_TRUE(has(run.err, c.says)) << run.err;
        }
    }
}

// The real ser2net, serving a device it cannot open: it accepts, says
// "Device open failure: ..." and hangs up, at a moment that varies from run
// to run. Every run must say so; none may end in success.
TEST(Confirmation, Ser2netThatCannotOpenItsDeviceIsNeverSuccess) {
    if (Ser2net::program().isEmpty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/deps installs it)";
    }
    Ser2net server(QStringLiteral("/dev/ttyADCCTL-nothing-here"));
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const Outcome outcome = runCtl({"-p", server.name(), "compensation", "12"});
        EXPECT_EQ(outcome.exitCode, 8) << outcome.err;
        EXPECT_TRUE(has(outcome.err, "\"Device open failure: ")) << outcome.err;
    }
}

} // namespace
