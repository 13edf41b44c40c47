// The opener and the link on real files: one lock per device however it is
// spelled, names that are not ports, a process out of descriptors, another
// user's view of a device, and a second reader on the same line.
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port_opener.hpp"
#include "pty_pair.hpp"
#include "qt_serial_link.hpp"
#include "tcp_connect.hpp"

using adc::serial::GroupAdvice;
using adc::serial::OpenError;
using adc::serial::OpenFailure;

namespace {

// The failure opening `name` gives, or -1 when it opened.
int failureOpening(QSerialPort& port, const QString& name, GroupAdvice* advice = nullptr) {
    try {
        adc::serial::openAdcPort(port, name);
    } catch (const OpenError& e) {
        if (advice != nullptr) {
            *advice = e.advice();
        }
        return static_cast<int>(e.failure());
    }
    return -1;
}

int failureOpening(const QString& name) {
    QSerialPort port;
    return failureOpening(port, name);
}

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

// Runs `body` in a child process (to change its limits or user without
// touching this one) and gives back what it returned, or -2 if it died.
constexpr int kCannotSwitchUser = 100;

template <typename Body> int inChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body() + 2);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -2;
    }
    return WEXITSTATUS(status) - 2;
}

// Lowers this process's descriptor limit so that one more can be opened.
bool leaveOneDescriptor() {
    const int next = ::open("/dev/null", O_RDONLY);
    ::close(next);
    const rlimit tight{static_cast<rlim_t>(next + 1), static_cast<rlim_t>(next + 1)};
    return next >= 0 && setrlimit(RLIMIT_NOFILE, &tight) == 0;
}

} // namespace

class PortOpenerTest : public QObject {
    Q_OBJECT
private slots:
    void aSymlinkAndItsDeviceAreOnePortWithOneLock() {
        PtyPair pty;
        QVERIFY(pty.ok());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("adc"));
        QCOMPARE(::symlink(local(pty.slavePath()).constData(), local(link).constData()), 0);

