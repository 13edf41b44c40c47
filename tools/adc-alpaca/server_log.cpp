#include "server_log.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace alpaca {

namespace {

constexpr int kTickMs = 5000;

void write(const LogEntry& entry, bool journal) {
    QString text;
    if (journal) {
        text = QStringLiteral("<%1>").arg(static_cast<int>(entry.level));
    } else {
        text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "));
        if (entry.level == LogLevel::Error) {
            text += QStringLiteral("error: ");
        } else if (entry.level == LogLevel::Warning) {
            text += QStringLiteral("warning: ");
        }
    }
    const QByteArray bytes = (text + entry.text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

struct Log {
    Log() : journal(stderrIsJournal()) { clock.start(); }
    ~Log() { writeAll(limiter.flush(clock.elapsed())); }

    void writeAll(const std::vector<LogEntry>& entries) const {
        for (const LogEntry& e : entries) {
            write(e, journal);
        }
    }
    void watch() {
        // Summaries come when their minute ends, even if nothing follows.
        if (!timer && QCoreApplication::instance()) {
            timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout,
                             [this] { writeAll(limiter.tick(clock.elapsed())); });
            timer->start(kTickMs);
        }
    }

    const bool journal;
    QElapsedTimer clock;
    LogLimiter limiter;
    QPointer<QTimer> timer;
};

Log& theLog() {
    static Log log;
    return log;
}

} // namespace

void logEvent(LogLevel level, const QString& line, const QString& kind) {
    Log& log = theLog();
    log.watch();
    log.writeAll(log.limiter.event(log.clock.elapsed(), level, line, kind));
}

void logLine(const QString& line) {
    logEvent(LogLevel::Info, line);
}

} // namespace alpaca
