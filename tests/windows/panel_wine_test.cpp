// The Windows panel under wine against the Linux adc-sim, through COM ports
// that tests/windows/panel_wine_check maps to the simulators' pseudo-terminals.
// The harness checks what the simulator received; this side checks what the
// window shows. Environment:
//   ADC_WINE_PORT          a port with `adc-sim -v --still` behind it
//   ADC_WINE_HANGUP_PORT   a port with `adc-sim --still --hangup-after 2` behind it
//   ADC_WINE_SCREENSHOT    where to save a PNG of the window after a read (optional)
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "Umain.hpp"
#include "serial_link.hpp"

namespace {

constexpr int kPatienceMs = 10000; // a bound for broken tests, not a speed target

const QString kStillTemperature = QStringLiteral("25.00\u2103");
const QString kStillAltitude = QStringLiteral("45.00\u00B0");
const QString kLostDevice =
    QStringLiteral("Device communication abnormal, please check the connection!");

QString portFromEnvironment(const char* name) {
    return qEnvironmentVariable(name);
}

struct Rig {
    explicit Rig(bool systemPortList = false) {
        PanelServices services;
        if (!systemPortList) {
            services.listPorts = [] { return QList<adc::PortEntry>{}; };
        }
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
    }
    void open(const QString& port) {
        form->connList->setEditText(port);
        form->connButton->click();
    }
    bool readOnce() {
        form->getFlash->click();
        return QTest::qWaitFor([this] { return form->readFlag == 0; }, kPatienceMs);
    }

    QStringList messages;
    std::unique_ptr<TForm1> form;
};

} // namespace

class PanelWineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(!portFromEnvironment("ADC_WINE_PORT").isEmpty(), "ADC_WINE_PORT is not set");
        QVERIFY2(!portFromEnvironment("ADC_WINE_HANGUP_PORT").isEmpty(),
                 "ADC_WINE_HANGUP_PORT is not set");
    }

    // The ports wine maps are in the registry's serial-port map, as a USB
    // adapter's are on Windows.
    void theMappedPortsAreListed() {
        Rig rig(true);
        rig.form->refreshButtonClick();
        QStringList names;
        for (int i = 0; i < rig.form->connList->count(); ++i) {
            names << rig.form->connList->itemText(i);
        }
        QVERIFY2(names.contains(portFromEnvironment("ADC_WINE_PORT")),
                 qPrintable(names.join(u' ')));
        QVERIFY2(names.contains(portFromEnvironment("ADC_WINE_HANGUP_PORT")),
                 qPrintable(names.join(u' ')));
    }

    void readShowsTheSimulatorsValues() {
        Rig rig;
        rig.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
        rig.open(portFromEnvironment("ADC_WINE_PORT"));
        QCOMPARE(rig.form->openFlag, 1);
        QVERIFY(rig.readOnce());
        QCOMPARE(rig.form->wdLabel->text(), kStillTemperature);
        QCOMPARE(rig.form->yjLabel->text(), kStillAltitude);
        QVERIFY(rig.messages.isEmpty());

        const QString shot = qEnvironmentVariable("ADC_WINE_SCREENSHOT");
        if (!shot.isEmpty()) {
            QTest::qWait(200); // let the labels' repaint reach the screen
            QVERIFY(rig.form->grab().save(shot, "PNG"));
        }
    }

    // Every setting the window sends, at the ends of its range and where a
    // digit is the end mark's byte; the harness compares the simulator's log
    // with the list in panel_wine_check.
    void everySettingReachesTheDevice() {
        Rig rig;
        rig.open(portFromEnvironment("ADC_WINE_PORT"));
        TForm1& f = *rig.form;
        QCOMPARE(f.openFlag, 1);
        f.mode1->setChecked(true);
        f.modeButton->click();
        f.Mode0->setChecked(true);
        f.modeButton->click();
        for (const int value : {0, 255, 42}) {
            f.scBar->setValue(value);
            f.scButton->click();
        }
        for (const int degrees : {-80, 0, 80, -48}) {
            f.qjBar->setValue(degrees);
            f.qjButton->click();
        }
        f.mode1->setChecked(true);
        f.modeButton->click();

        // Put the controls elsewhere, so only the device's answer brings them back.
        f.scBar->setValue(7);
        f.qjBar->setValue(7);
        f.Mode0->setChecked(true);
        QVERIFY(rig.readOnce());
        QCOMPARE(f.scBar->value(), 42);
        QCOMPARE(f.qjBar->value(), -48);
        QCOMPARE(f.qjEdit->text(), QStringLiteral("-48"));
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
        QVERIFY(rig.messages.isEmpty());
    }

    void aHangUpClosesThePortWithOneMessage() {
        Rig rig;
        rig.open(portFromEnvironment("ADC_WINE_HANGUP_PORT"));
        QCOMPARE(rig.form->openFlag, 1);
        rig.form->getFlash->click();
        rig.form->getFlash->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.form->openFlag, 0, kPatienceMs);
        QTest::qWait(500); // any further report of the same loss would arrive now
        QCOMPARE(rig.messages, QStringList{kLostDevice});
        QCOMPARE(rig.form->linkFlag, 0);
        QCOMPARE(rig.form->connButton->text(), QStringLiteral("Open"));
        QVERIFY(!rig.form->Ser->isOpen());
    }
};

QTEST_MAIN(PanelWineTest)
#include "panel_wine_test.moc"
