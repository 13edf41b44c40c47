// The panel's port box and 'adcctl list' offer the same ports in the same order,
// simulators included, because both format one discovery.
#include <QProcess>
#include <QtTest>

#include "ports.hpp"
#include "posix_errors.hpp"
#include "sim_runner.hpp"

namespace {

QStringList adcctlPaths() {
    QProcess ctl;
    ctl.start(QStringLiteral(ADCCTL_PATH), {QStringLiteral("list")});
    if (!ctl.waitForFinished(30000) || ctl.exitCode() != 0) {
        return {QStringLiteral("adcctl list failed")};
    }
    QStringList paths;
    const QString out = QString::fromLocal8Bit(ctl.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        paths << line.section(QLatin1Char('\t'), 0, 0);
    }
    return paths;
}

QStringList panelPaths() {
    QStringList paths;
    for (const adc::PortEntry& entry : adc::discoverPorts()) {
        paths << adc::serial::devicePathFor(entry.name);
    }
    return paths;
}

} // namespace

class PortListsAgreeTest : public QObject {
    Q_OBJECT
private slots:
    void panelAndAdcctlListTheSamePortsInOrder() {
        SimRunner sim({QStringLiteral("--still")});
        QVERIFY(!sim.port().isEmpty());

        // Other tests start and stop simulators meanwhile; a changed registry
        // between the two listings is a reason to look again, not a failure.
        QStringList panel;
        QStringList ctl;
        for (int attempt = 0; attempt < 10; ++attempt) {
            panel = panelPaths();
            ctl = adcctlPaths();
            if (panel == ctl && panel == panelPaths()) {
                break;
            }
        }
        QCOMPARE(ctl, panel);
        QVERIFY2(panel.contains(sim.port()), qPrintable(panel.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(PortListsAgreeTest)
#include "port_lists_agree_test.moc"
