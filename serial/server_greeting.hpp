// What a serial-over-TCP server's first bytes on a new connection say.
// ser2net, when another client holds the device and it is not told to kick
// that client out (kickolduser: false), accepts the connection, writes
// "Port already in use" and a line end, and hangs up. Without a look at those
// bytes the hang-up reads as a lost device.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace adc::serial {

enum class Greeting {
    Undecided, // nothing yet, or a beginning of the refusal
    PortInUse, // the server refused this client: another one has the device
    Other,     // anything else: the device's bytes
};

Greeting classifyGreeting(QByteArrayView firstBytes);

// A server's own words at the start of a connection, such as ser2net's
// "Device open failure: Value or file not found" when it cannot open the
// device behind it: the first line, when the first bytes are a whole line of
// printable text starting with a letter (an ADC's reply begins with ':').
// Empty when they are anything else.
QString serverWords(QByteArrayView firstBytes);

// The first bytes a connection delivered, whoever reads them afterwards.
class GreetingRecord {
public:
    void clear() { first_.clear(); }
    void note(const QByteArray& bytes);
    Greeting verdict() const { return classifyGreeting(first_); }
    QString words() const { return serverWords(first_); }

private:
    QByteArray first_;
};

} // namespace adc::serial
