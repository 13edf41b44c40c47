// A terminal opened for the ADC without Qt, for a program that must start
// in a few milliseconds (adcctl's status): the same checks, the same lock
// file and the same line settings as openAdcPort, so that it and every
// QSerialPort program keep each other out of the port both ways.
//
// It only ever opens a port that is plainly free. Whatever else it meets (a
// name that does not resolve, a device in use, a lock file already there, a
// refused open) is left to openAdcPort, which tells the user what it is: the
// answer is then nothing, and nothing has been written, set or flushed.
#pragma once

#include <optional>
#include <string>
#include <termios.h>

namespace adc::serial {

class TerminalPort {
public:
    // `name` as the user gave it: a bare name (ttyUSB0) or a path, bytes as given.
    static std::optional<TerminalPort> open(const std::string& name);

    TerminalPort(TerminalPort&& other) noexcept;
    TerminalPort& operator=(TerminalPort&&) = delete;
    TerminalPort(const TerminalPort&) = delete;
    TerminalPort& operator=(const TerminalPort&) = delete;
    // Gives the line its settings back, lets go of it and removes the lock.
    ~TerminalPort();

    int fd() const { return fd_; }
    const std::string& device() const { return device_; }

    // The text QSerialPort's lock file holds, for this process: its pid,
    // program name, host name, machine id and boot id, a line each; other
    // programs read it to tell a live lock from one left by a crash.
    static std::string lockText(long pid, const std::string& program);
    // Where QSerialPort looks for the lock of `device` (a canonical /dev
    // path); empty when it has no such name.
    static std::string lockPathFor(const std::string& device);

private:
    TerminalPort() = default;
    void close();

    int fd_ = -1;
    int lockFd_ = -1;
    std::string device_;
    std::string lockPath_;
    termios saved_{};
    bool restore_ = false; // saved_ holds the line's own settings
};

} // namespace adc::serial
