// The panel reaching the simulated ADC through a real ser2net on loopback, as
// it would reach one hung on a small computer at the mount.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Umain.hpp"
#include "commands.hpp"
#include "deaf_listener.hpp"
#include "ser2net_runner.hpp"
#include "sim_runner.hpp"
#include "try_compare.hpp"

namespace {

constexpr int kPatienceMs = 10000; // a bound for broken tests, not a speed target

const QString kStillTemperature = QStringLiteral("25.00\u2103");
const QString kStillAltitude = QStringLiteral("45.00\u00B0");
const QString kOpenFailed =
    QStringLiteral("Abnormal connection, please select the corresponding serial port");
const QString kLost = QStringLiteral("Device communication abnormal, please check the connection!");

struct Rig {
    explicit Rig(const QStringList& serverOptions = {})
        : sim({QStringLiteral("--still")}), server(sim.port(), serverOptions) {
        PanelServices services;
        services.listPorts = [] { return QList<adc::PortEntry>{}; };
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
    }
    void open(const QString& name) {
        form->connList->setEditText(name);
        form->connButton->click();
    }
    bool readOnce() {
        form->getFlash->click();
        return QTest::qWaitFor([this] { return form->readFlag == 0; }, kPatienceMs);
    }

    SimRunner sim;
    Ser2net server;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

long ownCpuMs() {
    return cpuMsOf(QCoreApplication::applicationPid());
}

} // namespace

class PanelSer2netTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (Ser2net::program().isEmpty()) {
            QSKIP("ser2net is not installed (scripts/deps installs it)");
        }
    }

    void readAndSettingsGoThroughTheServer() {
        Rig rig;
        QVERIFY(!rig.sim.port().isEmpty());
        QVERIFY2(rig.server.running(), qPrintable(rig.server.log()));
        TForm1& f = *rig.form;
        rig.open(rig.server.name());
        QCOMPARE(f.openFlag, 1);
        QCOMPARE(f.statusLine(),
                 QStringLiteral("Current status: connected to") + rig.server.name());
        QCOMPARE(f.adcState->text(), QStringLiteral("connected to\uFF1A") + rig.server.name());
        QVERIFY(rig.readOnce());
        QCOMPARE(f.wdLabel->text(), kStillTemperature);
        QCOMPARE(f.yjLabel->text(), kStillAltitude);

        f.scBar->setValue(77);
        f.scButton->click();
        f.qjBar->setValue(-12);
        f.qjButton->click();
        f.mode1->setChecked(true);
        f.modeButton->click();
        f.scBar->setValue(0);
        f.qjBar->setValue(0);
        f.Mode0->setChecked(true);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.scBar->value(), 77);
        QCOMPARE(f.qjBar->value(), -12);
        QVERIFY(f.mode1->isChecked());
        QVERIFY(rig.messages.isEmpty());

        // Closing and opening again reaches the same device.
        f.connButton->click();
        QCOMPARE(f.openFlag, 0);
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: not connected"));
        rig.open(rig.server.name());
        QCOMPARE(f.openFlag, 1);
        f.scBar->setValue(0);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.scBar->value(), 77);
        QVERIFY(rig.messages.isEmpty());
    }

    void stoppingTheServerClosesThePanelWithOneMessageAndNoSpin() {
        Rig rig;
        QVERIFY2(rig.server.running(), qPrintable(rig.server.log()));
        TForm1& f = *rig.form;
        rig.open(rig.server.name());
        QCOMPARE(f.openFlag, 1);
        f.autoflash->click(); // the timer keeps asking: a dead link must not spin on it
        QVERIFY(rig.readOnce());

        rig.server.stop();
        ADC_TRY_COMPARE(f.openFlag, 0, kPatienceMs);
        const long before = ownCpuMs();
        QTest::qWait(1500); // any further report of the same loss would arrive now
        const long used = ownCpuMs() - before;
        QCOMPARE(rig.messages, QStringList{kLost});
        QCOMPARE(f.linkFlag, 0);
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QVERIFY(!f.Ser->isOpen());
        QVERIFY(!f.Timer1->isActive());
        // A generous bound: a spinning loop would use the whole 1.5 s.
        QVERIFY2(used < 500, qPrintable(QStringLiteral("%1 ms of CPU").arg(used)));
    }

    // ser2net set up as the README says lets a second client in only to say
    // "Port already in use" and hang up: that is not a pulled cable.
    void aSecondClientIsToldThePortIsInUseByAnotherClient() {
        Rig rig({QStringLiteral("kickolduser: false")});
        QVERIFY2(rig.server.running(), qPrintable(rig.server.log()));
        QTcpSocket holder; // the INDI driver or another panel, elsewhere
        const QUrl url(rig.server.name());
        holder.connectToHost(url.host(), static_cast<quint16>(url.port()));
        QVERIFY(holder.waitForConnected(kPatienceMs));
        // Served, not merely connected: ser2net accepts in its own time.
        const auto query = adc::frameCommand(adc::kGetStatus);
        holder.write(reinterpret_cast<const char*>(query.data()),
                     static_cast<qint64>(query.size()));
        QVERIFY(holder.waitForReadyRead(kPatienceMs));
        TForm1& f = *rig.form;
        rig.open(rig.server.name());
        ADC_TRY_COMPARE(f.openFlag, 0, kPatienceMs);
        QCOMPARE(rig.messages, QStringList{QStringLiteral(
                                   "The port is in use by another client of the server; close it "
                                   "there and open again")});
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: in use by another client"));
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QVERIFY(!f.Ser->isOpen());

        // Once the other client has gone, the same name opens and reads.
        holder.abort();
        rig.messages.clear();
        // ser2net notices the hang-up on its own time: try a few times.
        for (int attempt = 0; attempt < 10 && f.openFlag == 0; ++attempt) {
            QTest::qWait(200);
            rig.open(rig.server.name());
            QTest::qWait(200); // a refusal comes right after the accept
        }
        QCOMPARE(f.openFlag, 1);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.yjLabel->text(), kStillAltitude);
    }

    void unreachableAndMalformedNamesFailAsAPortThatCannotBeOpened_data() {
        QTest::addColumn<QString>("name");
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort);
        QTest::newRow("unresolvable") << QStringLiteral("tcp://nonexistent.invalid:4000");
        static adc::test::DeafListener deaf; // outlives the rows; the connect gives up on its own
        QTest::newRow("unanswered") << deaf.name();
        for (const char* bad :
             {"tcp://", "tcp://host", "tcp://host:0", "tcp://host:99999", "tcp://host :4000"}) {
            QTest::newRow(bad) << QString::fromUtf8(bad);
        }
    }
    void unreachableAndMalformedNamesFailAsAPortThatCannotBeOpened() {
        QFETCH(QString, name);
        QStringList messages;
        PanelServices services;
        services.listPorts = [] { return QList<adc::PortEntry>{}; };
        services.showMessage = [&](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        TForm1 form(std::move(services));
        const QString statusBefore = form.statusLine();
        form.connList->setEditText(name);
        form.connButton->click();
        QCOMPARE(messages, QStringList{kOpenFailed});
        QCOMPARE(form.openFlag, 0);
        QCOMPARE(form.linkFlag, 0);
        QCOMPARE(form.connButton->text(), QStringLiteral("Open"));
        QCOMPARE(form.statusLine(), statusBefore);
        QVERIFY(!form.Ser->isOpen());
    }
};

QTEST_MAIN(PanelSer2netTest)
#include "panel_ser2net_test.moc"
