// One run against the ADC: open the port, send a setting or read the status
// (once or on a watch), and close the port again on every way out.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>
#include <string_view>

#include "device_port.hpp"
#include "exit_codes.hpp"
#include "frame.hpp"
#include "request.hpp"

namespace adcctl {

class DeviceSession : public QObject {
    Q_OBJECT
public:
    explicit DeviceSession(const Request& request, QObject* parent = nullptr);
    ~DeviceSession() override;

    // Opens the port and gets going; finished() follows, perhaps before this returns.
    void start();
    // SIGINT or SIGTERM: a watch ends with success, anything else as interrupted.
    void interrupt();

signals:
    void finished(int exitCode);

private:
    void sendSetting();
    void sendQuery();
    void onReadyRead();
    void onLost();
    void onAnswerTimeout();
    bool writeCommand(std::string_view text);
    void printStatus(const adc::FrameData& data);
    void finish(const Failure& failure);

    Request request_;
    std::string path_;
    DevicePort port_;
    adc::FrameCollector collector_;
    QTimer answerTimer_;
    QTimer watchTimer_;
    bool pending_ = false;
    bool done_ = false;
};

} // namespace adcctl
