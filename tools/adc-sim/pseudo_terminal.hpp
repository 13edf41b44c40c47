// The simulator's end of the line: a pseudo-terminal whose slave side the
// clients open as if it were a serial port.
#pragma once

#include <cstdint>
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
    const std::string& slavePath() const { return slavePath_; }

    // Writes bytes to the clients in one write. Bytes nobody reads are thrown
    // away once they pile up, as they would be on a serial line with the port closed.
    void send(std::span<const std::uint8_t> bytes);

private:
    void dropUnreadBacklog();

    int master_ = -1;
    int slave_ = -1; // held so that clients may close and reopen without the master seeing EIO
    std::string slavePath_;
};

// A symlink to the terminal, made at start and removed at exit.
class PortLink {
public:
    PortLink() = default;
    ~PortLink() { remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Makes `path` point at `target`. A dangling symlink left by a simulator
    // that died is replaced; anything else already there is refused.
    bool make(const std::string& path, const std::string& target, std::string* error);

    // Removes the link, if it is still the one this process made.
    void remove();

    // The link as an absolute path, for clients whose working folder differs.
    const std::string& absolutePath() const { return absolute_; }

private:
    std::string path_;
    std::string target_;
    std::string absolute_;
};

} // namespace adc::sim
