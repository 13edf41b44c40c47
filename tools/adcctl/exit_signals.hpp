// The signals that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM and the like), held back and read as events instead, so
// that every way of stopping closes the port (its settings and lock) first.
#pragma once

#include <signal.h>

namespace adcctl {

// Every signal that another process (or the terminal, or a timer) can send
// and whose default would end us with the port locked and in raw mode.
sigset_t exitSignals();

// Holds the exit signals back for the whole process. Call before any thread
// starts, so that no thread is left that would die of them.
bool blockExitSignals();

} // namespace adcctl
