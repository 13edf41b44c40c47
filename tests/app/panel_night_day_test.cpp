// The night-vision look leaves the window itself alone: every place, every
// text a screen reader hears; and Ctrl+N gives the day back pixel for pixel,
// with the window's own colour rules working as before.
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "night_shots.hpp"

using namespace night_test;

namespace {

// Every accessible object under the window: its role, name and value.
QStringList accessibleTexts(QAccessibleInterface* node) {
    QStringList texts{QStringLiteral("%1|%2|%3")
                          .arg(node->role())
                          .arg(node->text(QAccessible::Name), node->text(QAccessible::Value))};
    for (int i = 0; i < node->childCount(); ++i) {
        texts += accessibleTexts(node->child(i));
    }
    return texts;
}

} // namespace

class PanelNightDayTest : public QObject {
    Q_OBJECT
private slots:
    void nothingMovesAndEveryTextIsStillNamed() {
        Panel p;
        p.show();
        TForm1& f = *p.form;
        QList<QWidget*> widgets = f.findChildren<QWidget*>();
        QList<QRect> places;
        QList<QSize> sizeHints;
        for (const QWidget* widget : widgets) {
            places << widget->geometry();
            sizeHints << widget->sizeHint();
        }
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&f);
        QVERIFY(root != nullptr);
        const QStringList heard = accessibleTexts(root);
        for (const QString& text : {QStringLiteral("Current status: not connected"),
                                    QStringLiteral("0 degree"), QStringLiteral("Read")}) {
            QVERIFY2(heard.filter(text).size() > 0, qPrintable(text));
        }

        p.night->setOn(true);
        QCOMPARE(f.geometry().size(), QSize(337, 563));
        for (qsizetype i = 0; i < widgets.size(); ++i) {
            QVERIFY2(widgets[i]->geometry() == places[i], qPrintable(widgets[i]->objectName()));
        }
        QCOMPARE(accessibleTexts(root), heard);
        // Labels that size themselves to a new text do so as by day.
        f.connButton->click();
        p.link->deliver(frameFor(adc::Status{}));
        f.getFlashClick();
        adc::Status status;
        status.temperatureRaw = -1000;
        p.link->deliver(frameFor(status));
        const QRect night = f.wdLabel->geometry();
        p.night->setOn(false);
        f.getFlashClick();
        p.link->deliver(frameFor(status));
        QCOMPARE(f.wdLabel->geometry(), night);
    }

    void theKeyTogglesAndTheDayComesBackWhole() {
        QImage day;
        QList<std::pair<QString, QPalette>> dayPalettes;
        {
            Panel fresh;
            fresh.show();
            day = onScreen(*fresh.form);
            for (const QWidget* widget : fresh.form->findChildren<QWidget*>()) {
                dayPalettes.append({widget->objectName(), widget->palette()});
            }
        }
        Panel p;
        p.show();
        TForm1& f = *p.form;
        QCOMPARE(onScreen(f), day); // the look, by day, touches nothing

        QTest::keyClick(&f, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(p.night->isOn());
        VERIFY_RED_ONLY(onScreen(f), QStringLiteral("after Ctrl+N"));
        QCOMPARE(f.GroupBox1->palette().color(QPalette::Window).green(), 0);
        // The key works wherever the focus is, typing a port name too.
        for (QWidget* focus : QList<QWidget*>{f.connList->lineEdit(), f.scBar, f.connButton}) {
            focus->setFocus();
            const bool before = p.night->isOn();
            QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
            QVERIFY2(p.night->isOn() != before, qPrintable(focus->metaObject()->className()));
        }
        QVERIFY(!p.night->isOn());
        QCOMPARE(f.connList->currentText(), QStringLiteral("ttyUSB0")); // nothing typed

        QCOMPARE(onScreen(f), day);
        QCOMPARE(f.GroupBox1->palette().color(QPalette::Window), QColor(192, 220, 192));
        const QList<QWidget*> widgets = f.findChildren<QWidget*>();
        QCOMPARE(widgets.size(), dayPalettes.size());
        for (qsizetype i = 0; i < widgets.size(); ++i) {
            QVERIFY2(widgets[i]->palette() == dayPalettes[i].second &&
                         widgets[i]->palette().resolveMask() == dayPalettes[i].second.resolveMask(),
                     qPrintable(dayPalettes[i].first));
            QVERIFY2(widgets[i]->graphicsEffect() == nullptr, qPrintable(dayPalettes[i].first));
        }
        QVERIFY(f.graphicsEffect() == nullptr);

        // The window's own colour rules still answer a change of theme.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, Qt::white);
        QApplication::setPalette(dark);
        QCOMPARE(f.GroupBox1->palette().color(QPalette::WindowText), QColor(Qt::black));
        // At night the theme changes nothing.
        p.night->setOn(true);
        QApplication::setPalette(light);
        VERIFY_RED_ONLY(onScreen(f), QStringLiteral("the theme changed at night"));
        p.night->setOn(false);
        QCOMPARE(onScreen(f), day);
    }
};

QTEST_MAIN(PanelNightDayTest)
#include "panel_night_day_test.moc"
