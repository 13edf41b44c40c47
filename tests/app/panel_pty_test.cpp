// The whole panel on a real pseudo-terminal: the test plays the device.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "Umain.hpp"
#include "pty_pair.hpp"
#include "try_compare.hpp"

namespace {

// Holds a panel opened on one end of a pseudo-terminal while the test holds the other. Unlike the
// fake-link panel it sets no services.link, and the port list is empty, so the slave path is typed
// into the box. pty is declared before form and so outlives it: the line does not drop while the
// form is being destroyed.
struct PanelOnPty {
    PanelOnPty() {
        PanelServices services;
        services.listPorts = [] { return QList<adc::PortEntry>{}; };
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
        form->connList->setEditText(pty.slavePath());
        form->connButton->click();
    }
    PtyPair pty;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

} // namespace

class PanelPtyTest : public QObject {
    Q_OBJECT
private slots:
    void readShowsTheDevicesAnswer() {
        PanelOnPty p;
        TForm1& f = *p.form;
        QCOMPARE(f.openFlag, 1);
        f.getFlash->click();
        // Seven characters of :GetAl# and five of the ending, where 5C 72 5C 6E is backslash, r,
        // backslash, n in plain text.
        QCOMPARE(p.pty.read(12), QByteArray::fromHex("3A476574416C23615C725C6E"));
        p.pty.write(QByteArray::fromHex("3A09C41194008001B42A"));
        // The reply comes in through the event loop, so the test polls for up to 5000 ms; once the
        // flag is 0 the values can be compared directly.
        ADC_TRY_COMPARE(f.readFlag, 0, 5000);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("25.00\u2103"));
        QCOMPARE(f.yjLabel->text(), QStringLiteral("45.00\u00B0"));
        QCOMPARE(f.scBar->value(), 128);
        QVERIFY(f.mode1->isChecked());
        QCOMPARE(f.qjBar->value(), 80);
        QVERIFY(p.messages.isEmpty());
    }

    // Stray bytes and then at once a frame, with no gap anywhere: the port's
    // reads are cut at 2048 bytes, and a cut is no quiet line, so the frame
    // is the end of one long burst, never a reply of its own.
    void aFrameAtTheEndOfALongBurstIsNoReading_data() {
        QTest::addColumn<int>("stray");
        QTest::newRow("2048 stray bytes") << 2048;
        QTest::newRow("4096 stray bytes") << 4096;
        QTest::newRow("2047 stray bytes") << 2047;
        QTest::newRow("5000 stray bytes") << 5000;
    }
    void aFrameAtTheEndOfALongBurstIsNoReading() {
        QFETCH(int, stray);
        PanelOnPty p;
        TForm1& f = *p.form;
        f.wdLabel->setText(QStringLiteral("(untouched)"));
        f.getFlash->click();
        QCOMPARE(p.pty.read(12), QByteArray::fromHex("3A476574416C23615C725C6E"));
        // 40.00, 20.00, 200, Mode 0, tilt 10.
        const QByteArray line =
            QByteArray(stray, '\x55') + QByteArray::fromHex("3A0FA007D000C800642A");
        QVERIFY(p.pty.writeAll(line));
        QTest::qWait(200);
        QCOMPARE(f.wdLabel->text(), QStringLiteral("(untouched)"));
        QCOMPARE(f.readFlag, 1);
        QCOMPARE(f.scBar->value(), 0);
    }

    // Commands clicked in quick succession reach the line whole and in turn:
    // each setting, then the queries that show it taken, then the next.
    void commandsReachTheLineWholeAndInOrder() {
        PanelOnPty p;
        TForm1& f = *p.form;
        f.scBar->setValue(7);
        f.scButton->click();
        f.scButton->click();
        f.rebotButton->click();
        const QByteArray query(":GetAl#a\\r\\n");
        // An ADC that takes compensation 7: 25.00, 45.00, 7, Mode 0, tilt 0.
        const QByteArray answer = QByteArray::fromHex("3A09C411940007005A2A");
        QByteArrayList commands;
        QByteArray heard;
        QDeadlineTimer patience(15000);
        while (commands.count(query) < 3 && !patience.hasExpired()) {
            heard += p.pty.read(12, 200);
            while (heard.size() >= 12) {
                const QByteArray command = heard.left(12);
                heard.remove(0, 12);
                commands << command;
                if (command == query) {
                    p.pty.write(answer);
                }
            }
        }
        QByteArrayList settings;
        for (const QByteArray& command : commands) {
            QVERIFY2(command.endsWith("a\\r\\n") && command.startsWith(':'), command.constData());
            if (command != query) {
                settings << command;
            }
        }
        QCOMPARE(settings, (QByteArrayList{":Co007#a\\r\\n", ":Co007#a\\r\\n", ":Reset#a\\r\\n"}));
        QCOMPARE(commands.first(), settings.first());
        QCOMPARE(commands.at(1), query);
    }

    void aFrameArrivingJustBeforeCloseIsStillShown() {
        PanelOnPty p;
        TForm1& f = *p.form;
        f.getFlash->click();
        p.pty.read(12);
        p.pty.write(QByteArray::fromHex("3A09C41194008001B42A"));
        // qSleep does not run the event loop, so the reply is still unprocessed when Close is
        // clicked. With qWait the panel could show it before the close, and the test would prove
        // nothing.
        QTest::qSleep(100);
        f.connButton->click();
        QCOMPARE(f.openFlag, 0);
        ADC_TRY_COMPARE(f.wdLabel->text(), QStringLiteral("25.00\u2103"), 5000);
    }

    void aPulledCableClosesThePanelWithOneMessage() {
        PanelOnPty p;
        TForm1& f = *p.form;
        QCOMPARE(f.openFlag, 1);
        p.pty.closeMaster();
        ADC_TRY_COMPARE(f.openFlag, 0, 5000);
        QTest::qWait(300); // time for any further reports to arrive; none should
        QCOMPARE(p.messages, QStringList{QStringLiteral(
                                 "Device communication abnormal, please check the connection!")});
        QCOMPARE(f.linkFlag, 0);
        QCOMPARE(f.connButton->text(), QStringLiteral("Open"));
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: abnormal communication"));

        // A new device on a new port opens as usual.
        PtyPair replacement;
        f.connList->setEditText(replacement.slavePath());
        f.connButton->click();
        QCOMPARE(f.openFlag, 1);
    }
};

QTEST_MAIN(PanelPtyTest)
#include "panel_pty_test.moc"
