// One status read on the road to the ADC: waits for a quiet line, sends the
// query, feeds the reader each read with what the line did, and says what
// came of it within its patience, asking again after a burst that was no
// reply. What bytes prove is the reader's (protocol/reply_reader); this
// decides when to ask and what the reader is told.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "reply_reader.hpp"
#include "serial_link.hpp"

namespace adc::serial {

class StatusRead : public QObject {
    Q_OBJECT
public:
    using Clock = ReplyReader::Clock;

    explicit StatusRead(SerialLink& link, QObject* parent = nullptr);

    // Asks for one reading; answered or unanswered follows, once. A read
    // still open is forgotten.
    void ask(std::chrono::milliseconds patience);
    // Stops waiting; nothing follows.
    void cancel();
    bool asking() const { return phase_ != Phase::Idle; }
    // A command of ours left for the line at `at`: the next query waits
    // until it, and whatever answers it, is over.
    void wrote(Clock::time_point at) { lastWrite_ = at; }
    // A new port, or none: what the line did before says nothing.
    void forgetLine();
    // The port closed: nothing more is asked or sent, but a read under way
    // still takes what the line brought before the close.
    void drain();
    // The reader of the read under way, or of the last one.
    const ReplyReader& reader() const { return reader_; }

signals:
    void answered(const adc::Reading& reading);
    // No reply within the patience; why, in words.
    void unanswered(const QString& reason);
    // The query could not be queued on the link; the read is over.
    void notSent();

private:
    enum class Phase { Idle, Quieting, Listening };

    void onChunk(const QByteArray& chunk);
    void queryWhenQuiet();
    void onListenedEnough();
    void onDeadline();

    SerialLink& link_;
    ReplyReader reader_;
    Phase phase_ = Phase::Idle;
    QTimer quiet_;  // until the line has been quiet long enough for a query
    QTimer listen_; // after bytes that were no reply, before asking again
    QTimer deadline_;
    std::chrono::milliseconds patience_{0};
    std::optional<Clock::time_point> lastByte_;
    std::optional<Clock::time_point> lastWrite_;
    QString refusal_;
    bool receivedAny_ = false;
    bool queried_ = false;
    bool draining_ = false;
};

} // namespace adc::serial
