// The server's log on stderr, bounded: repeated events are summed up with
// their counts (log_limiter), so that a flood of clients writes a few lines a
// minute, not one each, on what is often a mount computer's SD card. Under
// systemd, whose journal then holds stderr, each line carries its level as
// sd-daemon's "<N>" prefix and no time of its own (the journal has it);
// elsewhere each line starts with the local time, and warnings and errors
// say so.
#pragma once

#include <QString>

#include "log_limiter.hpp"

namespace alpaca {

void logLine(const QString& line); // at level Info, its kind its shape
// kind: what events are counted together; empty for the line's shape.
void logEvent(LogLevel level, const QString& line, const QString& kind = {});

// Whether stderr is the journal's stream (JOURNAL_STREAM names it).
bool stderrIsJournal();

} // namespace alpaca