        for (const auto& [first, second] :
             {std::pair{link, pty.slavePath()}, std::pair{pty.slavePath(), link}}) {
            QSerialPort held;
            QCOMPARE(failureOpening(held, first), -1);
            // The lock is the device's, as any other program would name it.
            const QString lockName = adc::serial::lockFileNameFor(pty.slavePath());
            QVERIFY2(QFile::exists(QStringLiteral("/run/lock/") + lockName) ||
                         QFile::exists(QStringLiteral("/var/lock/") + lockName),
                     qPrintable(lockName));
            QCOMPARE(failureOpening(second), static_cast<int>(OpenFailure::InUse));
            held.close();
            QCOMPARE(failureOpening(second), -1);
        }
    }

    void namesThatAreNotPortsAreToldApart() {
        QTemporaryDir dir;
        const QString loop = dir.filePath(QStringLiteral("loop"));
        const QString other = dir.filePath(QStringLiteral("other"));
        QCOMPARE(::symlink(local(other).constData(), local(loop).constData()), 0);
        QCOMPARE(::symlink(local(loop).constData(), local(other).constData()), 0);
        const QString dangling = dir.filePath(QStringLiteral("dangling"));
        QCOMPARE(::symlink("/dev/pts/999999", local(dangling).constData()), 0);
        const QString toMultiplexer = dir.filePath(QStringLiteral("ptmx"));
        QCOMPARE(::symlink("/dev/ptmx", local(toMultiplexer).constData()), 0);

        const std::pair<QString, OpenFailure> cases[] = {
            {QStringLiteral("/dev/ptmx"), OpenFailure::NotATerminal},
            {QStringLiteral("ptmx"), OpenFailure::NotATerminal},
            {toMultiplexer, OpenFailure::NotATerminal},
            {loop, OpenFailure::LinkLoop},
            {dangling, OpenFailure::NotFound},
            {dir.filePath(QStringLiteral("missing/ttyUSB0")), OpenFailure::NotFound},
        };
        for (const auto& [name, failure] : cases) {
            QCOMPARE(failureOpening(name), static_cast<int>(failure));
        }
    }

    void aProcessOutOfDescriptorsIsToldSo() {
        PtyPair pty;
        QVERIFY(pty.ok());
        const QString path = pty.slavePath();
        // Room for one more descriptor: QSerialPort needs its lock and the device.
        const int failure = inChild([&] {
            if (!leaveOneDescriptor()) {
                return -1;
            }
            return failureOpening(path);
        });
        QCOMPARE(failure, static_cast<int>(OpenFailure::NoDescriptors));
    }

    // Out of descriptors, a network name must not read as a missing host or
    // a dead server: the resolver and the socket fail first, for that reason.
    void aNetworkNameOutOfDescriptorsIsToldSo() {
        for (const QString& name :
             {QStringLiteral("tcp://localhost:9"), QStringLiteral("tcp://127.0.0.1:9")}) {
            const int failure = inChild([&] {
                if (!leaveOneDescriptor()) {
                    return -1;
                }
                QTcpSocket socket;
                try {
                    adc::serial::connectAdcSocket(socket, name);
                } catch (const OpenError& e) {
                    return static_cast<int>(e.failure());
                }
                return -1;
            });
            QVERIFY2(failure == static_cast<int>(OpenFailure::NoDescriptors), qPrintable(name));
        }
    }

    void aDevicePathTooLongForALockNameIsToldSo() {
        if (geteuid() != 0) {
            QSKIP("making a device node needs root");
        }
        PtyPair pty;
        QVERIFY(pty.ok());
        struct stat st {};
        QCOMPARE(::stat(local(pty.slavePath()).constData(), &st), 0);
        QTemporaryDir dir;
        const QString node = dir.filePath(QString(240, QLatin1Char('x')));
        QCOMPARE(::mknod(local(node).constData(), S_IFCHR | 0600, st.st_rdev), 0);
        QCOMPARE(failureOpening(node), static_cast<int>(OpenFailure::LockNameTooLong));
    }

    // Whether joining the device's group is offered depends on the device's
    // group and mode, seen by a user who may not open it.
    void permissionAdviceFollowsTheDevicesGroup() {
        const passwd* nobody = getpwnam("nobody");
        if (geteuid() != 0 || nobody == nullptr) {
            QSKIP("opening as another user needs root and the user nobody");
        }
        // getgrnam answers in one static buffer: keep the numbers, not the pointers.
        const auto gidOf = [](const char* name) -> std::optional<gid_t> {
            const group* g = getgrnam(name);
            return g != nullptr ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
        };
        const auto dialout = gidOf("dialout");
        const auto tty = gidOf("tty");
        struct Case {
            const char* name;
            gid_t gid;
            mode_t mode;
            GroupAdvice::Kind expected;
        };
        std::vector<Case> cases = {{"root's console", 0, 0600, GroupAdvice::Kind::None}};
        if (tty) {
            cases.push_back({"a terminal, group tty", *tty, 0620, GroupAdvice::Kind::None});
        }
        if (dialout) {
            cases.push_back({"a serial port", *dialout, 0660, GroupAdvice::Kind::JoinGroup});
        }
        for (const auto& c : cases) {
            PtyPair pty;
            QVERIFY(pty.ok());
            const QByteArray path = local(pty.slavePath());
            QCOMPARE(::chown(path.constData(), 0, c.gid), 0);
            QCOMPARE(::chmod(path.constData(), c.mode), 0);
            const int kind = inChild([&] {
                // Some containers refuse setgroups and setgid; the user is what matters.
                [[maybe_unused]] const int groupsDropped = setgroups(0, nullptr);
                [[maybe_unused]] const int gidChanged = setgid(nobody->pw_gid);
                if (setuid(nobody->pw_uid) != 0) {
                    return kCannotSwitchUser;
                }
                QSerialPort port;
                GroupAdvice advice;
                if (failureOpening(port, pty.slavePath(), &advice) !=
                    static_cast<int>(OpenFailure::PermissionDenied)) {
                    return -1;
                }
                return static_cast<int>(advice.kind);
            });
            if (kind == kCannotSwitchUser) {
                QSKIP("cannot switch to the user nobody here");
            }
            QVERIFY2(kind == static_cast<int>(c.expected), c.name);
        }
    }

    // A program that reads the port without taking its lock (cat, a
    // terminal program) can take a reply first: the link then reads nothing,
    // which is not a lost device.
    void anotherReaderTakingTheBytesIsNotALostDevice() {
        PtyPair pty;
        QVERIFY(pty.ok());
        // Opened before the link, as TIOCEXCL keeps later opens out.
        const int thief =
            ::open(local(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(thief >= 0);
        QSocketNotifier stealer(thief, QSocketNotifier::Read);
        connect(&stealer, &QSocketNotifier::activated, this, [thief] {
            char buf[256];
            while (::read(thief, buf, sizeof buf) > 0) {
            }
        });
        adc::serial::QtSerialLink link;
        link.CommName = pty.slavePath();
        link.StartComm();
        QSignalSpy lost(&link, &adc::serial::QtSerialLink::deviceLost);
        QSignalSpy chunks(&link, &adc::serial::QtSerialLink::dataReceived);
        for (int i = 0; i < 10; ++i) {
            QVERIFY(pty.write(QByteArray::fromHex("3A09C41194008001B42A")));
            QTest::qWait(30);
        }
        QCOMPARE(lost.count(), 0);
        QVERIFY(link.isOpen());
        QVERIFY2(chunks.count() < 10, "the other reader never took a reply: no race to judge");
        // With the other reader gone, the link still hears the line.
        stealer.setEnabled(false);
        ::close(thief);
        chunks.clear();
        QVERIFY(pty.write(QByteArray::fromHex("3A09C41194008001B42A")));
        QVERIFY(chunks.wait(3000));
        QCOMPARE(lost.count(), 0);
    }
};

QTEST_MAIN(PortOpenerTest)
#include "port_opener_test.moc"
