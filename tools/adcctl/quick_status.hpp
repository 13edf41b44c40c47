// One status read from a serial port without Qt, so that `adcctl status`
// costs little more than the line itself: the program loads no Qt library
// and waits for the quiet to the microsecond. It keeps the rules of the
// Qt session's reading (device_session.cpp) step for step: the quiet line
// before the query, the one reader, asking again within the deadline, and
// the same messages and exit codes for every way a reading fails.
#pragma once

#include <optional>

#include "request.hpp"

namespace adcctl {

// Whether quickStatus may take the request: one status read on a port that
// is no tcp:// name.
bool quickStatusFits(const Request& request);

// The exit code of the read, once its port was open. Nothing when the port
// could not plainly be opened: nothing was written, set or flushed, and the
// Qt session is left to open it and to tell the user why it cannot.
std::optional<int> quickStatus(const Request& request);

} // namespace adcctl
