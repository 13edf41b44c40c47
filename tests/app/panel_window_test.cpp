// The window as the user first sees it, the port list, and the About links.
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include "Umain.hpp"
#include "app_identity.hpp"
#include "command_line.hpp"
#include "fake_link.hpp"
#include "maker.hpp"

namespace {

QList<adc::PortEntry> twoPorts() {
    return {{QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART \u2014 0403:6001")},
            {QStringLiteral("ttyS0"), QString()}};
}

struct Panel {
    explicit Panel(std::function<QList<adc::PortEntry>()> ports = {}) {
        PanelServices services;
        services.link = link;
        services.listPorts = ports ? std::move(ports) : [] { return QList<adc::PortEntry>{}; };
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [this](const QUrl& url) { urls << url; };
        form = std::make_unique<TForm1>(std::move(services));
    }
    FakeLink* link = new FakeLink;
    QStringList messages;
    QList<QUrl> urls;
    std::unique_ptr<TForm1> form;
};

} // namespace

class PanelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void frameAndStartingTexts() {
        Panel p;
        TForm1& f = *p.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Talvenor Automatic ADC V2.2"));
        QCOMPARE(f.size(), QSize(337, 563));
        QCOMPARE(f.minimumSize(), f.maximumSize()); // not resizable
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);

