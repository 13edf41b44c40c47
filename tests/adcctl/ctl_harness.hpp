// Runs the real adcctl, and gives it a pseudo-terminal or a real adc-sim to talk to.
#pragma once

#include "held_pty.hpp"

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace ctltest {

using Bytes = std::vector<std::uint8_t>;

// Only bounds a broken test; nothing here should take more than a moment.
inline constexpr std::chrono::milliseconds kPatience{10000};

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}
inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Bytes bytesOf(const std::string& text);
Bytes hex(const std::string& text);

struct Outcome {
    bool exited = false; // false: it crashed, was killed, or never ended
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs adcctl to its end; with stdoutFile, its stdout goes there (/dev/full...).
Outcome runCtl(const QStringList& args, const QString& stdoutFile = {});

// The lock file QSerialPort keeps for a port while it is open.
std::string lockFileFor(const std::string& devicePath);
bool exists(const std::string& path);
// Waits until path exists (or, with false, is gone); false on a broken test.
bool waitForFile(const std::string& path, bool present = true);

// adcctl (or adc-sim) left running, for watches and for the simulator.
class Child {
public:
    Child(const QString& program, const QStringList& args, const QString& stdoutFile = {});
    ~Child(); // ends it with SIGTERM, or SIGKILL if that does not do
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until stdout (or stderr) holds `count` lines; false on a broken test.
    bool waitForOutLines(int count);
    bool waitForErrLines(int count);
    void signal(int number);
    qint64 pid() const { return process_->processId(); }
    Outcome waitForEnd();
    std::string out() const { return out_; }

private:
    bool waitForLines(int count, bool fromStdout);
    void collect();

    std::unique_ptr<QProcess> process_;
    std::string out_;
    std::string err_;
};

// A pseudo-terminal whose far end the test holds: what adcctl writes to the
// port can be read here byte for byte.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isOpen() const { return pty_.isOpen(); }
    const std::string& path() const { return pty_.path(); }
    // The device's side, for a test that writes to it from a thread of its own.
    int master() const { return pty_.master(); }

    // What has arrived so far, without waiting.
    Bytes takeAvailable();
    // Waits for `count` bytes at most up to the patience.
    Bytes take(std::size_t count);
    termios settings() const;

private:
    adc::test::HeldPty pty_;
};

// adc-sim started with `args`, serving on the path it printed.
class Simulator {
public:
    explicit Simulator(const QStringList& args);
    bool started() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    qint64 pid() const { return child_.pid(); }
    Outcome waitForEnd() { return child_.waitForEnd(); }

private:
    Child child_;
    std::string path_;
};

bool sameSettings(const termios& a, const termios& b);

} // namespace ctltest
