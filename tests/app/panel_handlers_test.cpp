// The handlers against a fake link: refusals, the connection state machine,
// what goes on the wire, AutoRefresh, the pending-read gate, and a lost device.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "Umain.hpp"
#include "fake_link.hpp"
#include "try_compare.hpp"

namespace {

const QString kConnectFirst = QStringLiteral("Please connect the device first");
const QString kAbnormal =
    QStringLiteral("Device communication abnormal, please check the connection!");
const QByteArray kSample = QByteArray::fromHex("3A09C41194008001B42A");

QByteArray wire(const char* text) {
    return QByteArray(text) + "a\\r\\n";
}

struct Panel {
    explicit Panel(bool connected) {
        PanelServices services;
        services.link = link;
        services.listPorts = [] { return QList<adc::PortEntry>{{QStringLiteral("ttyUSB0"), {}}}; };
        services.showMessage = [this](const QString& text) {
            messages << text;
            linesUnderMessages << form->statusLine();
        };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
        if (connected) {
            form->connButtonClick();
        }
    }
    FakeLink* link = new FakeLink;
    QStringList messages;
    QStringList linesUnderMessages; // the status line while each message box is up
    std::unique_ptr<TForm1> form;
};

} // namespace

class PanelHandlersTest : public QObject {
    Q_OBJECT
private slots:
    void everyCommandIsRefusedUntilConnected() {
        Panel p(false);
        TForm1& f = *p.form;
        const std::function<void()> actions[] = {
            [&] { f.getFlash->click(); },    [&] { f.modeButton->click(); },
            [&] { f.rebotButton->click(); }, [&] { f.scButton->click(); },
            [&] { f.qjButton->click(); },
        };
        for (const auto& act : actions) {
            p.messages.clear();
            act();
            QCOMPARE(p.messages, QStringList{kConnectFirst});
        }
        QVERIFY(p.link->written.isEmpty());
        QCOMPARE(f.readFlag, 0);
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: not connected"));
    }

    void autoRefreshIsRefusedOnceAndUncheckedWhenNotConnected() {
        Panel p(false);
        p.form->autoflash->click();
        QCOMPARE(p.messages, QStringList{kConnectFirst});
        QVERIFY(!p.form->autoflash->isChecked());
        QVERIFY(!p.form->Timer1->isActive());
    }

    void openAndClose() {
        Panel p(false);
        TForm1& f = *p.form;
        f.connList->setEditText(QStringLiteral("/dev/serial/by-id/usb-FTDI"));
        f.connButton->click();
        QCOMPARE(p.link->openedNames, QStringList{QStringLiteral("/dev/serial/by-id/usb-FTDI")});
        QCOMPARE(f.connButton->text(), QStringLiteral("Close"));
        QCOMPARE(f.openFlag, 1);
        QCOMPARE(f.linkFlag, 1);
        QCOMPARE(f.adcState->text(),
                 QStringLiteral("connected to\uFF1A/dev/serial/by-id/usb-FTDI"));
        QCOMPARE(f.statusLine(),
                 QStringLiteral("Current status: connected to/dev/serial/by-id/usb-FTDI"));

        f.connButton->click();
        QCOMPARE(p.link->stopCalls, 1);
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QCOMPARE(f.openFlag, 0);
        QCOMPARE(f.linkFlag, 0);
        QCOMPARE(f.adcState->text(), QStringLiteral("not connected"));
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: not connected"));
        QVERIFY(p.messages.isEmpty());
    }

    void aFailedOpenChangesNothing() {
        Panel p(false);
        TForm1& f = *p.form;
        p.link->failOpen = true;
        f.connButton->click();
        QCOMPARE(p.messages,
                 QStringList{QStringLiteral(
                     "Abnormal connection, please select the corresponding serial port")});
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QCOMPARE(f.openFlag, 0);
        QCOMPARE(f.linkFlag, 0);
        QCOMPARE(f.adcState->text(), QStringLiteral("ADC not connected"));
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: not connected"));
    }

