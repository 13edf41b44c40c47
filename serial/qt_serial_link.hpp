// SerialLink over QSerialPort, delivering received bytes in silence-delimited chunks.
#pragma once

#include <QSerialPort>
#include <QTimer>

#include "serial_link.hpp"

namespace adc::serial {

class QtSerialLink : public SerialLink {
    Q_OBJECT
public:
    // A read is complete once the line has been quiet this long: a 10-byte
    // reply sent back to back at 9600 baud never has a gap this wide.
    static constexpr int kReadIntervalMs = 14;
    static constexpr qsizetype kMaxChunk = 2048;

    explicit QtSerialLink(QObject* parent = nullptr);
    ~QtSerialLink() override;

    void StartComm() override;
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override { return port_.isOpen(); }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void deliverPending();
    void closePort();

    QSerialPort port_;
    QTimer silence_;
    QByteArray pending_;
    bool closing_ = false;
};

} // namespace adc::serial
