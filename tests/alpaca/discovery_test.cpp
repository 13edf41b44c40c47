// Alpaca discovery, in a network namespace of its own (loopback only), so
// that fixed ports and broadcasts touch nothing else on this computer.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alpaca_harness.hpp"
#include "discovery.hpp"

namespace {

using namespace alpacatest;

constexpr quint16 kDiscovery = 32227;

// A new network namespace has its loopback down. Raised here rather than by
// ip or ifconfig, which a minimal system (a chroot of another release) lacks.
bool raiseLoopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up && (request.ifr_flags & IFF_UP) == 0) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

// A second address of this computer's, on the loopback as an alias (lo:1,
// as ifconfig makes one): the address of a network card, as far as
// discovery can tell.
constexpr const char* kOwnAddress = "10.77.0.1";

bool addOwnAddress() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    ::inet_pton(AF_INET, kOwnAddress, &in->sin_addr);
    bool ok = ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    ::inet_pton(AF_INET, "255.255.255.0", &in->sin_addr);
    ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
    ::close(fd);
    return ok;
}

class LoopbackUp : public ::testing::Environment {
    void SetUp() override {
        ASSERT_TRUE(raiseLoopback()) << "loopback could not be raised";
        ASSERT_TRUE(addOwnAddress()) << "no second address could be added";
    }
};
[[maybe_unused]] const auto* const kLoopbackUp =
    ::testing::AddGlobalTestEnvironment(new LoopbackUp);

// Another Alpaca server's socket, shared with one option or the other:
// Linux lets a socket join only when every socket on the port has the same one.
int sharedSocket(quint16 port, int option) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray ask(const QHostAddress& to, quint16 port, const QByteArray& request) {
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0);
    socket.writeDatagram(request, to, port);
    if (!socket.waitForReadyRead(2000)) {
        return {};
    }
    return socket.receiveDatagram().data();
}

TEST(Discovery, RequestsAreAnsweredWithTheHttpPort) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port", "--discovery-port", "32227"});
    ASSERT_TRUE(server.started());
    const QByteArray reply = ask(QHostAddress::LocalHost, kDiscovery, "alpacadiscovery1");
    EXPECT_EQ(reply, "{\"AlpacaPort\":" + QByteArray::number(server.port()) + "}");
    // Not a discovery request: no answer.
    for (const QByteArray& other :
         {QByteArray("alpacadiscovery"), QByteArray("hello"), QByteArray("ALPACADISCOVERY1")}) {
        EXPECT_EQ(ask(QHostAddress::LocalHost, kDiscovery, other), QByteArray())
            << other.constData();
    }
}

// The port is shared: another Alpaca server already on it keeps working, and
// both hear a broadcast.
TEST(Discovery, TheSocketIsSharedWithAnotherAlpacaServer) {
    for (const int option : {SO_REUSEADDR, SO_REUSEPORT}) {
        SCOPED_TRACE(option == SO_REUSEADDR ? "SO_REUSEADDR" : "SO_REUSEPORT");
        const int other = sharedSocket(kDiscovery, option);
        ASSERT_GE(other, 0);
        AlpacaServer server({"-p", "/dev/no-such-adc-port", "--discovery-port", "32227"});
        ASSERT_TRUE(server.started()) << server.log().toStdString();
        QUdpSocket asker;
        asker.bind(QHostAddress::AnyIPv4, 0);
        asker.writeDatagram("alpacadiscovery1", QHostAddress("127.255.255.255"), kDiscovery);
        ASSERT_TRUE(asker.waitForReadyRead(5000));
        EXPECT_EQ(asker.receiveDatagram().data(),
                  "{\"AlpacaPort\":" + QByteArray::number(server.port()) + "}");
        char buf[64];
        const ssize_t n = ::recv(other, buf, sizeof buf, MSG_DONTWAIT);
        EXPECT_EQ(QByteArray(buf, n > 0 ? static_cast<int>(n) : 0), "alpacadiscovery1");
        ::close(other);
    }
}

// A client is told a port where the HTTP server is: answered only where it
// listens, and from the address it listens on, which is where the client
// then connects.
TEST(Discovery, AnsweredOnlyWhereHttpListensAndFromThatAddress) {
    const QHostAddress own(kOwnAddress);
    const QHostAddress loopback(QHostAddress::LocalHost);
    const struct {
        const char* listen; // empty: the default, loopback
        QHostAddress from;
        QHostAddress to;
        const char* answeredFrom; // empty: no answer
    } cases[] = {
        {"", loopback, loopback, "127.0.0.1"},
        {"", loopback, QHostAddress("127.255.255.255"), "127.0.0.1"},
        {"", own, own, "127.0.0.1"},
        {"", own, QHostAddress("10.77.0.255"), "127.0.0.1"},
        {"", own, QHostAddress::Broadcast, "127.0.0.1"},
        {kOwnAddress, own, own, kOwnAddress},
        {kOwnAddress, own, QHostAddress("10.77.0.255"), kOwnAddress},
        {kOwnAddress, own, QHostAddress::Broadcast, kOwnAddress},
        {kOwnAddress, loopback, loopback, ""},
        {kOwnAddress, loopback, QHostAddress("127.255.255.255"), ""},
        {"all", loopback, loopback, "127.0.0.1"},
        {"all", own, own, kOwnAddress},
        {"all", own, QHostAddress::Broadcast, kOwnAddress},
        {"::1", loopback, loopback, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("listen '") + c.listen + "' from " +
                     c.from.toString().toStdString() + " to " + c.to.toString().toStdString());
        QStringList args{"-p", "/dev/no-such-adc-port", "--discovery-port", "32227"};
        if (*c.listen != '\0') {
            args << "--listen" << c.listen;
        }
        AlpacaServer server(args);
        ASSERT_TRUE(server.started()) << server.log().toStdString();
        QUdpSocket asker;
        ASSERT_TRUE(asker.bind(c.from, 0));
        asker.writeDatagram("alpacadiscovery1", c.to, kDiscovery);
        const bool answered = asker.waitForReadyRead(*c.answeredFrom == '\0' ? 500 : 5000);
        ASSERT_EQ(answered, *c.answeredFrom != '\0');
        if (answered) {
            const QNetworkDatagram reply = asker.receiveDatagram();
            EXPECT_EQ(reply.data(), "{\"AlpacaPort\":" + QByteArray::number(server.port()) + "}");
            EXPECT_EQ(reply.senderAddress(), QHostAddress(c.answeredFrom));
        }
    }
}

TEST(Discovery, OffMeansNothingListens) {
    AlpacaServer server({"-p", "/dev/no-such-adc-port", "--discovery-port", "off"});
    ASSERT_TRUE(server.started());
    QUdpSocket exclusive;
    EXPECT_TRUE(
        exclusive.bind(QHostAddress::AnyIPv4, kDiscovery, QAbstractSocket::DontShareAddress));
}

TEST(Discovery, TheRequestsRecognised) {
    EXPECT_TRUE(alpaca::isDiscoveryRequest("alpacadiscovery1"));
    EXPECT_FALSE(alpaca::isDiscoveryRequest("alpacadiscovery"));
    EXPECT_FALSE(alpaca::isDiscoveryRequest(""));
    EXPECT_EQ(alpaca::discoveryReply(11111), "{\"AlpacaPort\":11111}");
}

} // namespace
