// The panel's main window: its controls, the link state, and one handler per control event.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "adc_road.hpp"
#include "ports.hpp"
#include "reply_reader.hpp"
#include "serial_link.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;

inline const QString kAppTitle = QStringLiteral("Talvenor Automatic ADC");

// What the window needs from the outside world; tests replace each piece.
struct PanelServices {
    adc::serial::SerialLink* link = nullptr;          // owned by the window; a real port when null
    std::function<QList<adc::PortEntry>()> listPorts; // adc::discoverPorts when empty
    std::function<void(const QUrl&)> openUrl;         // the desktop's URL handler when empty
    std::function<void(const QString&)> showMessage;  // a modal message box when empty
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(PanelServices services = {}, QWidget* parent = nullptr);

    // Link state: the port is open; the device link is up; a status read is pending.
    int openFlag = 0;
    int linkFlag = 0;
    int readFlag = 0;

    adc::serial::SerialLink* Ser = nullptr;
    // Every exchange with the ADC, one at a time: reads, settings, restarts.
    adc::serial::AdcRoad* road = nullptr;
    // The one reader, which holds rxBuf and rxLen.
    const adc::ReplyReader& rx() const { return road->reader(); }
    QTimer* Timer1 = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* connButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QComboBox* connList = nullptr;

    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QRadioButton* Mode0 = nullptr;
    QRadioButton* mode1 = nullptr;
    QPushButton* modeButton = nullptr;
    QPushButton* rebotButton = nullptr;

    QGroupBox* GroupBox6 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* yjLabel = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* wdLabel = nullptr;
    QLabel* adcState = nullptr;
    QCheckBox* autoflash = nullptr;
    QPushButton* getFlash = nullptr;

    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QSlider* scBar = nullptr;
    QPushButton* scButton = nullptr;
    QLineEdit* scEdit = nullptr;

    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QSlider* qjBar = nullptr;
    QPushButton* qjButton = nullptr;
    QLineEdit* qjEdit = nullptr;

    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* homeButton = nullptr;

    QStatusBar* StatusBar1 = nullptr;

    QString statusLine() const;

    // Puts a port named on the command line in the port box: selected when it is
    // listed, typed in otherwise. An empty name leaves the box as it is.
    void putPortInBox(const QString& port);

public slots:
    void FormCreate();
    void refreshButtonClick();
    void connButtonClick();
    void getFlashClick();
    void Timer1Timer();
    void autoflashClick();
    void modeButtonClick();
    void rebotButtonClick();
    void scButtonClick();
    void qjButtonClick();
    void scBarChange();
    void qjBarChange();
    void helpButtonClick();
    void homeButtonClick();
    // The answer to a status read: shown while a read is pending.
    void SerReceiveData(const adc::Reading& reading);
    void SerDeviceLost();
    void SerInUseByAnotherClient();

    // Frames and queues one command; false (after telling the user) when it could not be queued.
    bool send(const QString& comm);
    // A status read on the road; one already waiting answers this one too.
    void sendQuery();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void applyColours();
    void connectHandlers();
    void listComPorts(QComboBox& items);
    void openPort();
    void closePort();
    bool requireLink();
    void setStatusLine(const QString& text);
    void setLabelText(QLabel* label, const QString& text);
    void reportCommunicationFault();
    // A setting, or a restart (none): says what was sent at once, then, if
    // the ADC does not show it in the end, what it reports instead.
    void sendSetting(const std::optional<adc::Setting>& setting);
    void ShowMessage(const QString& text);

    PanelServices services_;
};
