// Opening the port holds up nobody: Platform 7's Connect and Disconnect
// answer at once with Connecting true until they are done, and while a
// tcp:// connect waits on a host that does not answer, every other client is
// served.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <iostream>

#include "alpaca_harness.hpp"
#include "deaf_listener.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

bool valueOf(HttpClient& client, const char* member, int clientId) {
    return client.get(kBase + member + "?ClientID=" + QByteArray::number(clientId))
        .json()
        .value("Value")
        .toBool();
}

// A client's request, sent and not read yet.
struct Pending {
    explicit Pending(quint16 port, const QByteArray& request) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(kPatienceMs);
        socket.write(request);
        socket.waitForBytesWritten(kPatienceMs);
    }
    bool answered() {
        socket.waitForReadyRead(0);
        return socket.bytesAvailable() > 0;
    }
    QTcpSocket socket;
};

TEST(Connect, WhileATcpConnectHangsEveryOtherClientIsServed) {
    adc::test::DeafListener deaf;
    AlpacaServer server({"-p", deaf.name()});
    ASSERT_TRUE(server.started());
    // The old, synchronous way: this reply waits for the connect to give up.
    const QByteArray form = "Connected=true&ClientID=1";
    Pending waiting(server.port(), "PUT " + kBase +
                                       "connected HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: " +
                                       QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QThread::msleep(100); // the connect is under way
    HttpClient other(server.port());
    for (const QByteArray& path :
         {QByteArray("/management/apiversions"), QByteArray("/setup"), kBase + "name"}) {
        SCOPED_TRACE(path.constData());
        QElapsedTimer clock;
        clock.start();
        const Response r = other.get(path);
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(waiting.answered()) << "the connect ended before " << path.constData();
        std::cout << "answered " << path.constData() << " in " << ms
                  << " ms while the connect hung\n";
    }
    // Platform 7's Connect answers at once too, and its failure comes with
    // Connecting, once.
    HttpClient second(server.port());
    EXPECT_TRUE(second.put(kBase + "connect", "ClientID=2").ok());
    EXPECT_TRUE(valueOf(second, "connecting", 2));
    EXPECT_FALSE(valueOf(second, "connected", 2));
    const Response failed = untilConnected(second, "connect", 2);
    EXPECT_EQ(failed.errorNumber(), 0x503) << failed.body.constData();
    EXPECT_TRUE(failed.json().value("ErrorMessage").toString().contains("no answer"))
        << failed.body.constData();
    EXPECT_TRUE(second.get(kBase + "connecting?ClientID=2").ok());
    EXPECT_FALSE(valueOf(second, "connected", 2));
    ASSERT_TRUE(waiting.socket.waitForReadyRead(kPatienceMs));
    EXPECT_TRUE(waiting.socket.readAll().contains("\"ErrorNumber\":1283"));
}

TEST(Connect, ConnectingIsTrueUntilASlowADCHasAnsweredAndDisconnectUntilThePortIsClosed) {
    FakeAdc adc;
    adc.setReplyDelayMs(600);
    AlpacaServer server({"-p", QString::fromStdString(adc.path())});
    ASSERT_TRUE(server.started());
    HttpClient a(server.port());
    HttpClient b(server.port());

    EXPECT_TRUE(a.put(kBase + "connect", "ClientID=1").ok());
    EXPECT_TRUE(valueOf(a, "connecting", 1));
    EXPECT_FALSE(valueOf(a, "connected", 1));
    EXPECT_FALSE(valueOf(b, "connecting", 2)); // Connecting is each client's own
    const Response done = untilConnected(a, "connect", 1);
    EXPECT_TRUE(done.ok()) << done.body.constData();
    EXPECT_TRUE(valueOf(a, "connected", 1));

    // The port is open: another client is connected as the call returns.
    EXPECT_TRUE(b.put(kBase + "connect", "ClientID=2").ok());
    EXPECT_FALSE(valueOf(b, "connecting", 2));
    EXPECT_TRUE(valueOf(b, "connected", 2));
    // Not the last: done at once, the port stays open for the other.
    EXPECT_TRUE(a.put(kBase + "disconnect", "ClientID=1").ok());
    EXPECT_FALSE(valueOf(a, "connecting", 1));
    EXPECT_FALSE(valueOf(a, "connected", 1));
    EXPECT_TRUE(b.get(kBase + "getswitchvalue?Id=3&ClientID=2").ok());
    EXPECT_TRUE(untilConnected(b, "disconnect", 2).ok());
    EXPECT_FALSE(valueOf(b, "connected", 2));

    // A Disconnect while the Connect is under way gives it up.
    EXPECT_TRUE(a.put(kBase + "connect", "ClientID=3").ok());
    EXPECT_TRUE(valueOf(a, "connecting", 3));
    EXPECT_TRUE(untilConnected(a, "disconnect", 3).ok());
    EXPECT_FALSE(valueOf(a, "connected", 3));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.log().count("closed, no client left"), 2) << server.log().toStdString();
}

// A client that connects and disconnects in a loop while the port takes its
// time to open queues no open after open: the server tries the port a
// bounded number of times, not once per Connect.
TEST(Connect, ConnectAndDisconnectInALoopQueueNothing) {
    adc::test::DeafListener deaf;
    AlpacaServer server({"-p", deaf.name()});
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client.put(kBase + "connect", "ClientID=1").ok());
        ASSERT_TRUE(client.put(kBase + "disconnect", "ClientID=1").ok());
    }
    // Answered once whatever was queued before it has run.
    const Response last = client.put(kBase + "connected", "Connected=true&ClientID=2");
    EXPECT_EQ(last.errorNumber(), 0x503) << last.body.constData();
    // Client 1's last call was a Disconnect, which went well: the failed
    // open it gave up is not its news.
    const Response connecting = client.get(kBase + "connecting?ClientID=1");
    EXPECT_TRUE(connecting.ok()) << connecting.body.constData();
    EXPECT_FALSE(connecting.json().value("Value").toBool());
    EXPECT_EQ(server.stop(), 0);
    // The open's own line, not the clients' that quote it.
    const int opens =
        static_cast<int>(server.log().count(QRegularExpression("\\.\\d{3} cannot open")));
    EXPECT_GE(opens, 1);
    EXPECT_LE(opens, 3) << server.log().toStdString();
}

// However many ClientIDs a client makes up, the server holds a bounded
// number of connected clients; one that disconnects makes room.
TEST(Connect, ConnectedClientsAreBounded) {
    Sim sim({"--still"});
    AlpacaServer server({"-p", sim.path()});
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    for (int id = 1; id <= 256; ++id) {
        ASSERT_TRUE(connectClient(client, id)) << id;
    }
    const Response refused = client.put(kBase + "connected", "Connected=true&ClientID=257");
    EXPECT_EQ(refused.errorNumber(), 0x40B) << refused.body.constData();
    EXPECT_TRUE(connectClient(client, 256)); // one already connected stays so
    EXPECT_TRUE(client.put(kBase + "connected", "Connected=false&ClientID=1").ok());
    EXPECT_TRUE(connectClient(client, 257));
    EXPECT_TRUE(valueOf(client, "connected", 257));
}

} // namespace
