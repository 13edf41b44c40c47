// A night's trouble: a pulled cable, a port someone else holds, clients that
// come and go, slow and hostile clients, and being asked to end.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

// A client as plain as a script's: it sends its whole request, pauses as a
// busy program would, then reads to the end. What it read, or "" after a reset.
QByteArray sendPauseRead(quint16 port, const QByteArray& request) {
    const int fd = plainSocketTo(port);
    QByteArray got;
    if (fd >= 0 &&
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), 0) == request.size()) {
        QThread::msleep(50);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) != 0;) {
            if (n < 0) {
                got.clear(); // reset: whatever came is lost to the client
                break;
            }
            got.append(buf, n);
        }
    }
    ::close(fd);
    return got;
}

bool connectedAs(HttpClient& client, int id) {
    return client.get(kBase + "connected?ClientID=" + QByteArray::number(id))
        .json()
        .value("Value")
        .toBool();
}

TEST(Trouble, ALostDeviceIsReportedAndTheClientIsNoLongerConnected) {
    Sim sim({"--still"});
    AlpacaServer server({"-p", sim.path()});
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    ASSERT_TRUE(connectClient(client, 1));
    sim.kill();
    // Reads go on until the loss is seen; each is then an error, never a value.
    const QDeadlineTimer deadline(kPatienceMs);
    Response r;
    while (!deadline.hasExpired()) {
        QThread::msleep(50);
        r = client.get(kBase + "getswitchvalue?Id=3&ClientID=1");
        if (!r.ok()) {
            break;
        }
    }
    EXPECT_TRUE(r.errorNumber() == 0x501 || r.errorNumber() == 0x407 || r.errorNumber() == 0x500)
        << r.body.constData();
    while (!deadline.hasExpired() && connectedAs(client, 1)) {
        QThread::msleep(50);
    }
    EXPECT_FALSE(connectedAs(client, 1));
    const Response after = client.get(kBase + "getswitchvalue?Id=3&ClientID=1");
    EXPECT_EQ(after.errorNumber(), 0x407);
    EXPECT_TRUE(after.json().value("ErrorMessage").toString().contains("lost") ||
                after.json().value("ErrorMessage").toString().contains("no answer"))
        << after.body.constData();
    EXPECT_EQ(server.stop(), 0);
}

TEST(Trouble, APortInUseIsNamedAndFreedByTheOtherServersDisconnect) {
    Sim sim({"--still"});
    AlpacaServer first({"-p", sim.path()});
    AlpacaServer second({"-p", sim.path()});
    ASSERT_TRUE(first.started() && second.started());
    HttpClient a(first.port());
    HttpClient b(second.port());
    ASSERT_TRUE(connectClient(a, 1));
    const Response refused = b.put(kBase + "connected", "Connected=true&ClientID=1");
    EXPECT_EQ(refused.errorNumber(), 0x502) << refused.body.constData();
    EXPECT_TRUE(refused.json().value("ErrorMessage").toString().contains("in use"));
    EXPECT_TRUE(a.put(kBase + "connected", "Connected=false&ClientID=1").ok());
    EXPECT_TRUE(connectClient(b, 1));
}

TEST(Trouble, ThePortStaysOpenUntilTheLastClientDisconnects) {
    Sim sim({"--still"});
    AlpacaServer server({"-p", sim.path()});
    AlpacaServer other({"-p", sim.path()});
    ASSERT_TRUE(server.started() && other.started());
    HttpClient a(server.port());
    HttpClient b(server.port());
    ASSERT_TRUE(connectClient(a, 10));
    ASSERT_TRUE(connectClient(b, 20));
    EXPECT_TRUE(untilConnected(a, "disconnect", 10).ok());
    EXPECT_FALSE(connectedAs(a, 10));
    EXPECT_TRUE(connectedAs(b, 20));
    EXPECT_TRUE(b.get(kBase + "getswitchvalue?Id=3&ClientID=20").ok());
    HttpClient c(other.port());
    EXPECT_EQ(untilConnected(c, "connect", 1).errorNumber(), 0x502);
    EXPECT_TRUE(untilConnected(b, "disconnect", 20).ok());
    // Released: another program can have it now.
    const QDeadlineTimer deadline(kPatienceMs);
    while (!connectClient(c, 1) && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    EXPECT_TRUE(connectedAs(c, 1));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.log().contains("closed, no client left")) << server.log().toStdString();
}

TEST(Trouble, AnAbsentPortIsAClearErrorAndTheServerCarriesOn) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    const Response r = client.put(kBase + "connected", "Connected=true&ClientID=1");
    EXPECT_EQ(r.errorNumber(), 0x503) << r.body.constData();
    EXPECT_TRUE(r.json().value("ErrorMessage").toString().contains("no such port"));
    EXPECT_TRUE(client.get(kBase + "name").ok());
}

// A client that sends its request a byte at a time, or half of one and then
// nothing, holds up nobody else.
TEST(Trouble, ASlowClientHoldsUpNobody) {
    Sim sim({"--still"});
    AlpacaServer server({"-p", sim.path()});
    ASSERT_TRUE(server.started());
    HttpClient slow(server.port());
    HttpClient quick(server.port());
    const QByteArray request = "GET /api/v1/switch/0/getswitchvalue?Id=4&ClientID=1 HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n\r\n";
    slow.socket().connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(slow.socket().waitForConnected(kPatienceMs));
    ASSERT_TRUE(connectClient(quick, 1));
    for (qsizetype i = 0; i + 1 < request.size(); ++i) {
        slow.socket().write(request.mid(i, 1));
        slow.socket().flush();
        if (i % 10 == 0) {
            const Response r = quick.get(kBase + "getswitchvalue?Id=3&ClientID=1");
            ASSERT_TRUE(r.ok()) << i;
        }
    }
    const Response last = slow.raw(request.right(1));
    EXPECT_TRUE(last.ok()) << last.body.constData();
}

