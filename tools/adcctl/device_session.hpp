// One run against the ADC: open the port, send a setting or read the status
// (once or on a watch), and close the port again on every way out.
#pragma once

#include <QObject>
#include <QTimer>
#include <optional>
#include <string>
#include <string_view>

#include "device_port.hpp"
#include "exit_codes.hpp"
#include "reply_reader.hpp"
#include "request.hpp"
#include "setting_check.hpp"

namespace adcctl {

// The setting a request asks for; nothing for a restart or a reading.
std::optional<adc::Setting> settingOf(const Request& request);

class DeviceSession : public QObject {
    Q_OBJECT
public:
    explicit DeviceSession(const Request& request, QObject* parent = nullptr);
    ~DeviceSession() override;

    // Opens the port and gets going; finished() follows, perhaps before this returns.
    void start();
    // A signal that would end the process: a watch ends with success,
    // anything else as interrupted.
    void interrupt();
    // The reader of stdout went away: nothing more can be reported, so the
    // port is let go at once.
    void outputClosed();

signals:
    void finished(int exitCode);

private:
    void sendSetting();
    // Without confirmation: the bytes left, and a server did not turn us away.
    void sendBlind();
    // With it (device_session_confirm.cpp): the ADC shows the setting, or
    // answers again after a restart, or the run says why not.
    void startConfirmation();
    void sendAndConfirm();
    void takeStep(const adc::ConfirmStep& step);
    void confirmRead(const std::optional<adc::Status>& answer);
    bool confirming() const { return confirmation_.has_value() || restart_.has_value(); }
    std::string settingName() const;
    bool sendAndWait(std::string_view text);
    void sendQuery();
    void onReadyRead();
    void takeChunk(const QByteArray& chunk);
    bool writeQuery();
    void onLost();
    void onAnswerTimeout();
    void onQuiet();
    void feedWaitingInput();
    void startQuietTimer();
    void askAgain();
    void giveUpReading();
    bool writeCommand(std::string_view text);
    void printStatus(const adc::Reading& reading);
    void finish(const Failure& failure);

    Request request_;
    std::string path_;
    DevicePort port_;
    adc::ReplyReader reader_;
    std::string refusal_; // why the last bytes of this reading were no answer
    bool receivedAny_ = false;
    QTimer answerTimer_;
    adc::ReplyReader::Clock::time_point deadline_{};
    QTimer quietTimer_;
    QTimer askAgainTimer_;
    QTimer watchTimer_;
    QTimer stepTimer_; // the next read or send of a confirmation
    QTimer quietBeforeQuery_;
    bool quieting_ = false; // a query waits for the line to fall quiet
    std::optional<adc::ReplyReader::Clock::time_point> lastByte_;
    std::optional<adc::ReplyReader::Clock::time_point> lastWrite_;
    std::optional<adc::SettingConfirmation> confirmation_;
    std::optional<adc::RestartConfirmation> restart_;
    bool pending_ = false;
    bool done_ = false;
};

} // namespace adcctl
