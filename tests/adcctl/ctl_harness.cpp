#include "ctl_harness.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ctltest {

namespace {

int patienceMs() {
    return static_cast<int>(kPatience.count());
}

int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Outcome runCtl(const QStringList& args, const QString& stdoutFile) {
    Child child(QStringLiteral(ADCCTL_BINARY), args, stdoutFile);
    return child.waitForEnd();
}

std::string lockFileFor(const std::string& devicePath) {
    std::string name = devicePath.starts_with("/dev/") ? devicePath.substr(5) : devicePath;
    std::replace(name.begin(), name.end(), '/', '_');
    return "/run/lock/LCK.." + name;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool waitForFile(const std::string& path, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (exists(path) != present) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(20000);
    }
    return true;
}

Child::Child(const QString& program, const QStringList& args, const QString& stdoutFile)
    : process_(std::make_unique<QProcess>()) {
    if (!stdoutFile.isEmpty()) {
        process_->setStandardOutputFile(stdoutFile);
    }
    process_->start(program, args);
    process_->waitForStarted(patienceMs());
}

Child::~Child() {
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(patienceMs())) {
            process_->kill();
            process_->waitForFinished(patienceMs());
        }
    }
}

void Child::collect() {
    out_ += process_->readAllStandardOutput().toStdString();
    err_ += process_->readAllStandardError().toStdString();
}

bool Child::waitForLines(int count, bool fromStdout) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        collect();
        if (countLines(fromStdout ? out_ : err_) >= count) {
            return true;
        }
        if (process_->state() == QProcess::NotRunning ||
            std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        process_->waitForReadyRead(100);
    }
}

bool Child::waitForOutLines(int count) {
    return waitForLines(count, true);
}
bool Child::waitForErrLines(int count) {
    return waitForLines(count, false);
}

void Child::signal(int number) {
    ::kill(static_cast<pid_t>(process_->processId()), number);
}

Outcome Child::waitForEnd() {
    Outcome run;
    if (process_->state() != QProcess::NotRunning) {
        process_->waitForFinished(patienceMs());
    }
    collect();
    run.exited =
        process_->state() == QProcess::NotRunning && process_->exitStatus() == QProcess::NormalExit;
    run.exitCode = run.exited ? process_->exitCode() : -1;
    run.out = out_;
    run.err = err_;
    return run;
}

Pty::Pty() = default;

Pty::~Pty() = default;

Bytes Pty::takeAvailable() {
    Bytes out;
    std::uint8_t buf[256];
    ssize_t n;
    while ((n = ::read(pty_.master(), buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes Pty::take(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    Bytes out = takeAvailable();
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pty_.master(), POLLIN, 0};
        ::poll(&p, 1, 100);
        const Bytes more = takeAvailable();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

termios Pty::settings() const {
    termios t{};
    ::tcgetattr(pty_.slave(), &t);
    return t;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

#ifdef ADC_SIM_BINARY
Simulator::Simulator(const QStringList& args) : child_(QStringLiteral(ADC_SIM_BINARY), args) {
    if (child_.waitForOutLines(1)) {
        const std::string out = child_.out();
        path_ = out.substr(0, out.find('\n'));
    }
}
#endif

} // namespace ctltest
