// The window's controls: places and sizes in pixels at 96 dpi, texts, ranges and tab order.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>

#include "Umain.hpp"
#include "caption_fonts.hpp"
#include "elided_label.hpp"
#include "maker.hpp"
#include "panel_style.hpp"
#include "slider_tip.hpp"
#include "status_line.hpp"

namespace {

// The least gap a growing label keeps before the control to its right.
constexpr int kGapBeforeNext = 3;

template <typename W, typename... Args>
W* place(QWidget* parent, const QString& name, int left, int top, int width, int height,
         Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const QString& name, int left, int top, int width, int height,
              const QString& text) {
    auto* l = place<QLabel>(parent, name, left, top, width, height, text);
    // Some labels show what a user typed or a port supplied: never read it as markup.
    l->setTextFormat(Qt::PlainText);
    l->adjustSize(); // labels size themselves to their text
    return l;
}

QSlider* slider(QWidget* parent, const QString& name, int left, int top, int width, int height,
                int minimum, int maximum) {
    auto* s = place<QSlider>(parent, name, left, top, width, height, Qt::Horizontal);
    s->setRange(minimum, maximum);
    s->setValue(0);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    s->setSingleStep(1);
    s->setPageStep(2);
    return s;
}

QLineEdit* valueEdit(QWidget* parent, const QString& name, int left, int top) {
    auto* e = place<QLineEdit>(parent, name, left, top, 56, 21, QStringLiteral("0"));
    e->setEnabled(false);
    e->setReadOnly(true);
    return e;
}

} // namespace

