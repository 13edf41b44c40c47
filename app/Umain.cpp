#include "Umain.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTextDocument>

#include "commands.hpp"
#include "display.hpp"
#include "elided_label.hpp"
#include "maker.hpp"
#include "port_link.hpp"
#include "setting_words.hpp"

namespace {

const QString kConnectFirst = QStringLiteral("Please connect the device first");
const QString kCommunicationAbnormal =
    QStringLiteral("Device communication abnormal, please check the connection!");
// A ser2net server that already serves another client (the panel elsewhere,
// the INDI driver, adcctl) turns this one away: the cable is fine.
const QString kInUseByAnotherClient =
    QStringLiteral("The port is in use by another client of the server; close it there and "
                   "open again");

QUrl makerUrl(const QString& path) {
    return QUrl(QStringLiteral("http://") + QString::fromUtf8(adc::kMakerHost) + path);
}

} // namespace

TForm1::TForm1(PanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    Ser = services_.link ? services_.link : new adc::serial::PortLink;
    Ser->setParent(this);
    Ser->setObjectName(QStringLiteral("Ser"));
    Ser->CommName = QStringLiteral("COM2");
    road = new adc::serial::AdcRoad(*Ser, {}, this);
    if (!services_.listPorts) {
        services_.listPorts = adc::discoverPorts;
    }
    if (!services_.openUrl) {
        services_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    buildControls();
    connectHandlers();
    FormCreate();
}

void TForm1::connectHandlers() {
    connect(connButton, &QPushButton::clicked, this, &TForm1::connButtonClick);
    connect(refreshButton, &QPushButton::clicked, this, &TForm1::refreshButtonClick);
    connect(modeButton, &QPushButton::clicked, this, &TForm1::modeButtonClick);
    connect(rebotButton, &QPushButton::clicked, this, &TForm1::rebotButtonClick);
    connect(autoflash, &QCheckBox::clicked, this, &TForm1::autoflashClick);
    connect(getFlash, &QPushButton::clicked, this, &TForm1::getFlashClick);
    connect(scBar, &QSlider::valueChanged, this, &TForm1::scBarChange);
    connect(scButton, &QPushButton::clicked, this, &TForm1::scButtonClick);
    connect(qjBar, &QSlider::valueChanged, this, &TForm1::qjBarChange);
    connect(qjButton, &QPushButton::clicked, this, &TForm1::qjButtonClick);
    connect(helpButton, &QPushButton::clicked, this, &TForm1::helpButtonClick);
    connect(homeButton, &QPushButton::clicked, this, &TForm1::homeButtonClick);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Ser, &adc::serial::SerialLink::deviceLost, this, &TForm1::SerDeviceLost);
    connect(Ser, &adc::serial::SerialLink::inUseByAnotherClient, this,
            &TForm1::SerInUseByAnotherClient);
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && GroupBox1 != nullptr) {
        applyColours(); // a theme switched from light to dark, or back
    }
}

QString TForm1::statusLine() const {
    return StatusBar1->currentMessage();
}

void TForm1::setStatusLine(const QString& text) {
    StatusBar1->showMessage(text);
}

void TForm1::setLabelText(QLabel* label, const QString& text) {
    if (auto* elided = qobject_cast<adc::ElidedLabel*>(label)) {
        elided->setFullText(text);
    } else {
        label->setText(text);
    }
    label->adjustSize(); // grows to the right with its text
}

void TForm1::ShowMessage(const QString& text) {
    if (services_.showMessage) {
        services_.showMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, this);
    box.exec();
}

// ---- port list ----

void TForm1::listComPorts(QComboBox& items) {
    QList<adc::PortEntry> ports = services_.listPorts();
    for (adc::PortEntry& port : ports) {
        // A description comes from the adapter's own strings: show it as it is.
        if (Qt::mightBeRichText(port.toolTip)) {
            port.toolTip =
                QStringLiteral("<qt>") + port.toolTip.toHtmlEscaped() + QStringLiteral("</qt>");
        }
    }
    adc::fillPortList(items, ports);
}

void TForm1::FormCreate() {
    listComPorts(*connList);
    if (connList->count() > 0) {
        connList->setCurrentIndex(0);
    } else {
        connList->setEditText(QString());
    }
    openFlag = 0;
    readFlag = 0;
}

