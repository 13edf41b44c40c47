// The server on a hostile network: requests sent to a name that is not its
// own (DNS rebinding from a web page), clients that hold more than their
// share, and slots taken by connections that do nothing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

QByteArray tiltRequest(const QByteArray& hostLines, int value, const char* version = "1.1") {
    const QByteArray form = "Id=2&Value=" + QByteArray::number(value) + "&ClientID=1";
    return "PUT " + kBase + "setswitchvalue HTTP/" + version + "\r\n" + hostLines +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

// What a web page's script sends once its own name points at this computer
// is refused before anything reaches the line; the names the server has
// pass.
TEST(HostCheck, OnlyTheServersOwnNamesReachTheDevice) {
    FakeAdc adc;
    AlpacaServer server({"-p", QString::fromStdString(adc.path()), "--allow-host", "mount.lan"});
    ASSERT_TRUE(server.started());
    HttpClient setup(server.port());
    ASSERT_TRUE(connectClient(setup, 1));
    const QByteArray own = QHostInfo::localHostName().toLatin1();
    const struct {
        QByteArray hostLines;
        int status;
        const char* version;
    } cases[] = {
        {"Host: attacker.example:11111\r\n", 403, "1.1"},
        {"Host: 127.0.0.1.nip.io\r\n", 403, "1.1"},
        {"Host: localhost.attacker.example\r\n", 403, "1.1"},
        {"Host: mount.lan.attacker.example\r\n", 403, "1.1"},
        {"Host: attacker.example\r\n", 403, "1.0"},
        {"", 400, "1.1"}, // RFC 9112: an HTTP/1.1 request without Host
        {"Host: 127.0.0.1\r\nHost: attacker.example\r\n", 400, "1.1"},
        {"Host: attacker.example\r\nHost: 127.0.0.1\r\n", 400, "1.1"},
        {"Host: \r\n", 400, "1.1"},
        {"Host: bad name!\r\n", 400, "1.1"},
        {"Host: 127.0.0.1:port\r\n", 400, "1.1"},
        {"Host: [::1\r\n", 400, "1.1"},
        {"Host: 127.0.0.1:11111\r\n", 200, "1.1"},
        {"Host: 192.168.1.20\r\n", 200, "1.1"},
        {"Host: [::1]:11111\r\n", 200, "1.1"},
        {"Host: localhost:11111\r\n", 200, "1.1"},
        {"Host: LocalHost.\r\n", 200, "1.1"},
        {"Host: mount.lan\r\n", 200, "1.1"},
        {"Host: MOUNT.LAN:11111\r\n", 200, "1.1"},
        {"Host: " + own + "\r\n", 200, "1.1"},
        {"Host: " + own + ".local:11111\r\n", 200, "1.1"},
        {"", 200, "1.0"}, // HTTP/1.0 may leave Host out; no browser does
    };
    int value = -70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostLines.constData());
        SCOPED_TRACE(c.version);
        adc.clear();
        ++value;
        HttpClient client(server.port());
        const Response r = client.raw(tiltRequest(c.hostLines, value, c.version));
        EXPECT_EQ(r.status, c.status) << r.body.constData();
        if (c.status == 200) {
            EXPECT_TRUE(r.ok()) << r.body.constData();
            EXPECT_EQ(adc.status().tiltByte, value + 90);
        } else {
            EXPECT_TRUE(r.headers.contains("text/plain")) << r.headers.constData();
            EXPECT_TRUE(adc.received().isEmpty()) << adc.received().constData();
        }
        if (c.status == 403) {
            EXPECT_TRUE(r.body.contains("--allow-host")) << r.body.constData();
        }
    }
    server.stop();
    EXPECT_TRUE(server.log().contains("attacker.example")) << server.log().toStdString();
}