// Half a request and then nothing: the connection is not held forever.
TEST(Trouble, ARequestThatNeverEndsIsAnsweredWithATimeoutAndClosed) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    HttpClient stalled(server.port());
    const Response r = stalled.raw("GET /api/v1/switch/0/name HTTP/1.1\r\nHo");
    EXPECT_EQ(r.status, 408);
    EXPECT_TRUE(r.headers.contains("Connection: close"));
    stalled.socket().waitForDisconnected(kPatienceMs);
    EXPECT_EQ(stalled.socket().state(), QAbstractSocket::UnconnectedState);
}

TEST(Trouble, OversizedAndMalformedRequestsAreRefusedAndClosed) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    const struct {
        QByteArray request;
        int status;
    } cases[] = {
        {"GET /api/v1/switch/0/name HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"PUT /api/v1/switch/0/connected HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", 413},
        {"GET /api/v1/switch/0/name HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
        {[] {
             QByteArray many = "GET /api/v1/switch/0/name HTTP/1.1\r\n";
             for (int i = 0; i < 100; ++i) {
                 many += "H" + QByteArray::number(i) + ": x\r\n";
             }
             return many + "\r\n";
         }(),
         431},
    };
    for (const auto& c : cases) {
        HttpClient client(server.port());
        const Response r = client.raw(c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.headers.contains("Connection: close"));
        client.socket().waitForDisconnected(kPatienceMs);
        EXPECT_EQ(client.socket().state(), QAbstractSocket::UnconnectedState);
    }
    EXPECT_TRUE(HttpClient(server.port()).get(kBase + "name").ok());
}

// Every slot holds a client in the middle of a request, so none can give
// way: a new client is turned away with its 503, read whole even when its
// request went out before the server saw it, and the rest are served.
TEST(Trouble, ConnectionsBeyondTheLimitAreTurnedAwayAndTheRestServed) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    const QByteArray started = "GET " + kBase + "name HTTP/1.1\r\nHo";
    std::vector<std::unique_ptr<HttpClient>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<HttpClient>(server.port()));
        ASSERT_TRUE(held.back()->get(kBase + "name").ok()) << i;
        held.back()->socket().write(started);
        held.back()->socket().flush();
    }
    QThread::msleep(100);
    for (int i = 0; i < 5; ++i) {
        HttpClient extra(server.port());
        const Response refused = extra.get(kBase + "name");
        EXPECT_EQ(refused.status, 503) << i;
        EXPECT_TRUE(refused.body.contains("too many connections")) << i;
        const QByteArray read = sendPauseRead(
            server.port(), "GET " + kBase + "name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(read.startsWith("HTTP/1.1 503 ")) << i << ": " << read.constData();
        EXPECT_TRUE(read.endsWith("too many connections; try again later\n")) << i;
    }
    EXPECT_TRUE(held.front()->raw("st: 127.0.0.1\r\n\r\n").ok());
    held.pop_back();
    const QDeadlineTimer deadline(kPatienceMs);
    Response r;
    while (!deadline.hasExpired()) {
        r = HttpClient(server.port()).get(kBase + "name");
        if (r.status == 200) {
            break;
        }
        QThread::msleep(50);
    }
    EXPECT_EQ(r.status, 200);
}

TEST(Trouble, SigtermReleasesThePortAndEndsCleanly) {
    for (const int sig : {SIGTERM, SIGINT}) {
        Sim sim({"--still"});
        AlpacaServer server({"-p", sim.path()});
        ASSERT_TRUE(server.started());
        HttpClient client(server.port());
        ASSERT_TRUE(connectClient(client, 1));
        ::kill(static_cast<pid_t>(server.pid()), sig);
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(server.log().contains("closed")) << server.log().toStdString();
        AlpacaServer next({"-p", sim.path()});
        HttpClient again(next.port());
        EXPECT_TRUE(connectClient(again, 1));
    }
}

TEST(CommandLine, OptionsAreCheckedBeforeAnythingIsOpened) {
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{}, 2, "-p PORT"},
        {{"-p", "x", "--http-port", "70000"}, 2, "--http-port"},
        {{"-p", "x", "--discovery-port", "maybe"}, 2, "--discovery-port"},
        {{"-p", "x", "--listen", "not an address"}, 2, "--listen"},
        {{"-p", "x", "-p", "y"}, 2, "twice"},
        {{"-p", "x", "--bogus"}, 2, "unknown option"},
        {{"-p", "x", "--allow-host", "evil.example/x"}, 2, "--allow-host"},
        {{"-p", "x", "--allow-host"}, 2, "--allow-host"},
        {{"--version"}, 0, "adc-alpaca 2."},
        {{"--help"}, 0, "--discovery-port"},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(ADC_ALPACA_BINARY, c.args);
        ASSERT_TRUE(p.waitForFinished(kPatienceMs));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_TRUE(all.contains(c.says)) << all.constData();
    }
}

} // namespace
