// The simulator's end of the line: a pseudo-terminal whose slave side the
// clients open as if it were a serial port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace adc::sim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a new pseudo-terminal with its slave in raw mode. False + error on failure.
    bool open(std::string* error);

    // Closes both sides, so that a client sees the line hang up.
    void close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    // The simulator's own descriptor of the slave side, open while it runs.
    int slaveFd() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }

    // Writes bytes to the clients in one write. Bytes nobody reads are thrown
    // away once they pile up, as they would be on a serial line with the port closed.
    void send(std::span<const std::uint8_t> bytes);

private:
    void dropUnreadBacklog();

    int master_ = -1;
    // Held so that clients may close and reopen without the master seeing EIO,
    // and kept at a high number: a link leads to the terminal through it.
    int slave_ = -1;
    std::string slavePath_;
};

// A symlink to the terminal, made at start and removed at exit. It points at
// the terminal through this process's own descriptor (/proc/PID/fd/N), not at
// /dev/pts/N: once the process is gone, even killed, the link leads nowhere,
// whereas /dev/pts/N is soon given to some other program's terminal.
class PortLink {
public:
    PortLink() = default;
    ~PortLink() { remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Makes `path` lead to the terminal held open as `terminalFd`. A link left
    // by a simulator that is gone is replaced; anything else there (a file, a
    // link it cannot prove to be a simulator's, a running simulator's link)
    // is refused and left as it is.
    bool make(const std::string& path, int terminalFd, std::string* error);

    // Removes the link, if it is still the one this process made.
    void remove();

    // The link as an absolute path, for clients whose working folder differs.
    const std::string& absolutePath() const { return absolute_; }

private:
    std::string target_;
    std::string absolute_;
};

// The pid in a link target of the form /proc/PID/fd/N, as PortLink makes them.
std::optional<long> simulatorLinkPid(const std::string& target);

} // namespace adc::sim
