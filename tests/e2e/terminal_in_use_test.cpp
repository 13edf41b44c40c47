// A terminal a shell works in, and a port another program holds open without
// a lock, are refused by the panel's link and by adcctl, the real programs,
// and the shell's terminal sees nothing of it: no byte, no flush, no change
// of its line settings. A simulator, which holds both sides of its own
// pseudo-terminal, is still opened.
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "port_link.hpp"
#include "port_opener.hpp"
#include "port_use.hpp"
#include "sim_runner.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;

namespace {

constexpr int kStartMs = 15000;

bool waitFor(const std::function<bool()>& ready, int ms = kStartMs) {
    QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// An interactive shell on a pseudo-terminal of its own, as `script` gives one:
// the shell's session has it as its controlling terminal. Everything written
// to the terminal lands in `script`'s typescript.
class ScriptShell {
public:
    explicit ScriptShell(const QString& folder)
        : ttyFile_(folder + "/tty"), typescript_(folder + "/typescript") {
        // The shell's first act names its terminal; then it waits for input.
        shell_.start(QStringLiteral("script"),
                     {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-c"),
                      QStringLiteral("tty > '%1'; exec sh -i").arg(ttyFile_), typescript_});
    }
    ~ScriptShell() {
        shell_.closeWriteChannel();
        shell_.kill();
        shell_.waitForFinished(5000);
    }
    ScriptShell(const ScriptShell&) = delete;
    ScriptShell& operator=(const ScriptShell&) = delete;

    // The shell's terminal, once it is up and has printed its prompt.
    QString terminal() {
        QString path;
        waitFor([&] {
            QFile f(ttyFile_);
            if (f.open(QIODevice::ReadOnly)) {
                path = QString::fromLocal8Bit(f.readAll()).trimmed();
            }
            return path.startsWith(QLatin1String("/dev/"));
        });
        waitFor([&] { return !typescript().isEmpty(); }); // the prompt
        return path;
    }

    QByteArray typescript() const {
        QFile f(typescript_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Types a line at the shell, as its user would.
    void type(const QByteArray& line) {
        shell_.write(line);
        shell_.waitForBytesWritten(5000);
    }

private:
    QString ttyFile_;
    QString typescript_;
    QProcess shell_;
};

std::optional<termios> lineSettings(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    termios t{};
    const bool ok = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    return ok ? std::optional<termios>(t) : std::nullopt;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b);
}

struct Refusal {
    int failure = -1; // OpenFailure, or -1 when it opened
    std::string user;
};

Refusal openThroughPanelLink(const QString& name) {
    adc::serial::PortLink link;
    link.CommName = name;
    try {
        link.StartComm();
    } catch (const OpenError& e) {
        return {static_cast<int>(e.failure()), e.user()};
    }
    link.StopComm();
    return {};
}

struct CtlResult {
    int exitCode = -1;
    QString error;
};

CtlResult adcctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ADCCTL_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

class TerminalInUseTest : public QObject {
    Q_OBJECT
private slots:
    void aShellsTerminalIsNoPortAndSeesNothing() {
        QTemporaryDir folder;
        ScriptShell shell(folder.path());
        const QString tty = shell.terminal();
        QVERIFY2(!tty.isEmpty(), "script gave the shell no terminal");
        // What the user typed but the shell has not read yet must survive.
        shell.type("echo typed-before\n");
        QVERIFY(
            waitFor([&] { return shell.typescript().contains("typed-before\r\ntyped-before"); }));
        const QByteArray before = shell.typescript();
        const auto settings = lineSettings(tty);
        QVERIFY(settings.has_value());

        const Refusal panel = openThroughPanelLink(tty);
        QCOMPARE(panel.failure, static_cast<int>(OpenFailure::TerminalInUse));
        QVERIFY2(QString::fromStdString(panel.user).startsWith(QLatin1String("sh (pid ")),
                 panel.user.c_str());

        for (const QStringList& args :
             {QStringList{QStringLiteral("-p"), tty, QStringLiteral("status")},
              QStringList{QStringLiteral("-p"), tty, QStringLiteral("reset")}}) {
            const CtlResult ctl = adcctl(args);
            QCOMPARE(ctl.exitCode, 4);
            QVERIFY2(ctl.error.contains(QLatin1String("a terminal in use by sh (pid ")),
                     qPrintable(ctl.error));
        }

        // Give anything that was sent time to be echoed before looking.
        shell.type("echo still-here\n");
        QVERIFY(waitFor([&] { return shell.typescript().contains("still-here\r\nstill-here"); }));
        const QByteArray after = shell.typescript();
        QVERIFY(after.startsWith(before));
        const QByteArray added = after.mid(before.size());
        QVERIFY2(!added.contains("GetAl") && !added.contains("Reset") && !added.contains(':'),
                 added.constData());
        const auto settingsAfter = lineSettings(tty);
        QVERIFY(settingsAfter.has_value());
        QVERIFY(sameSettings(*settings, *settingsAfter));
    }

    void aPortHeldWithoutALockIsInUseAndNamed() {
        // The master side stays here, the slave is held by another program
        // that takes no lock: a terminal program or a script would do this.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        QProcess holder;
        holder.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 3<>'%1'; exec sleep 60").arg(slave)});
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(slave).constData(), &st) == 0);
        QVERIFY(waitFor([&] {
            return adc::serial::findPortUse(slave.toStdString()).kind ==
                   adc::serial::PortUseKind::HeldElsewhere;
        }));

        const Refusal panel = openThroughPanelLink(slave);
        QCOMPARE(panel.failure, static_cast<int>(OpenFailure::InUse));
        QCOMPARE(QString::fromStdString(panel.user),
                 QStringLiteral("sleep (pid %1)").arg(holder.processId()));
        const CtlResult ctl = adcctl({QStringLiteral("-p"), slave, QStringLiteral("status")});
        QCOMPARE(ctl.exitCode, 6);
        QVERIFY2(
            ctl.error.contains(QStringLiteral("in use by sleep (pid %1)").arg(holder.processId())),
            qPrintable(ctl.error));

        holder.kill();
        holder.waitForFinished(5000);
        // Once the other program lets go, the port is free again.
        QCOMPARE(openThroughPanelLink(slave).failure, -1);
        ::close(master);
    }

    void processStatLinesAreReadWhateverTheCommandName() {
        using adc::serial::parseProcessTerminal;
        // tty_nr 34816 is /dev/pts/0 (major 136); 34817 /dev/pts/1.
        const struct {
            const char* line;
            long terminal; // -1: not a line
            long foreground;
            bool kernelThread = false;
        } cases[] = {
            {"4242 (sh) S 1 4242 4242 34816 4242 4194560 0 0", 34816, 4242},
            {"7 (a b) c) ) R 1 7 7 34817 -1 0", 34817, -1},
            {"8 (kworker/0:1) I 2 0 0 0 -1 69238880", 0, -1, true},
            // A user's process named like a kernel thread is still looked at.
            {"10 (kworker/0:1) S 1 10 10 0 -1 4194560 0", 0, -1, false},
            {"11 (x) S 1 11 11 34816 11", 34816, 11, false},
            {"9 (x) S 1 9 9", -1, 0},
            {"9 x S 1 9 9 34816 9", -1, 0},
            {"9 (x) S 1 9 9 tty 9", -1, 0},
            {"", -1, 0},
        };
        for (const auto& c : cases) {
            const auto parsed = parseProcessTerminal(c.line);
            QCOMPARE(parsed.has_value(), c.terminal >= 0);
            if (parsed) {
                QCOMPARE(static_cast<long>(parsed->terminal), c.terminal);
                QCOMPARE(parsed->foregroundGroup, c.foreground);
                QCOMPARE(parsed->kernelThread, c.kernelThread);
            }
        }
        // Devices open everywhere are nobody's port.
        struct stat null {};
        QVERIFY(::stat("/dev/null", &null) == 0);
        QCOMPARE(adc::serial::findPortUse("/dev/null").kind, adc::serial::PortUseKind::Free);
    }

    void aSimulatorsOwnTerminalStaysOpenable() {
        SimRunner sim({});
        QVERIFY(!sim.port().isEmpty());
        QCOMPARE(openThroughPanelLink(sim.port()).failure, -1);
        const CtlResult ctl = adcctl({QStringLiteral("-p"), sim.port(), QStringLiteral("status")});
        QVERIFY2(ctl.exitCode == 0, qPrintable(ctl.error));
    }
};

QTEST_GUILESS_MAIN(TerminalInUseTest)
#include "terminal_in_use_test.moc"
