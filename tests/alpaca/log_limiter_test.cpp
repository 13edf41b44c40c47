// The log's bound: a flood of one kind of event writes a few lines and a
// count, and nothing is lost from the count.
#include <gtest/gtest.h>

#include "log_limiter.hpp"

namespace {

using alpaca::LogEntry;
using alpaca::LogLevel;
using alpaca::LogLimiter;

TEST(LogLimiter, AFloodIsAFewLinesAndACountAMinute) {
    LogLimiter limiter;
    std::vector<LogEntry> written;
    const auto keep = [&](std::vector<LogEntry> lines) {
        written.insert(written.end(), lines.begin(), lines.end());
    };
    // 1,000 refusals a second for five minutes, ticked as the server does.
    int events = 0;
    for (qint64 ms = 0; ms < 300000; ++ms) {
        keep(limiter.event(ms, LogLevel::Warning,
                           QStringLiteral("turned away 10.0.%1.%2").arg(ms % 7).arg(ms % 250),
                           QStringLiteral("refused")));
        ++events;
        if (ms % 5000 == 0) {
            keep(limiter.tick(ms));
        }
    }
    keep(limiter.flush(300000));
    EXPECT_LE(written.size(), 5u * 4u);
    // Every event is in a line or in a count.
    int counted = 0;
    for (const LogEntry& e : written) {
        EXPECT_EQ(e.level, LogLevel::Warning);
        const qsizetype and_ = e.text.indexOf(QStringLiteral("(and "));
        counted += and_ < 0 ? 1 : e.text.mid(and_ + 5).section(u' ', 0, 0).toInt() + 1;
    }
    EXPECT_EQ(counted, events);
}

TEST(LogLimiter, KindsAreCountedApartAndByTheirShape) {
    LogLimiter limiter({2, 60000, 64});
    const struct {
        qint64 ms;
        const char* line;
        std::vector<QString> written;
    } steps[] = {
        {0, "client 1 at 127.0.0.1 connected", {"client 1 at 127.0.0.1 connected"}},
        {1, "client 2 at ::1 connected", {"client 2 at ::1 connected"}},
        {2, "client 3 at fe80::1 connected", {}},
        {3, "client 4 at 10.0.0.4 disconnected", {"client 4 at 10.0.0.4 disconnected"}},
        {4, "opened /dev/ttyUSB0", {"opened /dev/ttyUSB0"}},
        {5, "client 5 at 10.0.0.5 connected", {}},
        // A new minute: the held ones summed up, then this one as it comes.
        {60000,
         "client 6 at 10.0.0.6 connected",
         {"client 5 at 10.0.0.5 connected (and 1 more like it in the last 60 s)",
          "client 6 at 10.0.0.6 connected"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        std::vector<QString> texts;
        for (const LogEntry& e : limiter.event(s.ms, LogLevel::Info, s.line)) {
            texts.push_back(e.text);
        }
        EXPECT_EQ(texts, s.written);
    }
    EXPECT_TRUE(limiter.flush(60001).empty());
}

TEST(LogLimiter, AQuietKindIsSummedUpWhenItsMinuteEndsAndThenForgotten) {
    LogLimiter limiter({1, 60000, 64});
    limiter.event(0, LogLevel::Notice, "cut a", "cut");
    limiter.event(10, LogLevel::Notice, "cut b", "cut");
    limiter.event(20, LogLevel::Notice, "cut c", "cut");
    EXPECT_TRUE(limiter.tick(59999).empty());
    const auto summary = limiter.tick(60000);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0],
              (LogEntry{LogLevel::Notice, "cut c (and 1 more like it in the last 60 s)"}));
    EXPECT_TRUE(limiter.tick(120000).empty());
    EXPECT_EQ(limiter.event(120001, LogLevel::Notice, "cut d", "cut").size(), 1u);
}

// Lines that differ in words are kinds of their own only up to a bound;
// the rest are counted together.
TEST(LogLimiter, KindsBeyondTheBoundShareOneCount) {
    LogLimiter limiter({1, 60000, 4});
    int written = 0;
    for (int i = 0; i < 1000; ++i) {
        QString word = QString::number(i); // in letters that are no hex digits
        for (QChar& c : word) {
            c = QChar(c.unicode() - u'0' + u'g');
        }
        written += static_cast<int>(limiter.event(i, LogLevel::Info, "refused " + word).size());
    }
    EXPECT_EQ(written, 5);
    const auto summaries = limiter.flush(1000);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].text.contains("(and 994 more")) << summaries[0].text.toStdString();
}

} // namespace
