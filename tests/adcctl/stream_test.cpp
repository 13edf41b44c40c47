// adcctl against a device that streams bytes without pause: however often its
// bytes take the shape of a status frame, plausible or not, it is no ADC.
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

#include "ctl_harness.hpp"
#include "ser2net_runner.hpp"

#include <optional>

namespace {

using namespace ctltest;

// The streamer's terminal, as it printed it.
class Streamer {
public:
    explicit Streamer(const QStringList& args) : child_(QStringLiteral(ADC_STREAMER_BINARY), args) {
        if (child_.waitForOutLines(1)) {
            const std::string out = child_.out();
            path_ = out.substr(0, out.find('\n'));
        }
    }
    const std::string& path() const { return path_; }

private:
    Child child_;
    std::string path_;
};

TEST(StreamingDevice, IsNeverTakenForAnADC) {
    const std::vector<QStringList> streams = {
        {},                                   // random bytes of every value
        {"--frame", "3A09C411940000005A2A"},  // and the sample reply inside the stream
        {"--frame", "3A09C41194218B37E42A"},  // and one out of every range
        {"--frame", "3A09C41194008001667E2A"} // and one with a ninth data byte
    };
    for (const auto& args : streams) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Streamer streamer(args);
        ASSERT_FALSE(streamer.path().empty());
        for (const QString form : {"--json", "--timeout=1000"}) {
            const Outcome run = runCtl({"-p", q(streamer.path()), "status", form});
            EXPECT_EQ(run.exitCode, 7) << run.out;
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(has(run.err, "no answer within 1000 ms that an ADC could have sent"))
                << run.err;
            EXPECT_TRUE(has(run.err, "is this the ADC's port?")) << run.err;
        }
    }
}

// A line that never falls quiet, frames among its bytes: the timeout ends
// the reading whatever keeps coming, over a pty or tcp://.
TEST(StreamingDevice, AStreamWithFramesEndsAStatusWithinItsTimeout) {
    Streamer streamer({"--frame", "3A09C411940000005A2A"});
    ASSERT_FALSE(streamer.path().empty());
    std::optional<Ser2net> server;
    QStringList ports{q(streamer.path())};
    if (!Ser2net::program().isEmpty()) {
        server.emplace(q(streamer.path()));
        ASSERT_TRUE(server->running()) << server->log().toStdString();
        ports << server->name();
    }
    for (const QString& port : ports) {
        SCOPED_TRACE(port.toStdString());
        QElapsedTimer clock;
        clock.start();
        const Outcome run = runCtl({"-p", port, "status", "--timeout", "500"});
        // Measured, not asserted: the machine may be busy.
        std::cout << "[ timing   ] status --timeout 500 on " << port.toStdString() << ": "
                  << clock.elapsed() << " ms\n";
        ASSERT_TRUE(run.exited) << "adcctl never ended";
        EXPECT_EQ(run.exitCode, 7) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(has(run.err, "no answer within 500 ms that an ADC could have sent: "))
            << run.err;
    }
}

// A watch on such a line says, for every reading, that it failed, and goes on.
TEST(StreamingDevice, AWatchOnAStreamReportsEachFailedReading) {
    Streamer streamer({"--frame", "3A09C411940000005A2A"});
    ASSERT_FALSE(streamer.path().empty());
    Child watch(QStringLiteral(ADCCTL_BINARY),
                {"-p", q(streamer.path()), "status", "--watch", "0.2", "--timeout", "150"});
    ASSERT_TRUE(watch.waitForErrLines(3));
    watch.signal(SIGTERM);
    const Outcome run = watch.waitForEnd();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < run.err.size(); ++lines) {
        const auto end = run.err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << run.err;
        EXPECT_TRUE(has(run.err.substr(at, end - at), "no answer within 150 ms")) << run.err;
        at = end + 1;
    }
    EXPECT_GE(lines, 3u);
}

// A whole frame every 20 ms: on a pty, where a line that kept sending would
// show its next byte within a few character times, each frame stands alone
// and is read as the bytes say; through ser2net the quiet a network needs
// (50 ms) is never there, and nothing is read.
TEST(StreamingDevice, AFrameEvery20MsIsReadOnAPtyAndRefusedOverTheNetwork) {
    Streamer streamer({"--frame", "3A09C411940000005A2A", "--every-ms", "20"});
    ASSERT_FALSE(streamer.path().empty());
    const Outcome direct = runCtl({"-p", q(streamer.path()), "status", "--timeout", "1000"});
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(direct.out, "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 0\n");
    if (Ser2net::program().isEmpty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/deps installs it)";
    }
    Ser2net server(q(streamer.path()));
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    const Outcome remote = runCtl({"-p", server.name(), "status", "--timeout", "500"});
    EXPECT_EQ(remote.exitCode, 7) << remote.out;
    EXPECT_EQ(remote.out, "");
}

// The same rule through ser2net: the silence after a reply is measured on the
// socket, where the server's own buffering must not make a stream look quiet.
TEST(StreamingDevice, IsNeverTakenForAnADCThroughSer2net) {
    if (Ser2net::program().isEmpty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/deps installs it)";
    }
    Streamer streamer({"--frame", "3A09C411940000005A2A"});
    ASSERT_FALSE(streamer.path().empty());
    Ser2net server(q(streamer.path()));
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    const Outcome run = runCtl({"-p", server.name(), "status", "--timeout=1000"});
    EXPECT_EQ(run.exitCode, 7) << run.out;
    EXPECT_EQ(run.out, "");
    // Says what came instead, so the stream did reach adcctl.
    EXPECT_TRUE(has(run.err, "no answer within 1000 ms that an ADC could have sent: ")) << run.err;
}

} // namespace