// Two million pipelined requests from a client that reads none of the
// replies: it is cut once what waits for it passes the bound, and everyone
// else is served meanwhile.
TEST(Bounds, AClientThatPipelinesWithoutReadingIsCut) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    QTcpSocket greedy;
    // What the server answers stays unread: only the kernel's buffers fill.
    greedy.setReadBufferSize(1);
    greedy.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(greedy.waitForConnected(kPatienceMs));
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) {
        burst += "GET " + kBase + "name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    const QDeadlineTimer deadline(kPatienceMs);
    int bursts = 0;
    while (!deadline.hasExpired() && greedy.state() == QAbstractSocket::ConnectedState &&
           bursts < 2000) {
        // Never more than a few bursts in hand, so that the test itself stays small.
        if (greedy.bytesToWrite() < 4 * burst.size()) {
            greedy.write(burst);
            ++bursts;
        }
        greedy.waitForBytesWritten(50);
    }
    greedy.waitForDisconnected(kPatienceMs);
    EXPECT_EQ(greedy.state(), QAbstractSocket::UnconnectedState) << bursts << " bursts";
    EXPECT_LT(bursts, 2000);
    EXPECT_TRUE(HttpClient(server.port()).get(kBase + "name").ok());
    server.stop();
    EXPECT_TRUE(server.log().contains("cut 127.0.0.1")) << server.log().toStdString();
}

// What the 64 connections that fill every slot have done.
enum class Done { Nothing, ARequestKeptAlive, ARequestAnsweredAndClosing };

struct Held {
    std::vector<std::unique_ptr<HttpClient>> clients;
    bool connectAll(quint16 port, Done done) {
        for (int i = 0; i < 64; ++i) {
            clients.push_back(std::make_unique<HttpClient>(port));
            HttpClient& c = *clients.back();
            if (done == Done::Nothing) {
                c.socket().connectToHost(QHostAddress::LocalHost, port);
                if (!c.socket().waitForConnected(kPatienceMs)) {
                    return false;
                }
            } else {
                const QByteArray close =
                    done == Done::ARequestAnsweredAndClosing ? "Connection: close\r\n" : "";
                if (c.raw("GET " + kBase + "name HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n")
                        .status != 200) {
                    return false;
                }
            }
            QThread::msleep(2); // so that "oldest" means something
        }
        return true;
    }
    // Whether the server has closed this one (a read shows the end).
    static bool closedByServer(HttpClient& c) {
        c.socket().waitForReadyRead(200);
        c.socket().readAll();
        return c.socket().state() != QAbstractSocket::ConnectedState;
    }
};

// Every slot taken by a connection that is doing nothing: silent since it
// opened, kept alive after its reply, or answered and only not yet closed
// by its client. A new client is served at once, and the one that gives way
// is the oldest, never one in use.
TEST(Slots, IdleConnectionsGiveWayToANewClient) {
    for (const Done done : {Done::Nothing, Done::ARequestKeptAlive}) {
        SCOPED_TRACE(done == Done::Nothing ? "silent" : "kept alive");
        AlpacaServer server({"-p", "/dev/no-such-adc-port"});
        ASSERT_TRUE(server.started());
        Held held;
        ASSERT_TRUE(held.connectAll(server.port(), done));
        // One of them starts a request and is not idle any more.
        held.clients.front()->socket().write("GET " + kBase + "name HTTP/1.1\r\nHo");
        held.clients.front()->socket().flush();
        QThread::msleep(100);
        HttpClient fresh(server.port());
        EXPECT_EQ(fresh.get(kBase + "name").status, 200);
        EXPECT_FALSE(Held::closedByServer(*held.clients[0]));
        EXPECT_TRUE(Held::closedByServer(*held.clients[1]));
        EXPECT_FALSE(Held::closedByServer(*held.clients[2]));
        const Response finished = held.clients.front()->raw("st: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(finished.status, 200);
        EXPECT_EQ(HttpClient(server.port()).get(kBase + "name").status, 200);
    }
}

// Clients that read their last reply ("Connection: close") and keep their
// end open, as a plain socket may: the server has nothing more for them.
TEST(Slots, AnsweredConnectionsTheClientLeavesOpenGiveWay) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    std::vector<int> open;
    const QByteArray request =
        "GET " + kBase + "name HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 64; ++i) {
        const int fd = plainSocketTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.constData(), static_cast<size_t>(request.size()), 0),
                  request.size());
        char buf[4096];
        ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0); // the reply; the socket stays open
        open.push_back(fd);
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(HttpClient(server.port()).get(kBase + "name").status, 200) << i;
    }
    for (const int fd : open) {
        ::close(fd);
    }
}

