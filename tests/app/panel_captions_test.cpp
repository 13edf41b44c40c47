// Every caption and every text the panel can show fits its control, measured in
// the window's own font and style; group titles sit on their frame lines.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QtTest>
#include <algorithm>

#include "Umain.hpp"
#include "elided_label.hpp"
#include "fake_link.hpp"
#include "frame.hpp"
#include "panel_style.hpp"
#include "ports.hpp"
#include "setting_words.hpp"
#include "slider_tip.hpp"
#include "status_line.hpp"
#include "try_compare.hpp"

namespace {

// The names the port list offers: system ports by name, simulators by path.
const QStringList kPorts = {QStringLiteral("ttyS31"), QStringLiteral("ttyUSB15"),
                            QStringLiteral("ttyACM15"), QStringLiteral("/dev/pts/99")};

// Names the README itself suggests, and a local path: longer than any room.
const QStringList kLongNames = {
    QStringLiteral("tcp://mount-pi.local:3001"),
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
    QStringLiteral("tcp://[fe80::1%lo]:3001"), QStringLiteral("/home/astro/adc")};

struct Panel {
    Panel() {
        PanelServices services;
        services.link = link;
        services.listPorts = [this] { return ports; };
        services.showMessage = [this](const QString& text) { messages << text; };
        services.openUrl = [](const QUrl&) {};
        form = std::make_unique<TForm1>(std::move(services));
    }
    void openOn(const QString& port) {
        form->connList->setEditText(port);
        form->connButtonClick();
    }
    QList<adc::PortEntry> ports;
    FakeLink* link = new FakeLink;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

int advance(const QWidget* widget, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(widget->font()).horizontalAdvance(text)));
}

// The room a button's style leaves for its caption.
QRect captionRoom(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button) != nullptr) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(button) != nullptr) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (const auto* push = qobject_cast<const QPushButton*>(button); push->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    return button->style()->subElementRect(contents, &option, button);
}

QStyleOptionGroupBox groupOption(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return option;
}

QRect groupPart(const QGroupBox* group, QStyle::SubControl part) {
    const QStyleOptionGroupBox option = groupOption(group);
    return group->style()->subControlRect(QStyle::CC_GroupBox, &option, part, group);
}

// What a self-sizing label may grow into: up to the next control on its row,
// or the inside of its group's frame.
int roomRightOf(const QWidget* widget, int limit) {
    const QRect own = widget->geometry();
    for (const QWidget* sibling :
         widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect g = sibling->geometry();
        if (sibling != widget && g.left() > own.left() && g.top() <= own.bottom() &&
            g.bottom() >= own.top()) {
            limit = std::min(limit, g.left());
        }
    }
    return limit - own.left();
}

int roomRightOf(const QLabel* label) {
    const auto* group = qobject_cast<const QGroupBox*>(label->parentWidget());
    return roomRightOf(label, groupPart(group, QStyle::SC_GroupBoxFrame).right() + 1 -
                                  adc::PanelStyle::kFrameWidth);
}

QList<QAbstractButton*> captionedButtons(TForm1& f) {
    return {f.connButton, f.refreshButton, f.Mode0,    f.mode1,    f.modeButton, f.rebotButton,
            f.autoflash,  f.getFlash,      f.scButton, f.qjButton, f.helpButton, f.homeButton};
}

QList<QGroupBox*> groups(TForm1& f) {
    return {f.GroupBox1, f.GroupBox2, f.GroupBox6, f.GroupBox3, f.GroupBox4, f.GroupBox5};
}