void TForm1::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Talvenor Automatic ADC V2.2"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(337, 563);
    // Where Tahoma is missing, or lacks a caption's character, the platform's
    // faces stand in.
    if (QFont::substitutes(QStringLiteral("Tahoma")).isEmpty()) {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), adc::captionFallbackFonts());
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    // Whole-pixel advances, as the designed widths were measured.
    font.setHintingPreference(QFont::PreferFullHinting);
    setFont(font);

    GroupBox1 =
        place<QGroupBox>(this, "GroupBox1", 5, 8, 331, 73, QStringLiteral("Connecting devices"));
    GroupBox1->setAutoFillBackground(true);
    Label1 = label(GroupBox1, "Label1", 32, 32, 64, 13, QStringLiteral("Select port\uFF1A"));
    connButton =
        place<QPushButton>(GroupBox1, "connButton", 188, 27, 55, 25, QStringLiteral("Open"));
    refreshButton =
        place<QPushButton>(GroupBox1, "refreshButton", 249, 27, 64, 25, QStringLiteral("Refresh"));
    connList = place<QComboBox>(GroupBox1, "connList", 98, 29, 71, 21);
    connList->setEditable(true);
    connList->setInsertPolicy(QComboBox::NoInsert);

    GroupBox2 = place<QGroupBox>(this, "GroupBox2", 6, 87, 329, 66,
                                 QStringLiteral("ADC Working mode switching"));
    Label2 = label(GroupBox2, "Label2", 38, 32, 38, 13, QStringLiteral("Mode\uFF1A"));
    Mode0 = place<QRadioButton>(GroupBox2, "Mode0", 82, 32, 65, 17, QStringLiteral("Mode0"));
    Mode0->setChecked(true);
    mode1 = place<QRadioButton>(GroupBox2, "mode1", 136, 32, 55, 17, QStringLiteral("Mode1"));
    modeButton =
        place<QPushButton>(GroupBox2, "modeButton", 197, 24, 57, 25, QStringLiteral("switch"));
    rebotButton =
        place<QPushButton>(GroupBox2, "rebotButton", 260, 24, 56, 25, QStringLiteral("Reboot"));

    GroupBox6 =
        place<QGroupBox>(this, "GroupBox6", 3, 153, 332, 82, QStringLiteral("Device status"));
    Label9 = label(GroupBox6, "Label9", 15, 26, 89, 13, QStringLiteral("Current Altitude\uFF1A"));
    yjLabel = label(GroupBox6, "yjLabel", 110, 26, 43, 13, QStringLiteral("0 degree"));
    Label11 = label(GroupBox6, "Label11", 182, 26, 94, 13, QStringLiteral("PCB temperature\uFF1A"));
    wdLabel = label(GroupBox6, "wdLabel", 282, 26, 18, 13, QStringLiteral("0\u2103"));
    auto* state = place<adc::ElidedLabel>(GroupBox6, "adcState", 15, 56, 93, 13);
    state->setTextFormat(Qt::PlainText);
    state->setFullText(QStringLiteral("ADC not connected"));
    state->adjustSize();
    adcState = state;
    autoflash =
        place<QCheckBox>(GroupBox6, "autoflash", 160, 54, 77, 17, QStringLiteral("AutoRefresh"));
    // The check box is transparent: a port name running under it would show
    // through its caption. The state grows no further than the gap before it.
    adcState->setMaximumWidth(autoflash->x() - kGapBeforeNext - adcState->x());
    getFlash = place<QPushButton>(GroupBox6, "getFlash", 243, 51, 75, 25, QStringLiteral("Read"));

    // The two trailing line feeds are part of the caption; a group box title shows one line.
    GroupBox3 = place<QGroupBox>(this, "GroupBox3", 5, 239, 331, 105,
                                 QStringLiteral("Compensation(1~255)\n\n"));
    Label7 = label(GroupBox3, "Label7", 11, 55, 6, 13, QStringLiteral("0"));
    Label8 = label(GroupBox3, "Label8", 303, 55, 18, 13, QStringLiteral("255"));
    scBar = slider(GroupBox3, "scBar", 3, 24, 328, 33, 0, 255);
    scButton = place<QPushButton>(GroupBox3, "scButton", 162, 63, 75, 25, QStringLiteral("Setup"));
    scEdit = valueEdit(GroupBox3, "scEdit", 91, 63);
    scEdit->setValidator(new QIntValidator(0, 255, scEdit));

    GroupBox4 = place<QGroupBox>(this, "GroupBox4", 2, 350, 333, 107,
                                 QStringLiteral("Tilt \uFF08-80~+80degree\uFF09"));
    Label5 = label(GroupBox4, "Label5", 3, 60, 16, 13, QStringLiteral("-80"));
    Label6 = label(GroupBox4, "Label6", 309, 60, 12, 13, QStringLiteral("80"));
    qjBar = slider(GroupBox4, "qjBar", 1, 24, 329, 30, -80, 80);
    qjButton = place<QPushButton>(GroupBox4, "qjButton", 164, 71, 75, 25, QStringLiteral("Setup"));
    qjEdit = valueEdit(GroupBox4, "qjEdit", 93, 72);
    // The tilt bar's "left" tip setting is the vertical bars' word; on a
    // horizontal bar it too stands above the thumb.
    adc::showPositionWhileDragging(*scBar);
    adc::showPositionWhileDragging(*qjBar);

    GroupBox5 =
        place<QGroupBox>(this, "GroupBox5", -2, 459, 331, 79, QStringLiteral("About device"));
    Label3 = label(GroupBox5, "Label3", 34, 57, 255, 13, QString::fromUtf8(adc::kMakerName));
    Label4 = label(GroupBox5, "Label4", 112, 38, 91, 13, QString::fromUtf8(adc::kMakerHost));
    helpButton = place<QPushButton>(GroupBox5, "helpButton", 82, 9, 75, 25, QStringLiteral("help"));
    homeButton = place<QPushButton>(GroupBox5, "homeButton", 163, 9, 75, 25,
                                    QStringLiteral("Visit website"));

    StatusBar1 = place<adc::StatusLine>(this, "StatusBar1", 0, 544, 337, 19);
    StatusBar1->showMessage(QStringLiteral("Current status: not connected"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);

    // Keyboard order follows the groups as the user reads them; focus starts on Open.
    QWidget* order[] = {connButton, refreshButton, connList,   Mode0,     mode1,
                        modeButton, rebotButton,   scBar,      scButton,  qjButton,
                        qjBar,      helpButton,    homeButton, autoflash, getFlash};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    connButton->setFocus();

    for (QWidget* child : findChildren<QWidget*>()) {
        child->setStyle(adc::panelStyle());
    }
    setStyle(adc::panelStyle());
    applyColours();
}

void TForm1::applyColours() {
    const QColor moneyGreen(192, 220, 192);
    QPalette green = palette();
    green.setColor(QPalette::Window, moneyGreen);
    // The green ground stays light under a dark theme; its text must stay dark there.
    if (green.color(QPalette::WindowText).lightness() > 128) {
        green.setColor(QPalette::WindowText, Qt::black);
    }
    GroupBox1->setPalette(green);

    QPalette highlight = palette();
    highlight.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    Label3->setPalette(highlight);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label4->setPalette(red);
}