// A connection that says nothing is closed after the time a request has,
// not after the minute a kept-alive connection has.
TEST(Slots, AConnectionThatSendsNothingHasOnlyTheRequestTime) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(silent.waitForConnected(kPatienceMs));
    silent.waitForDisconnected(kPatienceMs);
    EXPECT_EQ(silent.state(), QAbstractSocket::UnconnectedState);
}

} // namespace

namespace {

// 64 clients in the middle of a request, and then hundreds more: the log
// gets a few lines and the count, not a line each.
TEST(Log, AFloodOfRefusedClientsIsAFewLinesWithTheirCount) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port"});
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<HttpClient>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<HttpClient>(server.port()));
        held.back()->socket().connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(held.back()->socket().waitForConnected(kPatienceMs));
        held.back()->socket().write("GET / HTTP/1.1\r\nHo");
        held.back()->socket().flush();
    }
    QThread::msleep(100);
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        refused += HttpClient(server.port()).get(kBase + "name").status == 503 ? 1 : 0;
    }
    EXPECT_EQ(refused, 300);
    server.stop();
    const QStringList lines = server.log().split('\n', Qt::SkipEmptyParts);
    const QStringList turnedAway = lines.filter("turned away");
    EXPECT_LE(turnedAway.size(), 4) << server.log().toStdString();
    ASSERT_FALSE(turnedAway.isEmpty());
    EXPECT_TRUE(turnedAway.last().contains("more like it")) << turnedAway.last().toStdString();
    EXPECT_TRUE(turnedAway.last().contains("warning: ")) << turnedAway.last().toStdString();
}

// Under systemd the journal reads stderr: levels as sd-daemon's prefixes,
// and no time of the program's own. A JOURNAL_STREAM inherited by a program
// whose stderr went elsewhere changes nothing.
TEST(Log, LevelsAreTheJournalsWhenStderrIsTheJournal) {
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "elsewhere");
        QProcess p;
        const QString stream = journal ? "$(stat -L -c %d:%i /proc/self/fd/2)" : "1:2";
        p.start("sh", {"-c",
                       "JOURNAL_STREAM=" + stream +
                           " exec \"$0\" -p /dev/no-such-adc-port "
                           "--http-port 0 --discovery-port off",
                       ADC_ALPACA_BINARY});
        ASSERT_TRUE(p.waitForStarted(kPatienceMs));
        QByteArray out;
        while (!out.contains("discovery") && p.waitForReadyRead(kPatienceMs)) {
            out += p.readAllStandardOutput();
        }
        const auto port = static_cast<quint16>(
            QRegularExpression(":(\\d+)/").match(QString::fromLatin1(out)).captured(1).toUInt());
        HttpClient client(port);
        EXPECT_EQ(client.raw("GET /setup HTTP/1.1\r\nHost: attacker.example\r\n\r\n").status, 403);
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(kPatienceMs));
        const QString log = QString::fromUtf8(p.readAllStandardError());
        const QString refusal = log.split('\n').filter("attacker.example").value(0);
        if (journal) {
            EXPECT_TRUE(refusal.startsWith("<4>refused a request")) << log.toStdString();
            EXPECT_TRUE(log.contains("<6>ending")) << log.toStdString();
        } else {
            EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d [\\d:.]+ warning: refused")
                            .match(refusal)
                            .hasMatch())
                << log.toStdString();
        }
    }
}

} // namespace
