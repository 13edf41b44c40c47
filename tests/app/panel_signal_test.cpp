// The panel ended by a signal, as a desktop logout (SIGTERM), a closed
// terminal (SIGHUP) or Ctrl+C (SIGINT) end it: the window closes the normal
// way and the port is closed, so no lock file is left behind.
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <fstream>
#include <string>

#include "Umain.hpp"
#include "pty_pair.hpp"
#include "quit_on_signal.hpp"

namespace {

QString lockFileFor(const QString& devicePath) {
    QString name = devicePath.startsWith(QStringLiteral("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/run/lock/LCK..") + name;
}

// Whether the process has a handler for the signal, from /proc: the sign that
// it is ready for it.
bool catches(qint64 pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (number - 1)) & 1U;
        }
    }
    return false;
}

} // namespace

class PanelSignalTest : public QObject {
    Q_OBJECT
private slots:
    void aSignalClosesTheWindowAndThePort_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void aSignalClosesTheWindowAndThePort() {
        QFETCH(int, number);
        PtyPair pty;
        QVERIFY(pty.ok());
        const QString lock = lockFileFor(pty.slavePath());
        {
            PanelServices services;
            services.listPorts = [] { return QList<adc::PortEntry>{}; };
            services.showMessage = [](const QString&) {};
            services.openUrl = [](const QUrl&) {};
            TForm1 form(std::move(services));
            const adc::QuitOnSignal quitOnSignal;
            form.show();
            form.connList->setEditText(pty.slavePath());
            form.connButton->click();
            QVERIFY2(QFile::exists(lock), qPrintable(lock));
            QTimer::singleShot(0, [number] { ::raise(number); });
            QCOMPARE(QApplication::exec(), 0);
            QVERIFY(!form.isVisible());
        }
        QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    }

    // The real program installs the same handling before its window shows.
    void theRealPanelEndsNormallyOnSigterm() {
        QProcess panel;
        panel.start(QStringLiteral(ADC_PANEL_BINARY), {});
        QVERIFY(panel.waitForStarted(10000));
        QDeadlineTimer patience(20000);
        while (!catches(panel.processId(), SIGTERM) && !patience.hasExpired() &&
               panel.state() == QProcess::Running) {
            QTest::qWait(50);
        }
        QVERIFY2(catches(panel.processId(), SIGTERM), "the panel never took SIGTERM in hand");
        ::kill(static_cast<pid_t>(panel.processId()), SIGTERM);
        QVERIFY(panel.waitForFinished(20000));
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 0);
    }
};

QTEST_MAIN(PanelSignalTest)
#include "panel_signal_test.moc"