        const std::pair<QWidget*, QString> texts[] = {
            {f.GroupBox1, QStringLiteral("Connecting devices")},
            {f.Label1, QStringLiteral("Select port\uFF1A")},
            {f.connButton, QStringLiteral("Open")},
            {f.refreshButton, QStringLiteral("Refresh")},
            {f.GroupBox2, QStringLiteral("ADC Working mode switching")},
            {f.Label2, QStringLiteral("Mode\uFF1A")},
            {f.Mode0, QStringLiteral("Mode0")},
            {f.mode1, QStringLiteral("Mode1")},
            {f.modeButton, QStringLiteral("switch")},
            {f.rebotButton, QStringLiteral("Reboot")},
            {f.GroupBox6, QStringLiteral("Device status")},
            {f.Label9, QStringLiteral("Current Altitude\uFF1A")},
            {f.yjLabel, QStringLiteral("0 degree")},
            {f.Label11, QStringLiteral("PCB temperature\uFF1A")},
            {f.wdLabel, QStringLiteral("0\u2103")},
            {f.adcState, QStringLiteral("ADC not connected")},
            {f.autoflash, QStringLiteral("AutoRefresh")},
            {f.getFlash, QStringLiteral("Read")},
            {f.GroupBox3, QStringLiteral("Compensation(1~255)\n\n")},
            {f.scButton, QStringLiteral("Setup")},
            {f.GroupBox4, QStringLiteral("Tilt \uFF08-80~+80degree\uFF09")},
            {f.qjButton, QStringLiteral("Setup")},
            {f.GroupBox5, QStringLiteral("About device")},
            {f.helpButton, QStringLiteral("help")},
            {f.homeButton, QStringLiteral("Visit website")},
        };
        for (const auto& [widget, text] : texts) {
            QString shown;
            if (auto* l = qobject_cast<QLabel*>(widget)) {
                shown = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
                shown = b->text();
            } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
                shown = g->title();
            }
            QCOMPARE(shown, text);
        }
        QCOMPARE(f.Label4->text(), QString::fromUtf8(adc::kMakerHost));
        QCOMPARE(f.statusLine(), QStringLiteral("Current status: not connected"));
        QVERIFY(f.Mode0->isChecked());
        QVERIFY(!f.autoflash->isChecked());
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(f.Timer1->interval(), 5000);
    }

    void controlsSitWhereDesigned() {
        Panel p;
        TForm1& f = *p.form;
        const std::pair<QWidget*, QRect> places[] = {
            {f.GroupBox1, {5, 8, 331, 73}},    {f.connButton, {188, 27, 55, 25}},
            {f.connList, {98, 29, 71, 21}},    {f.GroupBox6, {3, 153, 332, 82}},
            {f.getFlash, {243, 51, 75, 25}},   {f.scBar, {3, 24, 328, 33}},
            {f.scEdit, {91, 63, 56, 21}},      {f.qjBar, {1, 24, 329, 30}},
            {f.qjButton, {164, 71, 75, 25}},   {f.GroupBox5, {-2, 459, 331, 79}},
            {f.StatusBar1, {0, 544, 337, 19}},
        };
        for (const auto& [widget, rect] : places) {
            QCOMPARE(widget->geometry(), rect);
        }
    }

    void slidersAndTheirEdits() {
        Panel p;
        TForm1& f = *p.form;
        QCOMPARE(f.scBar->minimum(), 0);
        QCOMPARE(f.scBar->maximum(), 255);
        QCOMPARE(f.qjBar->minimum(), -80);
        QCOMPARE(f.qjBar->maximum(), 80);
        QCOMPARE(f.scBar->pageStep(), 2);
        QVERIFY(!f.scEdit->isEnabled() && f.scEdit->isReadOnly());
        QVERIFY(!f.qjEdit->isEnabled() && f.qjEdit->isReadOnly());

        f.scBar->setValue(7);
        QCOMPARE(f.scEdit->text(), QStringLiteral("7"));
        f.qjBar->setValue(-5);
        QCOMPARE(f.qjEdit->text(), QStringLiteral("-5"));
        f.qjBar->setValue(500); // clamped by the slider
        QCOMPARE(f.qjEdit->text(), QStringLiteral("80"));
        // Moving a slider never talks to the device.
        QVERIFY(p.link->written.isEmpty());
    }

    void keyboardStartsOnOpenAndFollowsTheGroups() {
        Panel p;
        TForm1& f = *p.form;
        QCOMPARE(f.focusWidget(), f.connButton);
        QCOMPARE(f.connButton->nextInFocusChain(), f.refreshButton);
        QCOMPARE(f.refreshButton->nextInFocusChain(), f.connList);
    }

    void portListIsFilledAtStartAndOnRefresh() {
        QList<adc::PortEntry> ports = twoPorts();
        Panel p([&ports] { return ports; });
        TForm1& f = *p.form;
        QCOMPARE(f.connList->count(), 2);
        QCOMPARE(f.connList->itemText(0), QStringLiteral("ttyUSB0"));
        QCOMPARE(f.connList->itemText(1), QStringLiteral("ttyS0"));
        QCOMPARE(f.connList->currentText(), QStringLiteral("ttyUSB0"));
        QCOMPARE(f.connList->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("FT232R USB UART \u2014 0403:6001"));

        // A typed name is replaced by the first port when Refresh finds ports...
        f.connList->setEditText(QStringLiteral("/dev/pts/9"));
        f.refreshButtonClick();
        QCOMPARE(f.connList->currentText(), QStringLiteral("ttyUSB0"));
        // ...and cleared when it finds none.
        ports.clear();
        f.connList->setEditText(QStringLiteral("ttyACM0"));
        f.refreshButtonClick();
        QCOMPARE(f.connList->count(), 0);
        QCOMPARE(f.connList->currentText(), QString());
    }

    void noPortsLeavesTheListEmptyAndTypable() {
        Panel p;
        QCOMPARE(p.form->connList->count(), 0);
        QCOMPARE(p.form->connList->currentText(), QString());
        QVERIFY(p.form->connList->isEditable());
    }

    void refreshWhileOpenLeavesThePortAlone() {
        Panel p(twoPorts);
        TForm1& f = *p.form;
        f.connButtonClick();
        f.refreshButtonClick();
        QCOMPARE(f.openFlag, 1);
        QCOMPARE(f.linkFlag, 1);
        QCOMPARE(p.link->stopCalls, 0);
    }

    void aboutButtonsOpenTheMakersPagesInAnyState() {
        Panel p;
        TForm1& f = *p.form;
        const QString host = QString::fromUtf8(adc::kMakerHost);
        f.helpButton->click();
        f.connButtonClick();
        f.homeButton->click();
        QCOMPARE(p.urls,
                 (QList<QUrl>{QUrl(QStringLiteral("http://") + host + QStringLiteral("/adc/help")),
                              QUrl(QStringLiteral("http://") + host + QStringLiteral("/"))}));
    }

    void theIconComesInEverySizeTheDesktopAsksFor() {
        adc::applyPanelIdentity();
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        for (const int size : {16, 32, 48, 256}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
        // Read with its format named, it is the icon QIcon makes of the files, in the
        // sizes it has and those it scales to, enabled or not.
        const QIcon ours = adc::panelIcon();
        const QIcon qts = adc::panelIconAsQtReadsIt();
        QCOMPARE(ours.availableSizes(), qts.availableSizes());
        for (const int size : {16, 22, 32, 48, 64, 256, 300}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QImage a = ours.pixmap(QSize(size, size), 1.0, mode).toImage();
                const QImage b = qts.pixmap(QSize(size, size), 1.0, mode).toImage();
                QVERIFY2(!a.isNull() && a == b, qPrintable(QString::number(size)));
            }
        }
    }

    void aPortNamedOnTheCommandLineGoesInThePortBox() {
        const QList<adc::PortEntry> ports = {
            {QStringLiteral("ttyS0"), QString()},
            {QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART")},
            {QStringLiteral("/dev/pts/7"), QStringLiteral("Simulated ADC (adc-sim, pid 42)")}};
        struct Row {
            QStringList arguments;
            QString text;
            int index;
        };
        const Row rows[] = {
            {{}, QStringLiteral("ttyS0"), 0},                                  // none
            {{QString()}, QStringLiteral("ttyS0"), 0},                         // empty
            {{QStringLiteral("/dev/pts/7")}, QStringLiteral("/dev/pts/7"), 2}, // listed
            {{QStringLiteral("ttyUSB0")}, QStringLiteral("ttyUSB0"), 1},       // listed
            {{QStringLiteral("/dev/ttyUSB0")}, QStringLiteral("ttyUSB0"), 1},  // by its path
            {{QStringLiteral("/dev/pts/8")}, QStringLiteral("/dev/pts/8"), 0}, // not listed
            {{QStringLiteral("ttyusb0")}, QStringLiteral("ttyusb0"), 0},       // names are exact
            {{QStringLiteral("--"), QStringLiteral("-x")},
             QStringLiteral("-x"),
             0}, // a name, not an option
        };
        for (const Row& row : rows) {
            QCommandLineParser parser;
            adc::describePanelOptions(parser);
            QVERIFY(parser.parse(QStringList{QStringLiteral("adc-panel")} + row.arguments));
            Panel p([&ports] { return ports; });
            p.form->putPortInBox(parser.positionalArguments().value(0));
            const QString what = row.arguments.join(QLatin1Char(' '));
            QVERIFY2(p.form->connList->currentText() == row.text, qPrintable(what));
            QVERIFY2(p.form->connList->currentIndex() == row.index, qPrintable(what));
            QCOMPARE(p.form->connList->count(), 3); // the list itself is left alone
            // Open takes what the box shows.
            p.form->connButtonClick();
            QCOMPARE(p.link->openedNames, QStringList{row.text});
        }
    }

    void theCommandLineAnswersWithoutADisplay() {
        struct Row {
            QStringList arguments;
            int exitCode;
            QString output; // on stdout for 0, on stderr otherwise
        };
        const Row rows[] = {
            {{QStringLiteral("--version")}, 0, QStringLiteral("adc-panel ")},
            {{QStringLiteral("-v")}, 0, QStringLiteral("adc-panel ")},
            {{QStringLiteral("--help")}, 0, QStringLiteral("[PORT]")},
            {{QStringLiteral("-h")}, 0, QStringLiteral("--help-all")},
            {{QStringLiteral("--help-all")}, 0, QStringLiteral("--platform")},
            {{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}, 1, QStringLiteral("PORT")},
            {{QStringLiteral("--port=ttyUSB0")}, 1, QStringLiteral("port")},
        };
        for (const Row& row : rows) {
            QProcess panel;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            if (row.exitCode != 0) {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            } else {
                env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            }
            panel.setProcessEnvironment(env);
            panel.start(QStringLiteral(ADC_PANEL_PATH), row.arguments);
            QVERIFY(panel.waitForFinished(60000));
            const QString what = row.arguments.join(QLatin1Char(' '));
            QVERIFY2(panel.exitStatus() == QProcess::NormalExit, qPrintable(what));
            QVERIFY2(panel.exitCode() == row.exitCode, qPrintable(what));
            const QByteArray out =
                row.exitCode == 0 ? panel.readAllStandardOutput() : panel.readAllStandardError();
            QVERIFY2(QString::fromUtf8(out).contains(row.output), out.constData());
        }
    }

    void describesAdaptersFromWhatIsKnown() {
        QCOMPARE(adc::describePort(QStringLiteral("USB-Serial Controller"),
                                   QStringLiteral("Prolific"), true, 0x067b, 0x2303),
                 QStringLiteral("USB-Serial Controller \u2014 Prolific \u2014 067B:2303"));
        QCOMPARE(adc::describePort(QString(), QString(), false, 0, 0), QString());
        QCOMPARE(adc::describePort(QStringLiteral("FTDI"), QStringLiteral("FTDI"), false, 0, 0),
                 QStringLiteral("FTDI"));
    }
};

QTEST_MAIN(PanelWindowTest)
#include "panel_window_test.moc"
