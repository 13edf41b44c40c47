#include "log_limiter.hpp"

namespace alpaca {

namespace {

bool isNumberish(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
           c == u':' || c == u'.';
}

const QString kOtherKinds = QStringLiteral("\x01other");

} // namespace

QString LogLimiter::shapeOf(const QString& line) {
    QString shape;
    for (qsizetype i = 0; i < line.size();) {
        qsizetype end = i;
        bool digit = false;
        while (end < line.size() && isNumberish(line[end])) {
            digit = digit || line[end].isDigit();
            ++end;
        }
        if (end > i && digit) {
            shape += u'#';
            i = end;
        } else if (end > i) {
            shape += QStringView(line).sliced(i, end - i);
            i = end;
        } else {
            shape += line[i++];
        }
    }
    return shape;
}

void LogLimiter::summarise(Kind& k, qint64 nowMs, std::vector<LogEntry>& out) {
    if (k.held == 1) {
        out.push_back(k.last);
    } else if (k.held > 1) {
        out.push_back({k.last.level, QStringLiteral("%1 (and %2 more like it in the last %3 s)")
                                         .arg(k.last.text)
                                         .arg(k.held - 1)
                                         .arg((nowMs - k.windowStart + 999) / 1000)});
    }
    k.held = 0;
    k.written = 0;
    k.windowStart = nowMs;
}

std::vector<LogEntry> LogLimiter::event(qint64 nowMs, LogLevel level, const QString& line,
                                        const QString& kind) {
    std::vector<LogEntry> out;
    QString key = kind.isEmpty() ? shapeOf(line) : kind;
    if (!kinds_.contains(key) && kinds_.size() >= limits_.maxKinds) {
        key = kOtherKinds;
    }
    auto it = kinds_.find(key);
    if (it == kinds_.end()) {
        it = kinds_.insert(key, Kind{nowMs, 0, 0, {}});
    } else if (nowMs - it->windowStart >= limits_.windowMs) {
        summarise(*it, nowMs, out);
    }
    if (it->written < limits_.burst) {
        ++it->written;
        out.push_back({level, line});
    } else {
        ++it->held;
        it->last = {level, line};
    }
    return out;
}

std::vector<LogEntry> LogLimiter::tick(qint64 nowMs) {
    std::vector<LogEntry> out;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        if (nowMs - it->windowStart < limits_.windowMs) {
            ++it;
        } else if (it->held > 0) {
            summarise(*it, nowMs, out);
            ++it;
        } else {
            it = kinds_.erase(it); // quiet for a whole window: forgotten
        }
    }
    return out;
}

std::vector<LogEntry> LogLimiter::flush(qint64 nowMs) {
    std::vector<LogEntry> out;
    for (Kind& k : kinds_) {
        summarise(k, nowMs, out);
    }
    kinds_.clear();
    return out;
}

} // namespace alpaca
