// The server's log: one line per event on stderr, with the local time, so a
// night's problems can be placed.
#pragma once

#include <QString>

namespace alpaca {

void logLine(const QString& line);

} // namespace alpaca
