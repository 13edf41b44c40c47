// Who else is using a device, as far as /proc lets this user see: a terminal
// that is some session's controlling terminal (a shell's, a login's), or a
// process that holds the device open without a lock file or TIOCEXCL (screen,
// a script, ModemManager probing). Plain POSIX, no Qt: the INDI driver asks too.
//
// What cannot be seen: /proc/PID/fd of another user's process is closed to
// us unless we are root, so a port held by another user's program is found
// only by its lock or TIOCEXCL. Controlling terminals are seen for every
// process, as /proc/PID/stat is world-readable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace adc::serial {

struct PortUser {
    long pid = 0;
    std::string name; // /proc/PID/comm, empty when it could not be read

    friend bool operator==(const PortUser&, const PortUser&) = default;
};

enum class PortUseKind {
    Free,
    SessionTerminal, // some session's controlling terminal: a terminal in use, not a port
    HeldElsewhere,   // another process holds the device open
};

struct PortUse {
    PortUseKind kind = PortUseKind::Free;
    PortUser user; // the foreground process, or the holder

    friend bool operator==(const PortUse&, const PortUse&) = default;
};

// What /proc/PID/stat says of a process's terminal.
struct ProcessTerminal {
    dev_t terminal = 0;        // the controlling terminal's device number; 0 for none
    long foregroundGroup = -1; // that terminal's foreground process group
    bool kernelThread = false; // PF_KTHREAD: a kernel thread holds no files
};

// Reads one /proc/PID/stat line; the command name in parentheses may hold
// spaces and parentheses of its own. Nothing for a line that is not one.
std::optional<ProcessTerminal> parseProcessTerminal(std::string_view stat);

// Who uses `device` (a character device's st_rdev) besides this process. Only
// terminals are looked at: /dev/null and the like are open everywhere.
// A process that also holds the master side of a pseudo-terminal is that
// terminal's far end (the simulator, socat), not a second user of it.
PortUse findPortUse(dev_t device, const std::string& procRoot = "/proc");

// A pseudo-terminal's slave side (Linux's majors 136 to 143).
bool isPtySlave(dev_t device);

// A small file under /proc (4 KiB at most), read without blocking; empty when
// it cannot be read.
std::string readProcFile(const std::string& path);

// "bash (pid 4242)", or "process 4242" when its name is unknown.
std::string describePortUser(const PortUser& user);

} // namespace adc::serial
