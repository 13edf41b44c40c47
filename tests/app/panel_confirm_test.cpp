// A setting is reported done only when the ADC shows it: the panel against an
// ADC of the test's own that takes settings, ignores them, or never answers.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include "Umain.hpp"
#include "device_commands.hpp"
#include "fake_link.hpp"
#include "frame.hpp"
#include "try_compare.hpp"

namespace {

// Answers each query a moment after it, from what it holds.
class DeviceLink : public FakeLink {
public:
    bool takes = true;
    bool silent = false;
    adc::Status held = [] {
        adc::Status s;
        s.temperatureRaw = 2500;
        s.altitudeRaw = 4500;
        s.tiltByte = 90;
        return s;
    }();

    bool WriteCommData(const char* data, qsizetype length) override {
        if (!FakeLink::WriteCommData(data, length) || length < 7) {
            return false;
        }
        const auto command = adc::parseCommandText(std::string_view(data, 7));
        if (!command) {
            return true;
        }
        using Kind = adc::DeviceCommand::Kind;
        switch (command->kind) {
        case Kind::GetStatus:
            if (!silent) {
                QTimer::singleShot(1, this, [this] {
                    const auto frame = adc::encodeStatusFrame(held);
                    deliver(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                       static_cast<qsizetype>(frame.size())));
                });
            }
            break;
        case Kind::Reset:
            break;
        case Kind::Mode:
            held.mode = takes ? static_cast<std::uint8_t>(command->value) : held.mode;
            break;
        case Kind::Compensation:
            held.compensation =
                takes ? static_cast<std::int16_t>(command->value) : held.compensation;
            break;
        case Kind::Tilt:
            held.tiltByte = takes ? static_cast<std::uint8_t>(command->value + 90) : held.tiltByte;
            break;
        }
        return true;
    }
};

struct Panel {
    Panel() {
        PanelServices services;
        services.link = link;
        services.listPorts = [] { return QList<adc::PortEntry>{{QStringLiteral("ttyUSB0"), {}}}; };
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
        form->connButtonClick();
    }
    DeviceLink* link = new DeviceLink;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

QByteArray wire(const char* text) {
    return QByteArray(text) + "a\\r\\n";
}

} // namespace

class PanelConfirmTest : public QObject {
    Q_OBJECT
private slots:
    void theStatusLineEndsWithWhatTheADCShows_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("takes");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("line");
        const QString status = QStringLiteral("Current status: ");
        QTest::newRow("compensation taken")
            << "sc" << 255 << true << false
            << status + "set the compensation amount of color difference 255";
        QTest::newRow("compensation ignored")
            << "sc" << 255 << false << false << status + "the ADC kept compensation 000, not 255";
        QTest::newRow("tilt taken") << "qj" << -5 << true << false
                                    << status + "set horizontal tilt compensation angle -5degree";
        QTest::newRow("tilt ignored")
            << "qj" << -5 << false << false << status + "the ADC kept tilt 0degree, not -5degree";
        QTest::newRow("mode taken")
            << "mode" << 1 << true << false << status + "set working mode Mode1";
        QTest::newRow("mode ignored")
            << "mode" << 1 << false << false << status + "the ADC kept Mode0, not Mode1";
        QTest::newRow("no answer")
            << "sc" << 9 << true << true << status + "no answer; compensation 009 not confirmed";
        QTest::newRow("restart answered")
            << "reboot" << 0 << true << false << status + "device restart";
        QTest::newRow("restart unanswered")
            << "reboot" << 0 << true << true << status + "no answer from the ADC after the restart";
    }
    void theStatusLineEndsWithWhatTheADCShows() {
        QFETCH(QString, button);
        QFETCH(int, value);
        QFETCH(bool, takes);
        QFETCH(bool, silent);
        QFETCH(QString, line);
        Panel p;
        TForm1& f = *p.form;
        p.link->takes = takes;
        p.link->silent = silent;
        QByteArray command;
        if (button == "sc") {
            f.scBar->setValue(value);
            f.scButton->click();
        } else if (button == "qj") {
            f.qjBar->setValue(value);
            f.qjButton->click();
        } else if (button == "mode") {
            f.mode1->setChecked(true);
            f.modeButton->click();
        } else {
            f.rebotButton->click();
        }
        const QString sent = f.statusLine();
        QVERIFY(sent.startsWith(QStringLiteral("Current status: set ")) ||
                sent == QStringLiteral("Current status: device restart"));
        QCOMPARE(p.link->written.size(), 1); // what was sent, at once
        ADC_TRY_VERIFY(!f.road->busy(), 15000);
        QCOMPARE(f.statusLine(), line);
        QCOMPARE(f.readFlag, 0);
        QVERIFY(p.messages.isEmpty());
        if (takes && !silent) {
            // The setting once, then status queries until it shows.
            const QByteArray first = p.link->written.first();
            QVERIFY(!first.startsWith(":GetAl#"));
            for (qsizetype i = 1; i < p.link->written.size(); ++i) {
                QCOMPARE(p.link->written.at(i), wire(":GetAl#"));
            }
        }
    }

    // A Read asked while a setting is being confirmed is served after it,
    // and its answer is shown.
    void aReadMeanwhileIsServedInTurn() {
        Panel p;
        TForm1& f = *p.form;
        f.scBar->setValue(77);
        f.scButton->click();
        f.scBar->setValue(0);
        f.getFlash->click();
        QCOMPARE(f.readFlag, 1);
        QCOMPARE(p.link->written.size(), 1);
        ADC_TRY_COMPARE(f.readFlag, 0, 5000);
        QCOMPARE(f.scBar->value(), 77);
        QCOMPARE(
            f.statusLine(),
            QStringLiteral("Current status: set the compensation amount of color difference 077"));
    }
};

QTEST_MAIN(PanelConfirmTest)
#include "panel_confirm_test.moc"
