#include "quick_status.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "exit_signals.hpp"
#include "link_facts.hpp"
#include "output.hpp"
#include "reading_end.hpp"
#include "reply_reader.hpp"
#include "terminal_port.hpp"

namespace adcctl {

namespace {

using Clock = adc::ReplyReader::Clock;
using TimePoint = Clock::time_point;

// Twelve bytes take 13 ms at 9600 baud; this only bounds a stuck line.
constexpr std::chrono::milliseconds kWriteTimeout{2000};
constexpr int kReadsAtOnce = 16;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool outputIsPipe() {
    struct stat info {};
    return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode);
}

// The time left until `wake`, as ppoll takes it; none left is zero.
timespec timeUntil(TimePoint wake) {
    const auto left = std::max(std::chrono::nanoseconds{0}, wake - Clock::now());
    return {static_cast<time_t>(left.count() / 1000000000),
            static_cast<long>(left.count() % 1000000000)};
}

class QuickRead {
public:
    QuickRead(const Request& request, adc::serial::TerminalPort port)
        : request_(request), path_(displayPath(request.port)), port_(std::move(port)) {}

    int run();

private:
    static std::string displayPath(const std::string& name) {
        return name.front() == '/' || name.front() == '.' ? name : "/dev/" + name;
    }
    void sendQuery();
    bool writeQuery();
    bool writeCommand(std::string_view text);
    void readWaiting();
    void takeChunk(std::span<const std::uint8_t> bytes);
    void onQuiet();
    void askAgain();
    void onDeadline();
    void printStatus(const adc::Reading& reading);
    void finish(const Failure& failure);
    TimePoint nextWake() const;

    Request request_;
    std::string path_;
    std::optional<adc::serial::TerminalPort> port_;
    adc::ReplyReader reader_;
    std::string refusal_; // why the last bytes of this reading were no answer
    bool receivedAny_ = false;
    TimePoint deadline_{};
    std::optional<TimePoint> queryAt_;    // a query waits for the line to fall quiet
    std::optional<TimePoint> askAgainAt_; // after a burst that was no answer
    std::optional<TimePoint> lastByte_;
    std::optional<TimePoint> lastWrite_;
    bool pending_ = false;
    std::optional<int> exit_;
};

int QuickRead::run() {
    const sigset_t signals = exitSignals();
    const Descriptor signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (signalFd.fd() < 0) {
        finish({ExitCode::Failure, "cannot watch for signals (signalfd failed)"});
        return *exit_;
    }
    reader_.setLink(adc::serial::linkFactsOf(port_->fd()));
    sendQuery();
    // The write end of a pipe reports POLLERR once its last reader has gone.
    const bool watchOutput = outputIsPipe();
    while (!exit_) {
        std::array<pollfd, 3> fds{{{port_->fd(), POLLIN, 0},
                                   {signalFd.fd(), POLLIN, 0},
                                   {watchOutput ? STDOUT_FILENO : -1, 0, 0}}};
        const timespec wait = timeUntil(nextWake());
        if (::ppoll(fds.data(), fds.size(), &wait, nullptr) < 0 && errno != EINTR) {
            finish({ExitCode::Failure, std::string("poll failed: ") + std::strerror(errno)});
            break;
        }
        if (fds[1].revents != 0) {
            finish({ExitCode::Interrupted, "interrupted"});
            break;
        }
        if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            finish({ExitCode::OutputClosed, {}});
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            readWaiting();
        }
        if (!exit_ && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A pulled cable or a closed pseudo-terminal: left open, a dead
            // port would report the same in a tight loop.
            finish(deviceLostFailure(path_));
        }
        const auto now = Clock::now();
        if (!exit_ && queryAt_ && now >= *queryAt_) {
            writeQuery();
        }
        if (!exit_ && askAgainAt_ && now >= *askAgainAt_) {
            askAgain();
        }
        if (!exit_ && !queryAt_ && reader_.quietAt() && now >= *reader_.quietAt() &&
            now <= deadline_) {
            onQuiet();
        }
        if (!exit_ && pending_ && Clock::now() >= deadline_) {
            onDeadline();
        }
    }
    return *exit_;
}

TimePoint QuickRead::nextWake() const {
    TimePoint wake = deadline_;
    const auto sooner = [&wake](std::optional<TimePoint> at) {
        if (at && *at < wake) {
            wake = *at;
        }
    };
    sooner(queryAt_);
    sooner(askAgainAt_);
    if (!queryAt_) {
        sooner(reader_.quietAt());
    }
    return wake;
}

void QuickRead::sendQuery() {
    refusal_.clear();
    receivedAny_ = false;
    if (!writeQuery()) {
        return;
    }
    pending_ = true;
    deadline_ = Clock::now() + std::chrono::milliseconds(request_.timeoutMs);
}

