// Who else is using a device: a terminal that is some session's controlling
// terminal (a shell's, a login's), or a process that holds the device open
// without a lock file or TIOCEXCL (screen, a script, ModemManager probing).
// Plain POSIX, no Qt: the INDI driver asks too.
//
// What it costs does not grow with the machine. Whether a session has the
// terminal is asked of the kernel (session_probe), for any user's session. A
// holder is looked for through the descriptor tables of this process's
// family, nearest first, within a fixed budget (holder_look); the answer says
// when that look did not finish. /proc/PID/fd of another user's process is
// closed to us unless we are root, so such a program is found only by its
// lock or TIOCEXCL.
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
    // False when the look for a holder spent its budget before it had seen
    // every process it could: a program holding the device without any lock
    // may then have been missed. Lock files and TIOCEXCL still keep out every
    // program that takes them, and the one reader still reads no reply that
    // another program's bytes have touched.
    bool lookFinished = true;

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

// A descriptor on a device, kept from the look until the caller's own open.
class DeviceHold {
public:
    DeviceHold() = default;
    explicit DeviceHold(int fd) : fd_(fd) {}
    ~DeviceHold() { release(); }
    DeviceHold(DeviceHold&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DeviceHold& operator=(DeviceHold&& other) noexcept;
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    bool holds() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void release();

private:
    int fd_ = -1;
};

// Who uses the device at `path` besides this process. Only terminals are
// looked at: /dev/null and the like are open everywhere. A process that also
// holds the master side of a pseudo-terminal is that terminal's far end (the
// simulator, socat), not a second user of it.
//
// To ask the kernel, the device is opened for reading, with O_NOCTTY and
// without waiting for a carrier; nothing is written, flushed or set. Given
// `hold`, that descriptor stays open in it until the caller has made its own
// open: a last close in between would drop a serial port's DTR and tell a
// pseudo-terminal's far end (socat) that its line has ended.
PortUse findPortUse(const std::string& path, DeviceHold* hold = nullptr);

// The session whose controlling terminal `device` is, found by reading every
// /proc/PID/stat: the program in its foreground where it can be found. Slow
// on a busy machine; asked only once a terminal is known to be in use, or
// when the kernel could not be asked.
std::optional<PortUser> sessionOf(dev_t device, const std::string& procRoot = "/proc");

// A pseudo-terminal's slave side (Linux's majors 136 to 143).
bool isPtySlave(dev_t device);

// A small file under /proc (4 KiB at most), read without blocking; empty when
// it cannot be read.
std::string readProcFile(const std::string& path);

// "bash (pid 4242)", or "process 4242" when its name is unknown, or "another
// session" for a session no process of which could be seen.
std::string describePortUser(const PortUser& user);

} // namespace adc::serial
