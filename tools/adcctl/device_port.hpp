// The ADC's end of one adcctl run: a serial port, or a connection to a
// serial-over-TCP server when the name is tcp://HOST:PORT.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTcpSocket>
#include <string>

#include "hang_up_watch.hpp"
#include "link_quiet.hpp"
#include "server_greeting.hpp"

namespace adcctl {

class DevicePort : public QObject {
    Q_OBJECT
public:
    explicit DevicePort(QObject* parent = nullptr);
    ~DevicePort() override;

    // What messages call the port: the device node, or the tcp:// name as given.
    static std::string displayName(const std::string& name);

    // Throws adc::serial::OpenError and stays closed on failure.
    void open(const QString& name);
    // The name as the command line gave its bytes: a path that is not UTF-8
    // (a link named in Latin-1) is followed by its bytes, which no QString holds.
    void open(const std::string& name);
    bool isOpen() const;
    // Restores the terminal settings and releases the lock, or hangs up.
    void close();

    bool write(const char* data, qint64 size);
    QByteArray readAll();
    // What has arrived, including what the kernel holds and Qt has not
    // been told of yet.
    QByteArray readWaiting();
    // Drops what has been received: what was read already and what the
    // serial driver or the socket's kernel buffer still holds.
    void discardInput();
    // Waits until the bytes written have left: out of the serial port, or
    // handed to the network. False with the reason on failure or a lost line.
    // Whether received bytes wait to be read, in Qt's buffer or the
    // kernel's, without waiting and without reading them.
    bool inputWaiting();
    bool waitUntilSent(int timeoutMs, std::string* error);
    std::string errorString() const;
    // What carries the bytes: the network, or what the kernel says of the port.
    adc::LinkFacts linkFacts() const;
    // Whether a lost connection was a serial-over-TCP server refusing this
    // client because another one has the device.
    bool refusedAsInUse() const;
    // Over a network, the server's own words at the start of the connection
    // ("Device open failure: ..."), as printable text; empty when it said none.
    std::string serverWords() const;
    // Over a network, waits at most timeoutMs for the server's first word: a
    // refusal comes, with a hang-up, right after the connection is accepted.
    // For commands the ADC does not answer, which would otherwise end before it.
    void awaitServerRefusal(int timeoutMs);

signals:
    void readyRead();
    // The line or the connection failed; reported once, while still open.
    void lost();

private:
    QIODevice* device();
    const QIODevice* device() const;
    void onSerialError(QSerialPort::SerialPortError error);
    void onSocketError(QAbstractSocket::SocketError error);
    void reportLost();

    QSerialPort serial_;
    adc::serial::HangUpWatch hangUp_;
    QTcpSocket socket_;
    bool network_ = false;
    bool open_ = false;
    bool lost_ = false;
    adc::serial::GreetingRecord greeting_;
};

} // namespace adcctl
