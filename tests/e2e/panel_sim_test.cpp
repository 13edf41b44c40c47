// The panel and the simulated ADC end to end, over a real pseudo-terminal.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "Umain.hpp"
#include "serial_link.hpp"
#include "sim_runner.hpp"
#include "try_compare.hpp"

namespace {

constexpr int kPatienceMs = 10000; // a bound for broken tests, not a speed target

const QString kStillTemperature = QStringLiteral("25.00\u2103");
const QString kStillAltitude = QStringLiteral("45.00\u00B0");

struct Rig {
    explicit Rig(const QStringList& simArgs, bool useSystemPortList = false) : sim(simArgs) {
        PanelServices services;
        if (!useSystemPortList) {
            services.listPorts = [] { return QList<adc::PortEntry>{}; };
        }
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
    }
    void open() {
        form->connList->setEditText(sim.port());
        form->connButton->click();
    }
    // Reads until the window has shown a frame.
    bool readOnce() {
        form->getFlash->click();
        return QTest::qWaitFor([this] { return form->readFlag == 0; }, kPatienceMs);
    }

    SimRunner sim;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

} // namespace

class PanelSimTest : public QObject {
    Q_OBJECT
private slots:
    void theRunningSimulatorIsListedAfterTheSystemsPorts() {
        Rig rig({QStringLiteral("--still")}, true);
        QVERIFY(!rig.sim.port().isEmpty());
        rig.form->refreshButtonClick();
        QStringList names;
        for (int i = 0; i < rig.form->connList->count(); ++i) {
            names << rig.form->connList->itemText(i);
        }
        QVERIFY2(names.contains(rig.sim.port()), qPrintable(names.join(u' ')));
        const auto at = static_cast<int>(names.indexOf(rig.sim.port()));
        QVERIFY(rig.form->connList->itemData(at, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("adc-sim")));
    }

    void readShowsTheSimulatorsValues() {
        Rig rig({QStringLiteral("--still")});
        rig.open();
        QCOMPARE(rig.form->openFlag, 1);
        QVERIFY(rig.readOnce());
        QCOMPARE(rig.form->wdLabel->text(), kStillTemperature);
        QCOMPARE(rig.form->yjLabel->text(), kStillAltitude);
        QVERIFY(rig.messages.isEmpty());
    }

    void settingsChangeTheSimulatorAndRebootRestoresDefaults() {
        Rig rig({QStringLiteral("--still")});
        rig.open();
        TForm1& f = *rig.form;
        f.scBar->setValue(77);
        f.scButton->click();
        f.qjBar->setValue(-12);
        f.qjButton->click();
        f.mode1->setChecked(true);
        f.modeButton->click();
        // Put the controls elsewhere, so only the device's answer can bring the values back.
        f.scBar->setValue(0);
        f.qjBar->setValue(0);
        f.Mode0->setChecked(true);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.scBar->value(), 77);
        QCOMPARE(f.qjBar->value(), -12);
        QVERIFY(f.mode1->isChecked());

