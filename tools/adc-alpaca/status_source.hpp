// Readings out of the link: asks the ADC for its status and says what came
// back, a reading or nothing. The one place where this program turns the
// link's chunks into readings, so the rule for which bytes are a reply lives
// in protocol/ alone.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

#include "reply_reader.hpp"
#include "serial_link.hpp"

namespace alpaca {

class StatusSource : public QObject {
    Q_OBJECT
public:
    StatusSource(adc::serial::SerialLink& link, std::chrono::milliseconds patience,
                 QObject* parent = nullptr);

    // Sends a status query; answered or unanswered follows, once. A query
    // still open is forgotten.
    void ask();
    // Stops waiting; nothing follows.
    void cancel();
    bool asking() const { return asking_; }

signals:
    void answered(const adc::Status& status);
    // No reply within the patience; why, in words.
    void unanswered(const QString& reason);

private:
    void onChunk(const QByteArray& chunk);
    void onListenedEnough();
    void onDeadline();
    bool sendQuery();

    adc::serial::SerialLink& link_;
    adc::ReplyReader reader_;
    QTimer listen_; // after bytes that were no reply, before asking again
    QTimer deadline_;
    std::chrono::milliseconds patience_;
    QString refusal_;
    bool receivedAny_ = false;
    bool asking_ = false;
};

} // namespace alpaca
