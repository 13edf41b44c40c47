// What keeps the log small however often something happens: the first few
// events of a kind in a minute are written as they come, the rest counted
// and summed up in one line when the minute ends. A kind is named by the
// caller, or is the line's own shape (its numbers and addresses left out),
// so "client 7 at 10.0.0.5 connected" and "client 8 at 10.0.0.6 connected"
// are one kind. Time is given, not read, so that the rule can be tried.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

namespace alpaca {

// The levels of syslog and the journal.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

struct LogEntry {
    LogLevel level = LogLevel::Info;
    QString text;
    bool operator==(const LogEntry&) const = default;
};

class LogLimiter {
public:
    struct Limits {
        int burst = 3;           // lines of one kind written as they come, per window
        qint64 windowMs = 60000; // and then one summary per window
        int maxKinds = 64;       // kinds followed at once; the rest share one
    };
    LogLimiter() = default;
    explicit LogLimiter(Limits limits) : limits_(limits) {}

    // The lines to write for this event now (none, or it and a summary of
    // the kind's last window).
    std::vector<LogEntry> event(qint64 nowMs, LogLevel level, const QString& line,
                                const QString& kind = {});
    // The summaries of windows ended by now.
    std::vector<LogEntry> tick(qint64 nowMs);
    // Every summary still held, as when the program ends.
    std::vector<LogEntry> flush(qint64 nowMs);

    static QString shapeOf(const QString& line);

private:
    struct Kind {
        qint64 windowStart = 0;
        int written = 0;
        int held = 0;
        LogEntry last;
    };
    static void summarise(Kind& k, qint64 nowMs, std::vector<LogEntry>& out);

    Limits limits_;
    QHash<QString, Kind> kinds_;
};

} // namespace alpaca
