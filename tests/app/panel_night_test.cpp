// The night-vision look, judged by the pixels that reach the screen: red light
// only, in every state and every window the panel opens, texts readable and
// states visible.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <cstddef>
#include <new>

#include "command_line.hpp"
#include "night_light.hpp"
#include "night_shots.hpp"
#include "slider_tip.hpp"

using namespace night_test;

namespace {

double luminance(QRgb p) {
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
}

// As WCAG reckons it.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a text's ground (its commonest pixel) and its
// strongest ink.
double textContrast(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrast(it.key(), ground));
    }
    return best;
}

// Pixels whose red changed by enough to see.
int visiblyChanged(const QImage& before, const QImage& after) {
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (std::abs(qRed(before.pixel(x, y)) - qRed(after.pixel(x, y))) >= 40) {
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace

class PanelNightTest : public QObject {
    Q_OBJECT
private slots:
    void theOptionChoosesTheLook() {
        struct Row {
            QStringList arguments;
            bool night;
            QString port;
        };
        const Row rows[] = {
            {{}, false, {}},
            {{QStringLiteral("--night")}, true, {}},
            {{QStringLiteral("--night"), QStringLiteral("ttyUSB0")},
             true,
             QStringLiteral("ttyUSB0")},
            {{QStringLiteral("ttyUSB0"), QStringLiteral("--night")},
             true,
             QStringLiteral("ttyUSB0")},
            {{QStringLiteral("--"), QStringLiteral("--night")}, false, QStringLiteral("--night")},
        };
        for (const Row& row : rows) {
            QCommandLineParser parser;
            adc::describePanelOptions(parser);
            QVERIFY(parser.parse(QStringList{QStringLiteral("adc-panel")} + row.arguments));
            const adc::PanelArguments read = adc::readPanelArguments(parser);
            const QString what = row.arguments.join(QLatin1Char(' '));
            QVERIFY2(read.night == row.night, qPrintable(what));
            QVERIFY2(read.port == row.port, qPrintable(what));
        }
    }

    void nightLightKeepsBrightnessAndAlphaInRedAlone() {
        const std::pair<QRgb, QRgb> rows[] = {
            {qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 255)},
            {qRgba(200, 0, 0, 255), qRgba(200, 0, 0, 255)},     // red stays as it is
            {qRgba(255, 255, 255, 255), qRgba(255, 0, 0, 255)}, // white: the brightest red
            {qRgba(30, 220, 192, 255), qRgba(220, 0, 0, 255)},  // green as bright, in red
            {qRgba(10, 20, 90, 255), qRgba(90, 0, 0, 255)},     // blue likewise
            {qRgba(40, 30, 30, 64), qRgba(40, 0, 0, 64)},       // premultiplied, alpha kept
            {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
        };
        for (const auto& [in, out] : rows) {
            QCOMPARE(QColor::fromRgba(adc::nightLight(in)), QColor::fromRgba(out));
        }
    }

    void everyRoleOfTheNightPaletteIsSetAndRed() {
        const QPalette night = adc::nightPalette();
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = static_cast<QPalette::ColorRole>(role);
                if (r == QPalette::NoRole) {
                    continue;
                }
                // Set, so that nothing of the desktop's palette shows through.
                QVERIFY2(night.isBrushSet(group, r), qPrintable(QString::number(role)));
                const QColor c = night.color(group, r);
                QVERIFY2(c.green() == 0 && c.blue() == 0, qPrintable(QString::number(role)));
            }
        }
    }

    void everyPixelIsRedInEveryState() {
        Panel p;
        p.show();
        TForm1& f = *p.form;
        p.night->setOn(true);
        VERIFY_RED_ONLY(onScreen(f), QStringLiteral("the window at start"));
        VERIFY_RED_ONLY(f.grab().toImage(), QStringLiteral("the window's own grab"));

        struct Step {
            const char* what;
            std::function<void()> act;
        };
        const Step steps[] = {
            {"connected", [&] { f.connButton->click(); }},
            {"a reading shown",
             [&] {
                 adc::Status status;
                 status.temperatureRaw = 2512;
                 status.altitudeRaw = -1234;
                 status.compensation = 200;
                 status.tiltByte = 90 - 35;
                 status.mode = 1;
                 f.getFlashClick();
                 p.link->deliver(frameFor(status));
             }},
            {"AutoRefresh checked", [&] { f.autoflash->click(); }},
            {"a button held down", [&] { f.getFlash->setDown(true); }},
            {"a button disabled", [&] { f.rebotButton->setEnabled(false); }},
            {"focus on a slider", [&] { f.scBar->setFocus(Qt::TabFocusReason); }},
            {"focus on a radio button", [&] { f.Mode0->setFocus(Qt::TabFocusReason); }},
            {"focus on the check box", [&] { f.autoflash->setFocus(Qt::TabFocusReason); }},
            {"focus in the port box", [&] { f.connList->setFocus(Qt::TabFocusReason); }},
            {"a long port name",
             [&] {
                 f.connButton->click();
                 f.connList->setEditText(QStringLiteral("tcp://mount-pi.local:3001"));
                 f.connButton->click();
             }},
        };
        for (const Step& step : steps) {
            step.act();
            VERIFY_RED_ONLY(onScreen(f), QString::fromUtf8(step.what));
        }
        QVERIFY(p.messages.isEmpty());
    }

    void theWindowsItOpensAreRedToo() {
        Panel p(true);
        p.show();
        TForm1& f = *p.form;
        p.night->setOn(true);

        // A slider's position tip.
        f.scBar->setSliderDown(true);
        f.scBar->setSliderPosition(100);
        f.scBar->setSliderDown(false);
        QWidget* tip = adc::shownToolTip();
        QVERIFY(tip != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(tip));
        VERIFY_RED_ONLY(onScreen(*tip), QStringLiteral("the slider's tip"));

        // The port list.
        f.connList->showPopup();
        QWidget* list = f.connList->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        VERIFY_RED_ONLY(onScreen(*list), QStringLiteral("the port list"));
        f.connList->hidePopup();

        // The message boxes of refusals (before Open), shot while each waits;
        // each box is new, and may take the place of the one before.
        for (QPushButton* refused : {f.getFlash, f.scButton, f.rebotButton}) {
            QImage box;
            QString boxText;
            QTimer::singleShot(0, this, [&] {
                static_cast<void>(
                    QTest::qWaitFor([] { return QApplication::activeModalWidget(); }));
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (shown == nullptr) {
                    return;
                }
                static_cast<void>(QTest::qWaitForWindowExposed(shown));
                boxText = shown->text();
                box = onScreen(*shown);
                shown->accept();
            });
            refused->click();
            QCOMPARE(boxText, QStringLiteral("Please connect the device first"));
            VERIFY_RED_ONLY(box, QStringLiteral("the message box of ") + refused->objectName());
        }
        // Boxes opened and closed one after another, each where the last one
        // was in memory, as the next box the window opens may well be.
        alignas(QMessageBox) std::byte place[sizeof(QMessageBox)];
        for (int i = 0; i < 3; ++i) {
            auto* box =
                new (place) QMessageBox(QMessageBox::NoIcon, kAppTitle,
                                        QStringLiteral("Box %1").arg(i), QMessageBox::Ok, &f);
            box->show();
            QVERIFY(QTest::qWaitForWindowExposed(box));
            const QImage shot = onScreen(*box);
            box->~QMessageBox();
            VERIFY_RED_ONLY(shot, QStringLiteral("box %1 in the same place").arg(i));
        }
    }

    void textsAreReadableAndStatesVisible() {
        Panel p;
        p.show();
        TForm1& f = *p.form;
        p.night->setOn(true);
        // The values as they are read while the ADC works.
        f.connButton->click();
        adc::Status status;
        status.temperatureRaw = 2512;
        status.altitudeRaw = 4567;
        status.compensation = 128;
        status.tiltByte = 90 + 12;
        f.getFlashClick();
        p.link->deliver(frameFor(status));
        QCOMPARE(f.wdLabel->text(), QStringLiteral("25.12\u2103"));
        const QImage shot = onScreen(f);
        const std::pair<QWidget*, double> texts[] = {
            {f.StatusBar1, 4.5},
            {f.yjLabel, 4.5},
            {f.wdLabel, 4.5},
            {f.adcState, 4.5},
            {f.Label9, 4.5},
            {f.connButton, 4.5},
            {f.Mode0, 4.5},
            {f.GroupBox1, 4.5},
            // The value boxes are disabled by design, and look it, but stay legible.
            {f.scEdit, 3.0},
            {f.qjEdit, 3.0},
        };
        for (const auto& [widget, least] : texts) {
            // The colours the text is drawn in, on its ground...
            const QPalette::ColorGroup group =
                widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
            const QPalette& palette = widget->palette();
            const double drawnIn = contrast(palette.color(group, widget->foregroundRole()).rgb(),
                                            palette.color(group, widget->backgroundRole()).rgb());
            // ...and what reaches the screen, where smoothing keeps the thin
            // strokes of small glyphs from full strength.
            const double shown = textContrast(partOf(shot, widget));
            QVERIFY2(drawnIn >= least && shown >= least * 0.75,
                     qPrintable(QStringLiteral("%1: drawn at %2:1, shown at %3:1")
                                    .arg(widget->objectName())
                                    .arg(drawnIn, 0, 'f', 2)
                                    .arg(shown, 0, 'f', 2)));
        }

        // Focus is drawn once the keyboard has moved it, as a user's Tab does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.connButton);
        QVERIFY(f.testAttribute(Qt::WA_KeyboardFocusChange));
        struct Change {
            QWidget* widget;
            const char* what;
            std::function<void()> act;
        };
        const Change changes[] = {
            {f.mode1, "checked", [&] { f.mode1->setChecked(true); }},
            {f.autoflash, "checked", [&] { f.autoflash->setChecked(true); }},
            {f.refreshButton, "focused", [&] { f.refreshButton->setFocus(Qt::TabFocusReason); }},
            {f.scBar, "focused", [&] { f.scBar->setFocus(Qt::TabFocusReason); }},
            {f.autoflash, "focused", [&] { f.autoflash->setFocus(Qt::TabFocusReason); }},
            {f.getFlash, "pressed", [&] { f.getFlash->setDown(true); }},
            {f.modeButton, "disabled", [&] { f.modeButton->setEnabled(false); }},
            {f.scBar, "moved", [&] { f.scBar->setValue(f.scBar->value() < 128 ? 255 : 0); }},
        };
        for (const Change& change : changes) {
            const QImage before = partOf(onScreen(f), change.widget);
            change.act();
            const QImage after = partOf(onScreen(f), change.widget);
            const int changed = visiblyChanged(before, after);

            QVERIFY2(changed >= 8, qPrintable(QStringLiteral("%1 %2: %3 pixels change")
                                                  .arg(change.widget->objectName())
                                                  .arg(QString::fromUtf8(change.what))
                                                  .arg(changed)));
        }
    }
};

QTEST_MAIN(PanelNightTest)
#include "panel_night_test.moc"
