// adcctl against a device that streams bytes without pause: however often its
// bytes take the shape of a status frame, plausible or not, it is no ADC.
#include <gtest/gtest.h>

#include "ctl_harness.hpp"
#include "ser2net_runner.hpp"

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
        {"--frame", "3A09C41194218B37E42A"},  // and an impossible one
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
