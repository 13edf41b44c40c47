// The Winsock half of tcp:// connects, against real sockets on loopback.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "address_syntax.hpp"
#include "connect_attempts.hpp"
#include "name_resolver.hpp"
#include "serial_errors.hpp"

using namespace adc::serial;

namespace {

// A loopback port that nothing listens on any more.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The number has to be read before close(), because a
    // server that no longer listens reports port 0.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Waits out every attempt; the handle of one that connected, or -1.
SocketHandle settle(ConnectAttempts& attempts) {
    // Bounded at 50 waits of 100 ms, so a stuck attempt cannot hang the test. Running out of
    // rounds also gives -1, so callers check anyRunning() to tell that from every attempt having
    // failed.
    for (int round = 0; round < 50 && attempts.anyRunning(); ++round) {
        const SocketHandle s = attempts.wait(100);
        if (s != -1) {
            return s;
        }
    }
    return -1;
}

} // namespace

TEST(ConnectAttempts, ConnectsAndHandsTheSocketToQt) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ConnectAttempts attempts(server.serverPort());
    // A loopback connect may finish inside start() or still be under way when it returns. Only the
    // second case gives -1 here, and then an attempt must be running.
    SocketHandle s = attempts.start(QHostAddress::LocalHost, QStringLiteral("tcp://x:1"));
    if (s == -1) {
        EXPECT_TRUE(attempts.anyRunning()) << attempts.lastError().toStdString();
        s = settle(attempts);
    }
    ASSERT_NE(s, -1) << attempts.lastError().toStdString();
    EXPECT_FALSE(attempts.anyRunning());
    tuneConnectedSocket(s);

    QTcpSocket socket;
    // From here the QTcpSocket owns the handle and closes it. ConnectedState tells Qt that the
    // connect is already done.
    ASSERT_TRUE(socket.setSocketDescriptor(s, QAbstractSocket::ConnectedState));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    socket.write(":GetAl#a\\r\\n");
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    QByteArray got;
    // TCP keeps no message borders, so the 12 bytes may come in several reads.
    while (got.size() < 12 && peer->waitForReadyRead(5000)) {
        got += peer->readAll();
    }
    EXPECT_EQ(got, QByteArray(":GetAl#a\\r\\n"));
}

TEST(ConnectAttempts, RefusedAddressIsNotedAndClosed) {
    const quint16 port = closedPort();
    ConnectAttempts attempts(port);
    EXPECT_EQ(attempts.start(QHostAddress::LocalHost, QStringLiteral("tcp://x:1")), -1);
    EXPECT_EQ(settle(attempts), -1);
    EXPECT_FALSE(attempts.anyRunning());
    const std::string error = attempts.lastError().toStdString();
    // rfind with position 0 tests for a prefix. The size check after it makes sure that a reason
    // follows the address.
    EXPECT_EQ(error.rfind("127.0.0.1: ", 0), 0U) << error;
    EXPECT_GT(error.size(), std::string("127.0.0.1: ").size()) << error;
}

TEST(ConnectAttempts, Ipv6AddressesAreShownInBrackets) {
    ConnectAttempts attempts(closedPort());
    attempts.start(QHostAddress::LocalHostIPv6, QStringLiteral("tcp://x:1"));
    settle(attempts);
    const std::string error = attempts.lastError().toStdString();
    EXPECT_EQ(error.rfind("[::1]: ", 0), 0U) << error;
}

TEST(NameResolver, LocalhostAndAMissingName) {
    const HostLookup local = resolveHostNow("localhost");
    ASSERT_FALSE(local.addresses.isEmpty()) << local.error.toStdString();
    for (const QHostAddress& a : local.addresses) {
        EXPECT_TRUE(a.isLoopback()) << a.toString().toStdString();
    }
    // The .invalid top-level domain is reserved and never resolves. The lookup must report an
    // error, yet not blame it on a lack of descriptors.
    const HostLookup missing = resolveHostNow("no-such-host.invalid");
    EXPECT_TRUE(missing.addresses.isEmpty());
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_FALSE(missing.outOfDescriptors);
}

TEST(AddressSyntax, WhatTheSystemParses) {
    const struct {
        const char* text;
        bool ipv6;
    } cases[] = {
        {"::1", true},
        {"fe80::1", true},
        {"2001:db8::8:800:200c:417a", true},
        {"::ffff:1.2.3.4", true},
        {"1.2.3.4", false},
        {"", false},
        {"fe80::1%1", false},
        {":::1", false},
        {"12345::1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsesAsIpv6(QByteArray(c.text)), c.ipv6) << c.text;
    }
    // No interface has index 0, which is why interfaceIndexOf can use it to say that a name is
    // unknown or empty.
    EXPECT_FALSE(interfaceIndexExists(0));
    EXPECT_EQ(interfaceIndexOf(QByteArray("no-such-interface-here")), 0U);
    EXPECT_EQ(interfaceIndexOf(QByteArray()), 0U);
}
