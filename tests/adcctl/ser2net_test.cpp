// adcctl reaching the simulated ADC through a real ser2net on loopback.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <csignal>

#include "ctl_harness.hpp"
#include "ser2net_runner.hpp"

namespace {

using namespace ctltest;

// Each test gets its own simulator and server.
class ThroughSer2net : public ::testing::Test {
protected:
    void SetUp() override {
        if (Ser2net::program().isEmpty()) {
            GTEST_SKIP() << "ser2net is not installed (scripts/deps installs it)";
        }
        ASSERT_TRUE(sim_.started());
        server_ = std::make_unique<Ser2net>(q(sim_.path()));
        ASSERT_TRUE(server_->running()) << server_->log().toStdString();
    }
    QString name() const { return server_->name(); }

    Simulator sim_{{"--still"}};
    std::unique_ptr<Ser2net> server_;
};

TEST_F(ThroughSer2net, StatusAsJsonAndASettingThatTakesEffect) {
    Outcome run = runCtl({"-p", name(), "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":25.00,"altitude":45.00,"compensation":0,"mode":0,)"
                       R"("tilt":0,"frame":"3A09C411940000005A2A"})"
                       "\n");
    EXPECT_EQ(run.err, "");

    // A setting ends as soon as its bytes are sent; the server must still
    // pass them on after the connection is gone.
    for (const QStringList& setting : {QStringList{"compensation", "200"}, {"tilt", "-12"}}) {
        run = runCtl(QStringList{"-p", name()} + setting);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    run = runCtl({"-p", name(), "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 200 mode 0 tilt -12\n");
}

// As the README sets ser2net up: a second client is turned away with ser2net's
// "Port already in use" line and a hang-up, which is not a pulled cable.
TEST(ThroughSer2netKeepingItsClient, ASecondClientIsToldTheDeviceIsInUseByAnotherClient) {
    if (Ser2net::program().isEmpty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/deps installs it)";
    }
    Simulator sim{{"--still"}};
    ASSERT_TRUE(sim.started());
    Ser2net server(q(sim.path()), {QStringLiteral("kickolduser: false")});
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    const QString name = server.name();
    for (const QStringList& command : {QStringList{"status"},
                                       {"status", "--watch", "1"},
                                       {"status", "--json"},
                                       {"compensation", "7"}}) {
        QTcpSocket holder; // the panel or the INDI driver, elsewhere
        const QUrl url(name);
        holder.connectToHost(url.host(), static_cast<quint16>(url.port()));
        ASSERT_TRUE(holder.waitForConnected(5000));
        // Served, not merely connected: ser2net accepts in its own time.
        holder.write(R"(:GetAl#a\r\n)"); // the ADC's five-character line end
        ASSERT_TRUE(holder.waitForReadyRead(5000));
        const Outcome run = runCtl(QStringList{"-p", name} + command);
        EXPECT_EQ(run.exitCode, 6) << command.join(' ').toStdString() << ": " << run.err;
        EXPECT_TRUE(has(run.err, name.toStdString() + ": in use by another client")) << run.err;
        EXPECT_FALSE(has(run.err, "device lost")) << run.err;
    }
    // Once the other client has gone, the device answers again.
    const Outcome run = runCtl({"-p", name, "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(ThroughSer2net, AWatchEndsWithDeviceLostWhenTheServerStops) {
    Child watch(QStringLiteral(ADCCTL_BINARY), {"-p", name(), "status", "--watch", "0.2"});
    ASSERT_TRUE(watch.waitForOutLines(2));
    server_->stop();
    const Outcome run = watch.waitForEnd();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_TRUE(has(run.err, name().toStdString() + ": device lost")) << run.err;
    EXPECT_TRUE(has(run.out, "temperature 25.00℃ altitude 45.00°")) << run.out;
}

// A signal or a reader that leaves ends a watch over a socket as it does on a
// serial port, with the connection closed rather than the process killed.
TEST_F(ThroughSer2net, AWatchEndsOnSignalsAndOnAClosedOutput) {
    for (const int number : {SIGHUP, SIGTERM, SIGUSR1}) {
        Child watch(QStringLiteral(ADCCTL_BINARY), {"-p", name(), "status", "--watch", "0.2"});
        ASSERT_TRUE(watch.waitForOutLines(1));
        watch.signal(number);
        const Outcome run = watch.waitForEnd();
        EXPECT_TRUE(run.exited) << "ended by signal " << number;
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    const QString script = QStringLiteral("'%1' -p '%2' status --watch 86400 | head -c 0; "
                                          "echo \"adcctl=${PIPESTATUS[0]}\"")
                               .arg(QStringLiteral(ADCCTL_BINARY), name());
    Child shell(QStringLiteral("bash"), {"-c", script});
    const Outcome run = shell.waitForEnd();
    ASSERT_TRUE(run.exited) << "adcctl kept the connection after its reader left";
    EXPECT_TRUE(has(run.out, "adcctl=141")) << run.out << run.err;
}

} // namespace

TEST(NetworkNames, UnreachableAndMalformedNamesGiveTheirDocumentedCodes) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Case {
        QString name;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), 3, "refused"},
        {QStringLiteral("tcp://nonexistent.invalid:4000"), 3, "nonexistent.invalid"},
        {QStringLiteral("tcp://"), 2, "tcp://HOST:PORT"},
        {QStringLiteral("tcp://host"), 2, "tcp://HOST:PORT"},
        {QStringLiteral("tcp://host:0"), 2, "1 to 65535"},
        {QStringLiteral("tcp://host:99999"), 2, "1 to 65535"},
        {QStringLiteral("tcp://host :4000"), 2, "spaces"},
    };
    for (const auto& c : cases) {
        const Outcome run = runCtl({"-p", c.name, "status"});
        EXPECT_TRUE(run.exited) << c.name.toStdString();
        EXPECT_EQ(run.exitCode, c.code) << c.name.toStdString() << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(NetworkNames, AMalformedNameNeverConnects) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // Right but for a trailing space, as a careless paste gives it.
    const QString name = QStringLiteral("tcp://127.0.0.1:%1 ").arg(listener.serverPort());
    for (const QStringList& command : {QStringList{"status"}, {"compensation", "12"}}) {
        const Outcome run = runCtl(QStringList{"-p", name} + command);
        EXPECT_EQ(run.exitCode, 2) << run.err;
    }
    EXPECT_FALSE(listener.waitForNewConnection(200));
}