QByteArray frameFor(adc::Status status) {
    const auto bytes = adc::encodeStatusFrame(status);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace

class PanelCaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void everyButtonCaptionFitsItsControl() {
        Panel p;
        for (QAbstractButton* button : captionedButtons(*p.form)) {
            // A control that overlaps this one on the right hides what runs under it.
            const int visible = roomRightOf(button, button->x() + button->width());
            const QRect room = captionRoom(button).intersected(QRect(0, 0, visible, 1 << 16));
            const int needed = advance(button, button->text());
            QVERIFY2(room.left() >= 0 && room.right() < button->width() && needed <= room.width(),
                     qPrintable(QStringLiteral("%1 \"%2\": %3 px of text, %4 px of room in %5 px")
                                    .arg(button->objectName(), button->text())
                                    .arg(needed)
                                    .arg(room.width())
                                    .arg(button->width())));
        }
    }

    void everyStatusLineFits() {
        Panel p;
        TForm1& f = *p.form;
        QStringList lines{f.statusLine()};
        for (const QString& port : kPorts) {
            p.openOn(port);
            lines << f.statusLine();
            f.connButtonClick();
            lines << f.statusLine();
        }
        p.openOn(kPorts.first());
        for (int value = 0; value <= 255; ++value) {
            f.scBar->setValue(value);
            f.scButton->click();
            lines << f.statusLine();
        }
        for (int degrees = -80; degrees <= 80; ++degrees) {
            f.qjBar->setValue(degrees);
            f.qjButton->click();
            lines << f.statusLine();
        }
        for (QRadioButton* mode : {f.Mode0, f.mode1}) {
            mode->setChecked(true);
            f.modeButton->click();
            lines << f.statusLine();
        }
        f.rebotButton->click();
        lines << f.statusLine();
        // What may replace them when the ADC does not show a setting, with
        // the widest values it could report.
        using adc::serial::RoadResult;
        for (const auto kind : {adc::Setting::Kind::Compensation, adc::Setting::Kind::Tilt,
                                adc::Setting::Kind::Mode}) {
            for (const int value : {-80, 0, 1, 80, 255}) {
                const adc::Setting setting{kind, value};
                RoadResult kept;
                kept.outcome = RoadResult::Outcome::NotTaken;
                kept.reading = adc::Reading{};
                kept.reading->status.compensation = -32768;
                kept.reading->status.mode = 255;
                kept.reading->status.tiltByte = 0;
                lines << adc::settingOutcomeLine(setting, kept)
                      << adc::settingOutcomeLine(setting, {});
            }
        }
        lines << adc::restartOutcomeLine({});
        // The settings' confirmations are still queued: a new line starts afresh.
        f.connButtonClick();
        f.connButtonClick();
        p.link->failWrites = true;
        f.getFlash->click();
        lines << f.statusLine();
        QVERIFY(lines.contains(
            QStringLiteral("Current status: set the compensation amount of color difference 255")));
        QVERIFY(lines.contains(QStringLiteral("Current status: abnormal communication")));

        const auto* bar = qobject_cast<adc::StatusLine*>(f.StatusBar1);
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->textRect().right(), bar->width() - 1);
        for (const QString& line : lines) {
            const int needed = advance(bar, line) + adc::StatusLine::kTextLeft;
            QVERIFY2(
                needed <= bar->width(),
                qPrintable(
                    QStringLiteral("\"%1\": %2 px in %3").arg(line).arg(needed).arg(bar->width())));
        }
    }

    void labelsGrowOnlyIntoTheirOwnRoom() {
        Panel p;
        TForm1& f = *p.form;
        QList<std::pair<QLabel*, QString>> shown;
        for (QLabel* label : f.findChildren<QLabel*>()) {
            shown.append({label, label->text()});
        }
        for (const QString& port : kPorts) {
            p.openOn(port);
            shown.append({f.adcState, f.adcState->text()});
            f.connButtonClick();
            shown.append({f.adcState, f.adcState->text()});
        }
        // Every width of reading a device can send, through the real receive path.
        p.openOn(kPorts.first());
        for (const int raw :
             {-32768, -10000, -1000, -1, 0, 999, 9999, 19999, 20000, 20001, 32767}) {
            adc::Status status;
            status.temperatureRaw = static_cast<std::int16_t>(raw);
            status.altitudeRaw = static_cast<std::int16_t>(raw);
            f.getFlashClick();
            p.link->deliver(frameFor(status));
            shown.append({f.wdLabel, f.wdLabel->text()});
            shown.append({f.yjLabel, f.yjLabel->text()});
        }
        for (const auto& [label, text] : shown) {
            const int needed = advance(label, text) + label->contentsMargins().left() +
                               label->contentsMargins().right() + 2 * label->margin();
            const int room = roomRightOf(label);
            QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 \"%2\": %3 px in %4")
                                                    .arg(label->objectName(), text)
                                                    .arg(needed)
                                                    .arg(room)));
        }
    }

    void titlesSitOnTheirFrameLinesAboveEveryControl() {
        Panel p;
        TForm1& f = *p.form;
        for (QGroupBox* group : groups(f)) {
            const QString name = group->objectName();
            const QRect frame = groupPart(group, QStyle::SC_GroupBoxFrame);
            const QRect title = groupPart(group, QStyle::SC_GroupBoxLabel);
            const QString line = adc::titleLine(group->title());
            // The frame's top line runs through the title's middle...
            QVERIFY2(std::abs(frame.top() + 1 - title.center().y()) <= 1, qPrintable(name));
            // ...the whole title sits on it, inside the frame and inside the window...
            QVERIFY2(title.width() >= advance(group, line) + 2 * adc::PanelStyle::kTitleGap,
                     qPrintable(name));
            QVERIFY2(title.right() < frame.right() - adc::PanelStyle::kFrameWidth,
                     qPrintable(name));
            QVERIFY2(group->x() + title.left() >= 0, qPrintable(name));
            // ...and every control of the group stands below the line, inside the box.
            for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                const QRect g = child->geometry();
                QVERIFY2(g.top() >= frame.top() + adc::PanelStyle::kFrameWidth && g.left() >= 0 &&
                             g.right() < group->width() && g.bottom() < group->height(),
                         qPrintable(name + QLatin1Char(' ') + child->objectName()));
            }
        }
    }

    void theGroupBoxDrawsItsTitleOnTheLine() {
        // Pixels, not metrics: the line is broken where the title is, and drawn past it.
        Panel p;
        TForm1& f = *p.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (QGroupBox* group : {f.GroupBox2, f.GroupBox5}) {
            const QImage image = group->grab().toImage();
            const QRect frame = groupPart(group, QStyle::SC_GroupBoxFrame);
            const QRect title = groupPart(group, QStyle::SC_GroupBoxLabel);
            const QColor ground = group->palette().color(QPalette::Window);
            const int y = frame.top();
            const int pastTitle = title.right() + 10;
            QVERIFY2(image.pixelColor(pastTitle, y) != ground, qPrintable(group->objectName()));
            for (int x = title.left(); x <= title.left() + adc::PanelStyle::kTitleGap - 1; ++x) {
                QCOMPARE(image.pixelColor(x, y), ground);
            }
        }
    }

    void theLongestStatusLineIsDrawnToItsLastDigit() {
        Panel p;
        TForm1& f = *p.form;
        p.openOn(kPorts.first());
        f.scBar->setValue(255);
        f.scButton->click();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QImage image = f.StatusBar1->grab().toImage();
        const int ground = f.StatusBar1->palette().color(QPalette::Window).lightness();
        int lastInk = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (std::abs(image.pixelColor(x, y).lightness() - ground) > 80) {
                    lastInk = x;
                }
            }
        }
        // The last glyph's ink ends within a pixel or two of the text's advance.
        const int end = adc::StatusLine::kTextLeft + advance(f.StatusBar1, f.statusLine());
        QVERIFY2(lastInk >= end - 3,
                 qPrintable(QStringLiteral("ink to %1, text to %2").arg(lastInk).arg(end)));
    }

    void longPortNamesStayWholeButAreDrawnWithinTheirRoom() {
        Panel p;
        TForm1& f = *p.form;
        auto* state = qobject_cast<adc::ElidedLabel*>(f.adcState);
        auto* bar = qobject_cast<adc::StatusLine*>(f.StatusBar1);
        QVERIFY(state != nullptr && bar != nullptr);
        for (const QString& name : kPorts + kLongNames) {
            p.openOn(name);
            const QString label = QStringLiteral("connected to\uFF1A") + name;
            const QString line = QStringLiteral("Current status: connected to") + name;
            // The whole text is kept: for the program, a screen reader and a hover.
            QCOMPARE(f.adcState->text(), label);
            QCOMPARE(f.adcState->toolTip(), label);
            QCOMPARE(f.adcState->accessibleName(), label);
            QCOMPARE(f.statusLine(), line);
            QCOMPARE(bar->toolTip(), line);
            QCOMPARE(bar->accessibleName(), line);
            // adcState ends before the transparent check box, the line at the
            // window's edge, and what each draws fits inside.
            QVERIFY2(f.adcState->geometry().right() < f.autoflash->x(),
                     qPrintable(QStringLiteral("%1 reaches %2, the check box starts at %3")
                                    .arg(name)
                                    .arg(f.adcState->geometry().right())
                                    .arg(f.autoflash->x())));
            QVERIFY2(advance(f.adcState, state->shownText()) <= f.adcState->contentsRect().width(),
                     qPrintable(state->shownText()));
            QVERIFY(bar->geometry().right() < f.width());
            QVERIFY2(advance(bar, bar->shownText()) <= bar->textRect().width(),
                     qPrintable(bar->shownText()));
            // Both ends stay readable: the elision is in the middle, and only
            // where the whole text does not fit.
            for (const auto& [shown, whole] :
                 {std::pair{state->shownText(), label}, std::pair{bar->shownText(), line}}) {
                const bool fits = shown == whole;
                QVERIFY2(fits ||
                             (shown.contains(QChar(0x2026)) && shown.startsWith(whole.left(6)) &&
                              shown.endsWith(whole.right(3))),
                         qPrintable(shown));
            }
            f.connButtonClick();
        }
        // Short names are never elided.
        p.openOn(kPorts.first());
        QCOMPARE(state->shownText(), f.adcState->text());
        QCOMPARE(bar->shownText(), f.statusLine());
    }

    void thePortListShowsItsLongestEntryWhole() {
        Panel p;
        TForm1& f = *p.form;
        p.ports = {{QStringLiteral("ttyS0"), {}},
                   {QStringLiteral("/home/astro/adc"), {}},
                   {kLongNames[1], {}}};
        f.refreshButtonClick();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.connList->showPopup();
        QAbstractItemView* view = f.connList->view();
        ADC_TRY_VERIFY(view->isVisible(), 5000);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        for (int row = 0; row < f.connList->count(); ++row) {
            const QModelIndex index = f.connList->model()->index(row, 0);
            const int needed = view->itemDelegate()->sizeHint(option, index).width();
            QVERIFY2(view->visualRect(index).width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 px shown of %3")
                                    .arg(f.connList->itemText(row))
                                    .arg(view->visualRect(index).width())
                                    .arg(needed)));
            QVERIFY(view->visualRect(index).width() >= advance(view, f.connList->itemText(row)));
        }
        f.connList->hidePopup();
    }

    void theSlidersTipsStandAboveTheirThumbs() {
        Panel p;
        TForm1& f = *p.form;
        f.move(200, 300);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (QSlider* slider : {f.scBar, f.qjBar}) {
            for (const int position :
                 {slider->minimum(), 0, slider->maximum() / 2, slider->maximum()}) {
                slider->setSliderDown(true);
                slider->setSliderPosition(position == slider->sliderPosition() ? position + 1
                                                                               : position);
                slider->setSliderPosition(position);
                slider->setSliderDown(false);
                QWidget* tip = adc::shownToolTip();
                QVERIFY2(tip != nullptr, qPrintable(slider->objectName()));
                QStyleOptionSlider option;
                option.initFrom(slider);
                option.orientation = slider->orientation();
                option.minimum = slider->minimum();
                option.maximum = slider->maximum();
                option.sliderPosition = position;
                option.sliderValue = position;
                const QRect thumb = slider->style()->subControlRect(
                    QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
                const QRect onScreen(slider->mapToGlobal(thumb.topLeft()), thumb.size());
                const QString where = QStringLiteral("%1 at %2: tip %3,%4 %5x%6, thumb %7,%8 w %9")
                                          .arg(slider->objectName())
                                          .arg(position)
                                          .arg(tip->x())
                                          .arg(tip->y())
                                          .arg(tip->width())
                                          .arg(tip->height())
                                          .arg(onScreen.x())
                                          .arg(onScreen.y())
                                          .arg(onScreen.width());
                // Above the thumb, not on it nor on the ticks below it, and
                // centred on it.
                const QRect drawn = tip->frameGeometry();
                QVERIFY2(drawn.bottom() < onScreen.top(), qPrintable(where));
                QVERIFY2(drawn.bottom() >= onScreen.top() - 6, qPrintable(where));
                QVERIFY2(std::abs(drawn.center().x() - onScreen.center().x()) <= 1,
                         qPrintable(where));
            }
        }
    }

    void theGreenGroupStaysReadableUnderADarkPalette() {
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Button, QColor(53, 53, 53));
        dark.setColor(QPalette::ButtonText, Qt::white);
        const auto readable = [](const QWidget* widget) {
            const QPalette pal = widget->palette();
            return std::abs(pal.color(QPalette::Window).lightness() -
                            pal.color(QPalette::WindowText).lightness()) >= 100;
        };
        {
            Panel p; // started light, the theme turns dark while it runs
            QVERIFY(readable(p.form->GroupBox1));
            QApplication::setPalette(dark);
            QVERIFY(readable(p.form->GroupBox1));
            QVERIFY(readable(p.form->GroupBox2));
            QCOMPARE(p.form->GroupBox1->palette().color(QPalette::Window), QColor(192, 220, 192));
        }
        {
            Panel p; // started dark
            QVERIFY(readable(p.form->GroupBox1));
            QVERIFY(readable(p.form->Label1));
        }
        QApplication::setPalette(light);
    }

    void textFromUsersAndPortsIsShownAsItIs() {
        Panel p;
        TForm1& f = *p.form;
        for (const QLabel* label : f.findChildren<QLabel*>()) {
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
        const QString typed = QStringLiteral("<b>x</b>&amp;");
        p.openOn(typed);
        QCOMPARE(f.adcState->text(), QStringLiteral("connected to\uFF1A") + typed);
        // Drawn as typed: as wide as the literal text, tags and all.
        QCOMPARE(f.adcState->sizeHint().width(), advance(f.adcState, f.adcState->text()));

        p.ports = {{QStringLiteral("ttyUSB0"), QStringLiteral("<img src=x> FT232R")},
                   {QStringLiteral("ttyUSB1"), QStringLiteral("FT232R USB UART")}};
        f.refreshButtonClick();
        QTextDocument shown;
        shown.setHtml(f.connList->itemData(0, Qt::ToolTipRole).toString());
        QCOMPARE(shown.toPlainText(), QStringLiteral("<img src=x> FT232R"));
        QCOMPARE(f.connList->itemData(1, Qt::ToolTipRole).toString(),
                 QStringLiteral("FT232R USB UART"));
    }
};

QTEST_MAIN(PanelCaptionsTest)
#include "panel_captions_test.moc"
