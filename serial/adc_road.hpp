// The road to the ADC, which every Qt program walks: one exchange on the line
// at a time and the rest queued; a status read with its deadline and its
// asking again; a setting followed by status reads until the ADC shows it,
// as protocol/setting_check decides; a restart waited for until the ADC
// answers again. The program opens the link and hands it over; it says the
// outcome in its own words.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "setting_check.hpp"
#include "status_read.hpp"

namespace adc::serial {

struct RoadTiming {
    // From a status query to its reply.
    std::chrono::milliseconds patience{1000};
    // After a restart command, before the first query.
    std::chrono::milliseconds restartGap{kConfirmReadGap};
    // How long a restarting ADC may stay silent.
    std::chrono::milliseconds restartPatience{kConfirmWindow};
};

struct RoadResult {
    enum class Outcome {
        Read,      // a status read: the reading
        Confirmed, // the ADC shows the setting, or answers again after a restart
        NotTaken,  // it answers, but keeps another value
        NoAnswer,  // no reply within the bounds; why says so
        NotSent,   // the command could not be queued on the link
    };
    Outcome outcome = Outcome::NoAnswer;
    std::optional<Reading> reading; // the reading, or what the ADC last reported
    QString why;
    int sends = 0;
};

using RoadDone = std::function<void(const RoadResult&)>;

class AdcRoad : public QObject {
    Q_OBJECT
public:
    explicit AdcRoad(SerialLink& link, RoadTiming timing = {}, QObject* parent = nullptr);

    void readStatus(RoadDone done);
    void applySetting(const Setting& setting, RoadDone done);
    void restart(RoadDone done);

    // The port closed, was lost or opened anew: every exchange, under way or
    // queued, is dropped unanswered, and the line's past forgotten.
    void clear();
    // The port closed: the same, except that a status read under way still
    // takes what the line brought before the close, and answers with it.
    void lineClosed();
    bool busy() const { return current_.has_value(); }
    // A status read waits in the queue, not yet begun.
    bool readQueued() const;
    // The one reader, as the last status read left it.
    const ReplyReader& reader() const { return read_.reader(); }

signals:
    // Every reading the road gets, whatever exchange asked for it.
    void readingCame(const adc::Reading& reading);

private:
    enum class Kind { Read, Set, Restart };
    struct Exchange {
        Kind kind = Kind::Read;
        Setting setting;
        RoadDone done;
    };

    void enqueue(Exchange exchange);
    void runNext();
    void finish(const RoadResult& result);
    bool write(const std::string& text);
    void onAnswered(const Reading& reading);
    void onUnanswered(const QString& reason);
    void follow(const ConfirmStep& step);
    void onPause();

    SerialLink& link_;
    RoadTiming timing_;
    StatusRead read_;
    std::deque<Exchange> queue_;
    std::optional<Exchange> current_;
    std::optional<SettingConfirmation> confirm_;
    std::optional<SettingConfirmation::Clock::time_point> restartDeadline_;
    std::optional<Reading> lastReading_;
    QString lastUnanswered_;
    QTimer pause_;
    bool closed_ = false; // until clear(): nothing more is sent
};

} // namespace adc::serial
