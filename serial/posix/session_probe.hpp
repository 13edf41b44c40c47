// Whether a terminal is some session's controlling terminal, asked of the
// kernel itself rather than found by reading every process in /proc: a child
// made leader of a session of its own asks to take the terminal as its
// controlling terminal, which the kernel refuses exactly when another session
// already has it. Where it was free the child gives it straight back
// (TIOCNOTTY), so the terminal ends as it was: no byte, no flush, no change of
// its settings, no hang-up. The cost is one short-lived child sharing our
// memory, as posix_spawn makes, whatever runs on the machine.
#pragma once

namespace adc::serial {

enum class SessionProbe {
    Free,        // no session has it as its controlling terminal
    Controlling, // some session (a shell's, a login's, any user's) has it
    Unknown,     // the kernel could not be asked (no child could be made)
};

// Asks about the terminal open on `fd` (opened with O_NOCTTY, for reading).
SessionProbe probeSession(int fd);

} // namespace adc::serial