void TForm1::putPortInBox(const QString& port) {
    if (port.isEmpty()) {
        return;
    }
    int index = connList->findText(port, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    const QString dev = QStringLiteral("/dev/");
    if (index < 0 && port.startsWith(dev)) {
        // The list names system ports without their directory.
        index =
            connList->findText(port.mid(dev.size()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    }
    if (index >= 0) {
        connList->setCurrentIndex(index);
    } else {
        connList->setEditText(port);
    }
}

void TForm1::refreshButtonClick() {
    connList->clear();
    listComPorts(*connList);
    if (connList->count() == 0) {
        connList->setEditText(QString());
    } else {
        connList->setCurrentIndex(0);
        connList->setEditText(connList->itemText(0));
    }
}

// ---- connection ----

void TForm1::connButtonClick() {
    if (openFlag == 0) {
        openPort();
    } else {
        closePort();
    }
}

void TForm1::openPort() {
    const QString portName = connList->currentText();
    Ser->CommName = portName;
    try {
        Ser->StartComm();
    } catch (const std::exception&) {
        // The serial layer's own wording is for developers; users get ours.
        ShowMessage(
            QStringLiteral("Abnormal connection, please select the corresponding serial port"));
        return;
    }
    connButton->setText(QStringLiteral("Close"));
    openFlag = 1;
    linkFlag = 1;
    setLabelText(adcState, QStringLiteral("connected to\uFF1A") + portName);
    setStatusLine(QStringLiteral("Current status: connected to") + portName);
    road->clear(); // a new line: what the last one did says nothing
}

void TForm1::closePort() {
    Ser->StopComm();
    openFlag = 0;
    connButton->setText(QStringLiteral("Open"));
    setLabelText(adcState, QStringLiteral("not connected"));
    setStatusLine(QStringLiteral("Current status: not connected"));
    Timer1->stop();
    linkFlag = 0;
    // A reply already on its way in is still read; nothing more is sent.
    road->lineClosed();
}

void TForm1::SerDeviceLost() {
    if (openFlag == 0) {
        return;
    }
    // A pulled cable must not leave the panel looking connected while every
    // command vanishes: close as a click would, and say so once.
    closePort();
    reportCommunicationFault();
}

void TForm1::SerInUseByAnotherClient() {
    if (openFlag == 0) {
        return;
    }
    closePort();
    ShowMessage(kInUseByAnotherClient);
    setStatusLine(QStringLiteral("Current status: in use by another client"));
}

// ---- sending ----

void TForm1::reportCommunicationFault() {
    ShowMessage(kCommunicationAbnormal);
    setStatusLine(QStringLiteral("Current status: abnormal communication"));
}

bool TForm1::send(const QString& comm) {
    bool queued = false;
    try {
        const QByteArray text = comm.toUtf8();
        const auto bytes = adc::frameCommand(std::string_view(text.constData(), text.size()));
        queued = Ser->WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size()));
    } catch (const std::exception&) {
        queued = false;
    }
    if (!queued) {
        reportCommunicationFault();
    }
    return queued;
}

bool TForm1::requireLink() {
    if (linkFlag == 0) {
        ShowMessage(kConnectFirst);
        return false;
    }
    return true;
}

// ---- status reading ----

void TForm1::getFlashClick() {
    if (!requireLink()) {
        return;
    }
    readFlag = 1;
    sendQuery();
}

void TForm1::Timer1Timer() {
    readFlag = 1;
    sendQuery();
}

void TForm1::sendQuery() {
    if (road->readQueued()) {
        return;
    }
    road->readStatus([this](const adc::serial::RoadResult& result) {
        if (result.outcome == adc::serial::RoadResult::Outcome::Read) {
            SerReceiveData(*result.reading);
        } else if (result.outcome == adc::serial::RoadResult::Outcome::NotSent) {
            reportCommunicationFault();
        }
    });
}

void TForm1::autoflashClick() {
    if (linkFlag != 0) {
        if (autoflash->isChecked()) {
            Timer1->start();
        } else {
            Timer1->stop();
        }
        return;
    }
    ShowMessage(kConnectFirst);
    autoflash->setChecked(false);
}

void TForm1::SerReceiveData(const adc::Reading& reading) {
    const QByteArray separator = QLocale().decimalPoint().toUtf8();
    const auto update = adc::displayFor(reading.status, readFlag == 1,
                                        std::string_view(separator.constData(), separator.size()));
    if (update) {
        setLabelText(wdLabel, QString::fromStdString(update->temperature));
        setLabelText(yjLabel, QString::fromStdString(update->altitude));
        scBar->setValue(update->compensationPosition);
        if (update->mode == adc::ModeChoice::Mode0) {
            Mode0->setChecked(true);
        } else if (update->mode == adc::ModeChoice::Mode1) {
            mode1->setChecked(true);
        }
        qjBar->setValue(update->tiltPosition);
    }
    readFlag = 0;
}

// ---- settings ----

void TForm1::sendSetting(const std::optional<adc::Setting>& setting) {
    // The road may refuse at once (the line cannot take the command): then
    // the fault is what the status line says.
    struct Call {
        bool under = true;
        bool notSent = false;
    };
    const auto call = std::make_shared<Call>();
    const auto done = [this, call, setting](const adc::serial::RoadResult& result) {
        if (result.outcome == adc::serial::RoadResult::Outcome::NotSent) {
            call->notSent = call->under;
            reportCommunicationFault();
            return;
        }
        const QString line =
            setting ? adc::settingOutcomeLine(*setting, result) : adc::restartOutcomeLine(result);
        if (!line.isEmpty()) {
            setStatusLine(line);
        }
    };
    if (setting) {
        road->applySetting(*setting, done);
    } else {
        road->restart(done);
    }
    call->under = false;
    if (!call->notSent) {
        setStatusLine(setting ? adc::sentLine(*setting)
                              : QStringLiteral("Current status: device restart"));
    }
}

void TForm1::modeButtonClick() {
    if (!requireLink()) {
        return;
    }
    sendSetting(adc::Setting{adc::Setting::Kind::Mode, Mode0->isChecked() ? 0 : 1});
}

void TForm1::rebotButtonClick() {
    if (!requireLink()) {
        return;
    }
    sendSetting(std::nullopt);
}

void TForm1::scButtonClick() {
    if (!requireLink()) {
        return;
    }
    sendSetting(adc::Setting{adc::Setting::Kind::Compensation, scBar->value()});
}

void TForm1::qjButtonClick() {
    if (!requireLink()) {
        return;
    }
    sendSetting(adc::Setting{adc::Setting::Kind::Tilt, qjBar->value()});
}

void TForm1::scBarChange() {
    scEdit->setText(QString::number(scBar->value()));
}

void TForm1::qjBarChange() {
    qjEdit->setText(QString::number(qjBar->value()));
}

// ---- about ----

void TForm1::helpButtonClick() {
    services_.openUrl(makerUrl(QStringLiteral("/adc/help")));
}

void TForm1::homeButtonClick() {
    services_.openUrl(makerUrl(QStringLiteral("/")));
}