        f.rebotButton->click();
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: device restart"));
        // The device is deaf while it restarts; ask until it answers again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                f.getFlash->click();
                return QTest::qWaitFor([&] { return f.readFlag == 0; }, 500);
            },
            kPatienceMs));
        QCOMPARE(f.scBar->value(), 0);
        QCOMPARE(f.qjBar->value(), 0);
        QVERIFY(f.Mode0->isChecked());
    }

    // Tilt -48 is tilt byte 42 and compensation 42 is 42 too: the end mark's
    // byte among the data. The window shows them, not the values before.
    void settingsWhoseRepliesHoldTheEndMarksByteShow() {
        Rig rig({QStringLiteral("--still")});
        rig.open();
        TForm1& f = *rig.form;
        f.qjBar->setValue(-48);
        f.qjButton->click();
        f.qjBar->setValue(0);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.qjBar->value(), -48);
        QCOMPARE(f.qjEdit->text(), QStringLiteral("-48"));
        f.scBar->setValue(42);
        f.scButton->click();
        f.scBar->setValue(0);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.scBar->value(), 42);
        QCOMPARE(f.scEdit->text(), QStringLiteral("42"));
        QCOMPARE(f.qjBar->value(), -48);
        QCOMPARE(f.wdLabel->text(), kStillTemperature);
    }

    void autoRefreshUpdatesTheDisplay() {
        Rig rig({QStringLiteral("--still")});
        rig.open();
        rig.form->autoflash->click();
        QVERIFY(rig.form->Timer1->isActive());
        ADC_TRY_COMPARE(rig.form->wdLabel->text(), kStillTemperature, 15000);
        QCOMPARE(rig.form->yjLabel->text(), kStillAltitude);
    }

    void aReplySplitByTheAdapterStillShows() {
        Rig rig({QStringLiteral("--still"), QStringLiteral("--split-ms"), QStringLiteral("20")});
        rig.open();
        for (int i = 0; i < 5; ++i) {
            rig.form->wdLabel->setText(QString());
            QVERIFY(rig.readOnce());
            QCOMPARE(rig.form->wdLabel->text(), kStillTemperature);
        }
    }

    void noiseAloneNeverChangesTheDisplay() {
        Rig rig({QStringLiteral("--noise"), QStringLiteral("--silent")});
        rig.open();
        rig.form->getFlash->click();
        QTest::qWait(1500); // several bursts of noise arrive meanwhile
        QCOMPARE(rig.form->readFlag, 1);
        QCOMPARE(rig.form->wdLabel->text(), QStringLiteral("0\u2103"));
        QCOMPARE(rig.form->scBar->value(), 0);
    }

    void repliesAmongNoiseOfEveryByteAreReadExactly() {
        // ':' and '*' among the noise, and a burst right before every reply,
        // which still comes alone after the line's silence.
        Rig rig({QStringLiteral("--noise"), QStringLiteral("--noise-before-reply"),
                 QStringLiteral("--still")});
        rig.open();
        TForm1& f = *rig.form;
        // The chunks as the window gets them. A machine too busy to notice the
        // 50 ms of silence before a reply hands the window noise and reply as
        // one chunk; the reply may then be lost, but never misread.
        QList<QByteArray> chunks;
        QObject::connect(f.Ser, &adc::serial::SerialLink::dataReceived,
                         [&chunks](const QByteArray& chunk) { chunks << chunk; });
        const QByteArray reply = QByteArray::fromHex("3A09C411940000005A2A");
        int shown = 0;
        for (int asked = 0; shown < 12 && asked < 40; ++asked) {
            // Put everything elsewhere, so that only a true reading puts it back.
            f.wdLabel->setText(QString());
            f.yjLabel->setText(QString());
            f.scBar->setValue(99);
            f.qjBar->setValue(33);
            f.mode1->setChecked(true);
            chunks.clear();
            f.getFlash->click();
            const bool read = QTest::qWaitFor([&] { return f.readFlag == 0; }, 2000);
            if (!read) {
                QVERIFY2(!chunks.contains(reply), "a reply alone in its chunk was not read");
                QCOMPARE(f.wdLabel->text(), QString());
                QCOMPARE(f.scBar->value(), 99);
                continue;
            }
            ++shown;
            QCOMPARE(f.wdLabel->text(), kStillTemperature);
            QCOMPARE(f.yjLabel->text(), kStillAltitude);
            QCOMPARE(f.scBar->value(), 0);
            QCOMPARE(f.qjBar->value(), 0);
            QVERIFY(f.Mode0->isChecked());
            QTest::qWait(100); // let noise come between the replies too
        }
        QCOMPARE(shown, 12);
        QVERIFY(rig.messages.isEmpty());
    }

    void aHangUpClosesThePanelWithOneMessage() {
        Rig rig({QStringLiteral("--still"), QStringLiteral("--hangup-after"), QStringLiteral("2")});
        rig.open();
        rig.form->getFlash->click();
        rig.form->getFlash->click();
        ADC_TRY_COMPARE(rig.form->openFlag, 0, kPatienceMs);
        QTest::qWait(500); // any further report of the same loss would arrive now
        QCOMPARE(rig.messages, QStringList{QStringLiteral(
                                   "Device communication abnormal, please check the connection!")});
        QCOMPARE(rig.form->linkFlag, 0);
        QCOMPARE(rig.form->connButton->text(), QStringLiteral("Open"));
        QVERIFY(!rig.form->Ser->isOpen());
    }

    void aBurstOfSettingsArrivesWholeAndInOrder() {
        Rig rig({QStringLiteral("--still"), QStringLiteral("-v")});
        rig.open();
        QStringList expected;
        for (int i = 0; i < 1000; ++i) {
            const int value = (i * 37) % 256;
            rig.form->scBar->setValue(value);
            rig.form->scButton->click();
            expected << QStringLiteral(":Co%1#").arg(value, 3, 10, QLatin1Char('0'));
        }
        QStringList received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received.clear();
                for (const QString& line : rig.sim.log()) {
                    if (line.contains(QStringLiteral(":Co"))) {
                        received << line.mid(line.indexOf(QStringLiteral(":Co")), 7);
                    }
                }
                return received.size() >= expected.size();
            },
            120000));
        QCOMPARE(received, expected);
        QVERIFY(rig.messages.isEmpty());
        for (const QString& line : rig.sim.log()) {
            QVERIFY2(!line.contains(QStringLiteral("ignored")), qPrintable(line));
        }
    }
};

QTEST_MAIN(PanelSimTest)
#include "panel_sim_test.moc"
