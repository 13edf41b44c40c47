// The panel and 'adcctl list', the real programs, with a FIFO and entries for
// pid 1 and 2 in the simulator registry: both come back at once and list
// neither. They run in a /tmp of their own, so that the hostile folder never
// meets the other programs on this machine.
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_registry.hpp"
#include "sim_runner.hpp"

namespace {

// Only ends a broken test; listing should take a moment.
constexpr int kGiveUpMs = 60000;

bool writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// A mount namespace with a fresh /tmp, for this process and its children. As
// another user than root, a user namespace mapping only this user makes it
// possible. Must run before any thread starts.
bool enterPrivateTmp(std::string* why) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const bool root = geteuid() == 0;
    if (unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0) {
        *why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (!root &&
        !(writeFile("/proc/self/setgroups", "deny") &&
          writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
          writeFile("/proc/self/gid_map",
                    std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
        *why = std::string("mapping the user: ") + std::strerror(errno);
        return false;
    }
    // The build tree may itself stand under /tmp (a clean clone there): hold it
    // before the fresh /tmp hides it, and mount it back at its own path.
    const std::string build = ADC_BUILD_ROOT;
    const bool buildInTmp = build.rfind("/tmp/", 0) == 0;
    const int held = buildInTmp ? ::open(build.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (buildInTmp && held < 0) {
        *why = "holding the build tree: " + std::string(std::strerror(errno));
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        *why = std::string("mounting a private /tmp: ") + std::strerror(errno);
        return false;
    }
    if (buildInTmp) {
        for (std::size_t slash = build.find('/', 5); slash != std::string::npos;
             slash = build.find('/', slash + 1)) {
            ::mkdir(build.substr(0, slash).c_str(), 0700);
        }
        ::mkdir(build.c_str(), 0700);
        const std::string source = "/proc/self/fd/" + std::to_string(held);
        const bool bound =
            mount(source.c_str(), build.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        const int error = errno;
        ::close(held);
        if (!bound) {
            *why = "mounting the build tree back: " + std::string(std::strerror(error));
            return false;
        }
    }
    return true;
}

std::string gIsolation; // empty when isolated, else why not

// The hostile folder: a FIFO, pid 1 naming /etc/passwd, pid 2 naming /dev/ptmx.
bool plantHostileEntries() {
    const std::string dir = adc::simreg::registryDirectory();
    ::mkdir(dir.c_str(), 0700);
    const std::string fifo = dir + "/7777";
    ::unlink(fifo.c_str());
    return ::mkfifo(fifo.c_str(), 0600) == 0 && writeFile(dir + "/1", "/etc/passwd\n") &&
           writeFile(dir + "/2", "/dev/ptmx\n");
}

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
};

Run runToEnd(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    Run run;
    run.finished = process.waitForFinished(kGiveUpMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return run;
}

} // namespace

class HostileRegistryTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!gIsolation.empty()) {
            QSKIP(qPrintable(QStringLiteral("no private /tmp here (") +
                             QString::fromStdString(gIsolation) + QStringLiteral(")")));
        }
    }

    void adcctlListReturnsAndListsOnlyTheRealSimulator() {
        SimRunner sim({QStringLiteral("--still")});
        QVERIFY(!sim.port().isEmpty());
        QVERIFY(plantHostileEntries());
        const Run run = runToEnd(QStringLiteral(ADCCTL_PATH), {QStringLiteral("list")});
        QVERIFY2(run.finished, "adcctl list blocked");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(sim.port()), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("passwd")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("ptmx")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("7777")), qPrintable(run.out));
    }

    void thePanelShowsItsWindowAndOffersOnlyTheRealSimulator() {
        SimRunner sim({QStringLiteral("--still")});
        QVERIFY(!sim.port().isEmpty());
        QVERIFY(plantHostileEntries());
        const Run run = runToEnd(QStringLiteral(PANEL_PROBE_PATH), {});
        QVERIFY2(run.finished, "the panel never showed its window");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("shown\n")), qPrintable(run.out));
        QVERIFY2(run.out.contains(sim.port()), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("passwd")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QStringLiteral("ptmx")), qPrintable(run.out));
    }
};

int main(int argc, char* argv[]) {
    std::string why;
    if (!enterPrivateTmp(&why)) {
        gIsolation = why;
    }
    QCoreApplication app(argc, argv);
    HostileRegistryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hostile_registry_test.moc"