bool QuickRead::writeQuery() {
    // Whatever came in since the port was opened is no answer to this query,
    // and the query waits until the line has been quiet after it.
    const auto now = Clock::now();
    int waiting = 0;
    if (::ioctl(port_->fd(), FIONREAD, &waiting) == 0 && waiting > 0) {
        lastByte_ = now;
    }
    ::tcflush(port_->fd(), TCIFLUSH);
    askAgainAt_.reset();
    const auto due = adc::queryMayGoAt(reader_.link(), lastByte_, lastWrite_);
    if (now < due) {
        queryAt_ = due;
        return true;
    }
    queryAt_.reset();
    reader_.begin(now);
    return writeCommand(adc::kGetStatus);
}

bool QuickRead::writeCommand(std::string_view text) {
    const auto bytes = adc::frameCommand(text);
    lastWrite_ = Clock::now();
    const auto until = *lastWrite_ + kWriteTimeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(port_->fd(), bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        const int error = errno;
        if (wrote < 0 && (error == EAGAIN || error == EINTR) && Clock::now() < until) {
            pollfd out{port_->fd(), POLLOUT, 0};
            const timespec wait = timeUntil(until);
            ::ppoll(&out, 1, &wait, nullptr);
            continue;
        }
        finish(writeFailure(path_, wrote < 0 ? std::strerror(error) : "the line took no bytes"));
        return false;
    }
    return true;
}

void QuickRead::readWaiting() {
    std::array<std::uint8_t, 4096> buffer{};
    // Bounded, so that a line that never stops sending still lets the
    // deadline and the signals be seen between reads.
    for (int reads = 0; reads < kReadsAtOnce; ++reads) {
        const ssize_t got = ::read(port_->fd(), buffer.data(), buffer.size());
        if (got > 0) {
            takeChunk(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // With no bytes a raw terminal reads as empty rather than EAGAIN; a
        // hang-up is what poll() says of the line, or EIO.
        if (got == 0 || errno == EAGAIN) {
            return;
        }
        finish(deviceLostFailure(path_));
        return;
    }
}

void QuickRead::takeChunk(std::span<const std::uint8_t> bytes) {
    const auto now = Clock::now();
    lastByte_ = now;
    if (!pending_ || queryAt_) {
        return; // no query out: dropped like noise
    }
    receivedAny_ = true;
    reader_.feed(bytes, now);
}

void QuickRead::onQuiet() {
    // Bytes that came while this process was not running count as they are
    // read: the line was not quiet.
    readWaiting();
    if (exit_ || !reader_.quietAt()) {
        return;
    }
    const auto now = Clock::now();
    if (now < *reader_.quietAt() || now > deadline_) {
        return;
    }
    switch (reader_.settle(now)) {
    case adc::ReplyReader::Verdict::Waiting:
        return;
    case adc::ReplyReader::Verdict::Read:
        pending_ = false;
        printStatus(*reader_.reading());
        return;
    case adc::ReplyReader::Verdict::Nothing:
        // Noise may have come before the reply: listen a little longer, then ask again.
        refusal_ = reader_.why();
        askAgainAt_ = now + adc::kListenAfterNothing;
        return;
    }
}

void QuickRead::askAgain() {
    if (reader_.quietAt()) {
        askAgainAt_ = Clock::now() + adc::kListenAfterNothing; // bytes are still coming
        return;
    }
    // A reply spoilt by noise, or something that was no reply: the line is
    // quiet now, so one more query within the same deadline is cheap.
    writeQuery();
}

void QuickRead::onDeadline() {
    readWaiting();
    if (exit_) {
        return;
    }
    pending_ = false;
    if (settleAtDeadline(reader_, deadline_, refusal_)) {
        printStatus(*reader_.reading());
        return;
    }
    finish(noAnswerFailure(path_, request_.timeoutMs,
                           whyNoAnswer(refusal_, receivedAny_, queryAt_.has_value())));
}

void QuickRead::printStatus(const adc::Reading& reading) {
    finish(printReading(request_, reading).value_or(Failure{ExitCode::Ok, {}}));
}

void QuickRead::finish(const Failure& failure) {
    if (exit_) {
        return;
    }
    exit_ = static_cast<int>(failure.code);
    pending_ = false;
    port_.reset(); // the line's settings back, the lock gone, before anyone is told
    if (!failure.message.empty()) {
        reportError(failure.message);
    }
}

} // namespace

bool quickStatusFits(const Request& request) {
    constexpr std::string_view network = "tcp:";
    const std::string& port = request.port;
    const bool networkName =
        port.size() >= network.size() &&
        std::equal(network.begin(), network.end(), port.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
    return request.command == Command::Status && !request.watchMs && !port.empty() && !networkName;
}

std::optional<int> quickStatus(const Request& request) {
    auto port = adc::serial::TerminalPort::open(request.port);
    if (!port) {
        return std::nullopt;
    }
    return QuickRead(request, std::move(*port)).run();
}

} // namespace adcctl