    void aReplyThatCouldEndAFrameCutShortIsNotRead() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        // Each chunk comes after the line's quiet and is judged at once: a
        // frame cut short is dropped, and a reply with '*' where that frame
        // would end could be its rest: not read.
        const QByteArray starAtSeven = QByteArray::fromHex("3A09C4119400802AB42A");
        p.link->deliver(kSample.left(2));
        QCOMPARE(f.rx().rxLen(), 0u);
        p.link->deliver(starAtSeven);
        QCOMPARE(f.readFlag, 1);
        // Opening and closing forget it.
        p.link->deliver(kSample.left(2));
        f.connButtonClick();
        f.connButtonClick();
        QCOMPARE(f.rx().rxLen(), 0u);
        f.getFlash->click();
        QCOMPARE(p.link->written.size(), 2);
        p.link->deliver(starAtSeven);
        QCOMPARE(f.readFlag, 0);
        // So does a query, which waits for the line to be quiet after them.
        p.link->deliver(kSample.left(2));
        f.getFlash->click();
        QCOMPARE(p.link->written.size(), 2);
        ADC_TRY_COMPARE(p.link->written.size(), 3, 5000);
        p.link->deliver(starAtSeven);
        QCOMPARE(f.readFlag, 0);
        QCOMPARE(f.scBar->value(), 128);
    }

    void settingButtonsSendTheirCommandsAndSayWhat() {
        struct Row {
            std::function<void(TForm1&)> act;
            QByteArray bytes;
            QString status;
        };
        const Row rows[] = {
            {[](TForm1& f) { f.modeButton->click(); }, wire(":Mode0#"),
             QStringLiteral("Current status: set working mode Mode0")},
            {[](TForm1& f) {
                 f.mode1->setChecked(true);
                 f.modeButton->click();
             },
             wire(":Mode1#"), QStringLiteral("Current status: set working mode Mode1")},
            {[](TForm1& f) { f.rebotButton->click(); }, wire(":Reset#"),
             QStringLiteral("Current status: device restart")},
            {[](TForm1& f) {
                 f.scBar->setValue(7);
                 f.scButton->click();
             },
             wire(":Co007#"),
             QStringLiteral("Current status: set the compensation amount of color difference 007")},
            {[](TForm1& f) {
                 f.scBar->setValue(255);
                 f.scButton->click();
             },
             wire(":Co255#"),
             QStringLiteral("Current status: set the compensation amount of color difference 255")},
            {[](TForm1& f) {
                 f.qjBar->setValue(-5);
                 f.qjButton->click();
             },
             wire(":Ti-05#"),
             QStringLiteral("Current status: set horizontal tilt compensation angle -5degree")},
            {[](TForm1& f) {
                 f.qjBar->setValue(0);
                 f.qjButton->click();
             },
             wire(":Ti-00#"),
             QStringLiteral("Current status: set horizontal tilt compensation angle 0degree")},
            {[](TForm1& f) {
                 f.qjBar->setValue(80);
                 f.qjButton->click();
             },
             wire(":Ti+80#"),
             QStringLiteral("Current status: set horizontal tilt compensation angle 80degree")},
        };
        for (const Row& row : rows) {
            Panel p(true);
            row.act(*p.form);
            QCOMPARE(p.link->written, QByteArrayList{row.bytes});
            QCOMPARE(p.form->statusLine(), row.status);
            QCOMPARE(p.form->readFlag, 0);
        }
    }

    void readSendsTheQueryAndLeavesTheStatusLine() {
        Panel p(true);
        p.form->getFlash->click();
        QCOMPARE(p.link->written, QByteArrayList{wire(":GetAl#")});
        QCOMPARE(p.form->readFlag, 1);
        QCOMPARE(p.form->statusLine(), QStringLiteral("Current status: connected tottyUSB0"));
    }

    void aPendingReadShowsTheNextWholeFrame() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        // Two chunks are two bursts a quiet apart (the link joins a split
        // reply into one): no reply, and the read stays pending.
        p.link->deliver(kSample.left(4));
        p.link->deliver(kSample.mid(4));
        QCOMPARE(f.readFlag, 1);
        QCOMPARE(f.scBar->value(), 0);
        f.getFlash->click();
        p.link->deliver(kSample);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("25.00\u2103"));
        QCOMPARE(f.yjLabel->text(), QStringLiteral("45.00\u00B0"));
        QCOMPARE(f.scBar->value(), 128);
        QCOMPARE(f.scEdit->text(), QStringLiteral("128"));
        QVERIFY(f.mode1->isChecked() && !f.Mode0->isChecked());
        QCOMPARE(f.qjBar->value(), 80);
        QCOMPARE(f.qjEdit->text(), QStringLiteral("80"));
        QCOMPARE(f.readFlag, 0);
    }

    void framesWithoutAPendingReadChangeNothing() {
        Panel p(true);
        TForm1& f = *p.form;
        p.link->deliver(kSample);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("0\u2103"));
        QCOMPARE(f.scBar->value(), 0);
        QVERIFY(f.Mode0->isChecked());
    }

    // Alone in its chunk, a reply is read by position: a data byte '*'
    // (here board temperature 23.46) is data.
    void aReplyWithADataByteStarAloneInItsChunkShows() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        p.link->deliver(QByteArray::fromHex("3A092A1194008001B42A"));
        QCOMPARE(f.readFlag, 0);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("23.46\u2103"));
        QCOMPARE(f.scBar->value(), 128);
    }

    void anEarlyEndMarkKeepsTheReadPending() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        p.link->deliver(QByteArray::fromHex("3A092A1194"));
        QCOMPARE(f.readFlag, 1);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("0\u2103"));
        p.link->deliver(kSample);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("25.00\u2103"));
    }

    void aLoneStartMarkBeforeTheReplyDoesNotShiftIt() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        p.link->deliver(QByteArray::fromHex("3A"));
        QCOMPARE(f.readFlag, 1);
        p.link->deliver(kSample);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("25.00\u2103"));
        QCOMPARE(f.yjLabel->text(), QStringLiteral("45.00\u00B0"));
        QCOMPARE(f.scBar->value(), 128);
        QVERIFY(f.mode1->isChecked());
        QCOMPARE(f.qjBar->value(), 80);
        QCOMPARE(f.readFlag, 0);
    }

    void onlyTheFirstOfTwoAnswersIsShown() {
        Panel p(true);
        TForm1& f = *p.form;
        f.getFlash->click();
        f.getFlash->click();
        p.link->deliver(kSample);
        p.link->deliver(QByteArray::fromHex("3A0000000000070002 2A").replace(' ', ""));
        QCOMPARE(f.scBar->value(), 128);
    }

    void unknownModeAndUnchangedPositionsLeaveControlsAlone() {
        Panel p(true);
        TForm1& f = *p.form;
        f.mode1->setChecked(true);
        QSignalSpy scChanges(f.scBar, &QSlider::valueChanged);
        f.getFlash->click();
        p.link->deliver(QByteArray::fromHex("3A09C4119400000259 2A").replace(' ', ""));
        QVERIFY(f.mode1->isChecked());
        QCOMPARE(scChanges.count(), 0); // compensation 0 equals the slider already
        QCOMPARE(f.qjBar->value(), -1);
    }

    void autoRefreshTicksOnlyWhileLinked() {
        Panel p(true);
        TForm1& f = *p.form;
        f.autoflash->click();
        QVERIFY(f.autoflash->isChecked());
        QVERIFY(f.Timer1->isActive());
        QVERIFY(p.link->written.isEmpty()); // first query one interval later, not at once
        f.Timer1Timer();
        QCOMPARE(p.link->written, QByteArrayList{wire(":GetAl#")});
        QCOMPARE(f.readFlag, 1);

        f.autoflash->click();
        QVERIFY(!f.Timer1->isActive());
        f.autoflash->click();
        QVERIFY(f.Timer1->isActive());

        // A close stops the timer but leaves the box; reopening does not restart it.
        f.connButtonClick();
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(f.autoflash->isChecked());
        f.connButtonClick();
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(f.autoflash->isChecked());
        QVERIFY(p.messages.isEmpty());
    }

    void clearingALeftoverCheckWhileClosedIsRefusedOnce() {
        Panel p(true);
        TForm1& f = *p.form;
        f.autoflash->click();
        f.connButtonClick();
        f.autoflash->click();
        QCOMPARE(p.messages, QStringList{kConnectFirst});
        QVERIFY(!f.autoflash->isChecked());
    }

    void aLostDeviceClosesThePanelAndSaysSoOnce() {
        Panel p(true);
        TForm1& f = *p.form;
        f.autoflash->click();
        p.link->deliver(kSample.left(2));
        p.link->loseDevice();
        p.link->loseDevice(); // a second report of the same loss is not news
        QCOMPARE(p.messages, QStringList{kAbnormal});
        QCOMPARE(f.openFlag, 0);
        QCOMPARE(f.linkFlag, 0);
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QCOMPARE(f.adcState->text(), QStringLiteral("not connected"));
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: abnormal communication"));
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(f.rx().rxLen(), 0u);

        f.connButtonClick(); // the device is back
        QCOMPARE(f.openFlag, 1);
        QCOMPARE(f.connButton->text(), QStringLiteral("Close"));
    }

    void aCommandThatCannotBeQueuedIsReportedAndNotOverwritten() {
        Panel p(true);
        TForm1& f = *p.form;
        p.link->failWrites = true;
        f.scBar->setValue(9);
        f.scButton->click();
        QCOMPARE(p.messages, QStringList{kAbnormal});
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: abnormal communication"));
        QCOMPARE(f.openFlag, 1); // the port stays open; the user decides
        p.messages.clear();
        f.getFlash->click();
        QCOMPARE(p.messages, QStringList{kAbnormal});
        QCOMPARE(f.readFlag, 1);
    }

    void aQueuingFaultShowsTheBoxBeforeTheStatusLine() {
        Panel p(true);
        TForm1& f = *p.form;
        f.scBar->setValue(200);
        f.scButton->click();
        const QString before = f.statusLine();
        // The ADC shows it: the setting is over, and the next goes out at once.
        ADC_TRY_COMPARE(p.link->written.size(), 2, 5000);
        p.link->deliver(QByteArray::fromHex("3A09C4119400C801B42A"));
        QCOMPARE(f.statusLine(), before);
        QTest::qWait(1);
        p.link->failWrites = true;
        f.scButton->click();
        QCOMPARE(p.linesUnderMessages, QStringList{before});
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: abnormal communication"));
    }

    void nonAsciiCommandTextIsRefusedNotConverted() {
        Panel p(true);
        QVERIFY(!p.form->send(QStringLiteral(":Co\u00E9\u00E9\u00E9#")));
        QVERIFY(p.link->written.isEmpty());
        QCOMPARE(p.messages, QStringList{kAbnormal});
    }
};

QTEST_MAIN(PanelHandlersTest)
#include "panel_handlers_test.moc"
