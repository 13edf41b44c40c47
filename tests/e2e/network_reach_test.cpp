// tcp:// names against a resolver of our own: the test runs in a network and
// mount namespace of its own, with its own /etc/hosts and /etc/resolv.conf,
// so that a name can have two addresses, the first of which never answers,
// and a name server can stay silent, without touching the machine's network.
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host_lookup.hpp"
#include "serial_errors.hpp"
#include "tcp_connect.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;

namespace {

std::string privateNetworkProblem; // empty once the namespaces are set up

bool writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

bool bindOver(const std::string& file, const std::string& text, const std::string& folder) {
    const std::string ours = folder + "/" + std::to_string(std::hash<std::string>{}(file));
    return writeFile(ours, text) &&
           ::mount(ours.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Own network (only a loopback, brought up here) and own mounts, with the
// resolver's files replaced. As another user than root, a user namespace
// mapping only this user gives the rights. Must run before any thread starts.
std::string enterPrivateNetwork(const std::string& folder) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const bool root = geteuid() == 0;
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    if (!root &&
        !(writeFile("/proc/self/setgroups", "deny") &&
          writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
          writeFile("/proc/self/gid_map",
                    std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
        return std::string("mapping the user: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making mounts private: ") + std::strerror(errno);
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0) {
        ::close(s);
    }
    if (!up) {
        return std::string("bringing up the loopback: ") + std::strerror(errno);
    }
    // adc-two has two addresses; nothing answers for names that are not here,
    // as the only name server, 127.0.0.9, never replies.
    if (!bindOver("/etc/hosts",
                  "127.0.0.1 localhost\n"
                  "127.0.0.2 adc-two\n"
                  "127.0.0.3 adc-two\n",
                  folder) ||
        !bindOver("/etc/resolv.conf", "nameserver 127.0.0.9\noptions timeout:2 attempts:1\n",
                  folder) ||
        !bindOver("/etc/nsswitch.conf", "hosts: files dns\n", folder)) {
        return std::string("replacing the resolver's files: ") + std::strerror(errno);
    }
    return {};
}

int countEntries(const char* folder) {
    DIR* dir = ::opendir(folder);
    int n = 0;
    while (dir != nullptr && ::readdir(dir) != nullptr) {
        ++n;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return n - 2;
}

int threads() {
    return countEntries("/proc/self/task");
}

int descriptors() {
    return countEntries("/proc/self/fd") - 1; // less the one reading it
}

// A listening socket on address:port; with a backlog of none and one
// connection waiting in it, the kernel drops every further SYN: a host that
// never answers.
class Listener {
public:
    Listener(const char* address, quint16 port, bool answers) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &where.sin_addr);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
              ::listen(fd_, answers ? 16 : 0) == 0;
        if (ok_ && !answers) {
            filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ok_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
        }
    }
    ~Listener() {
        for (const int fd : {fd_, filler_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    int filler_ = -1;
    bool ok_ = false;
};

int silentNameServer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.9", &where.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

OpenFailure failureConnecting(QTcpSocket& socket, const QString& name, QString* text,
                              int timeoutMs = adc::serial::kConnectTimeoutMs) {
    try {
        adc::serial::connectAdcSocket(socket, name, timeoutMs);
    } catch (const OpenError& e) {
        *text = QString::fromStdString(e.what());
        return e.failure();
    }
    return OpenFailure::Other;
}

} // namespace

class NetworkReachTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!privateNetworkProblem.empty()) {
            QSKIP(qPrintable(QStringLiteral("no private network here: ") +
                             QString::fromStdString(privateNetworkProblem)));
        }
    }

    void theSecondAddressAnswersWhenTheFirstNeverDoes() {
        const auto lookup =
            adc::serial::lookupHost(QStringLiteral("adc-two"), std::chrono::milliseconds(2000));
        QCOMPARE(lookup.addresses.size(), 2);
        // Whichever the resolver gives first is the one that never answers.
        const QByteArray first = lookup.addresses[0].toString().toLatin1();
        const QByteArray second = lookup.addresses[1].toString().toLatin1();
        const Listener silent(first.constData(), 3001, false);
        const Listener server(second.constData(), 3001, true);
        QVERIFY(silent.ok() && server.ok());

        QTcpSocket socket;
        QElapsedTimer took;
        took.start();
        adc::serial::connectAdcSocket(socket, QStringLiteral("tcp://adc-two:3001"));
        qInfo("connected through the second address after %lld ms", took.elapsed());
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(socket.peerAddress().toString(), QString::fromLatin1(second));
    }

    void theLastAddressToFailIsNamed() {
        const Listener silent2("127.0.0.2", 3002, false);
        const Listener silent3("127.0.0.3", 3002, false);
        QVERIFY(silent2.ok() && silent3.ok());
        QTcpSocket socket;
        QString text;
        QCOMPARE(failureConnecting(socket, QStringLiteral("tcp://adc-two:3002"), &text, 800),
                 OpenFailure::NoServer);
        QVERIFY2(text.contains(QLatin1String("no answer from 127.0.0.")), qPrintable(text));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);

        // Nobody listening at all: both refuse at once, and the last is named.
        QCOMPARE(failureConnecting(socket, QStringLiteral("tcp://adc-two:3003"), &text),
                 OpenFailure::NoServer);
        QVERIFY2(text.contains(QLatin1String("Connection refused")) &&
                     text.contains(QLatin1String("127.0.0.")),
                 qPrintable(text));
    }

    void lookupsStayFlatWithASilentNameServer() {
        const int nameServer = silentNameServer();
        QVERIFY(nameServer >= 0);
        const int threadsBefore = threads();
        const int descriptorsBefore = descriptors();
        int mostThreads = threadsBefore;
        int mostDescriptors = descriptorsBefore;
        constexpr int kCycles = 200;
        for (int i = 0; i < kCycles; ++i) {
            // Two names taking turns: the second must wait for the first's lookup.
            const QString name = i % 4 < 2 ? QStringLiteral("tcp://mount-pi.example:3001")
                                           : QStringLiteral("tcp://mount-pc.example:3001");
            QTcpSocket socket;
            QString text;
            QCOMPARE(failureConnecting(socket, name, &text, 30), OpenFailure::NoServer);
            QVERIFY2(text.contains(QLatin1String("cannot find host mount-p")), qPrintable(text));
            mostThreads = std::max(mostThreads, threads());
            mostDescriptors = std::max(mostDescriptors, descriptors());
        }
        qInfo("over %d cycles: threads %d before, at most %d; descriptors %d before, at most %d",
              kCycles, threadsBefore, mostThreads, descriptorsBefore, mostDescriptors);
        // One lookup thread and its socket, never more.
        QVERIFY(mostThreads <= threadsBefore + 1);
        QVERIFY(mostDescriptors <= descriptorsBefore + 1);
        ::close(nameServer);
    }
};

int main(int argc, char** argv) {
    char folder[] = "/tmp/adc-reach-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        privateNetworkProblem = std::string("mkdtemp: ") + std::strerror(errno);
    } else {
        privateNetworkProblem = enterPrivateNetwork(folder);
    }
    QCoreApplication app(argc, argv);
    NetworkReachTest test;
    const int rc = QTest::qExec(&test, argc, argv);
    for (const char* file : {"/etc/hosts", "/etc/resolv.conf", "/etc/nsswitch.conf"}) {
        ::unlink(
            (std::string(folder) + "/" + std::to_string(std::hash<std::string>{}(file))).c_str());
    }
    ::rmdir(folder);
    return rc;
}

#include "network_reach_test.moc"
