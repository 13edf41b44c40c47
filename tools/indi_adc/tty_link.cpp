#include "tty_link.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <indicom.h>

#include "commands.hpp"
#include "link_facts.hpp"

namespace adc::indi {

namespace {

std::string ttyMessage(int code) {
    std::array<char, 256> text{};
    tty_error_msg(code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Enough for a server's message line.
constexpr std::size_t kFirstBytesKept = 160;

// The first line of a server's words: printable text that starts with a
// letter (an ADC's reply starts with ':') and ends with a line end.
std::string serverWords(const std::string& first) {
    if (first.empty() || std::isalpha(static_cast<unsigned char>(first.front())) == 0) {
        return {};
    }
    const auto end = first.find_first_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(first[i]);
        if (c < 0x20 || c > 0x7E) {
            return {};
        }
    }
    return first.substr(0, end);
}

} // namespace

void TtyLink::noteFirst(const std::uint8_t* data, std::size_t size) {
    if (socket_ && first_.size() < kFirstBytesKept) {
        first_.append(reinterpret_cast<const char*>(data),
                      std::min(size, kFirstBytesKept - first_.size()));
    }
}

std::string TtyLink::explained(std::string error) const {
    const std::string words = serverWords(first_);
    return words.empty() ? error : "the server hung up, saying \"" + words + "\"";
}

void TtyLink::attach(int fd) {
    fd_ = fd;
    first_.clear();
    struct stat info {};
    socket_ = fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    reader_.setLink(serial::linkFactsOf(fd));
    reader_.begin();
    lastByte_.reset();
    lastWrite_.reset();
}

void TtyLink::detach() {
    fd_ = -1;
    reader_.begin();
}

std::optional<std::string> TtyLink::send(std::string_view text) {
    if (fd_ < 0) {
        return "the serial port is not open";
    }
    const auto bytes = frameCommand(text);
    lastWrite_ = std::chrono::steady_clock::now();
    if (socket_) {
        // A server that has gone must give an error here, not SIGPIPE the driver.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent != static_cast<ssize_t>(bytes.size())) {
            return explained(
                std::string("Write Error: ") +
                (sent < 0 ? std::strerror(errno) : "the connection took part of a command"));
        }
        return std::nullopt;
    }
    int written = 0;
    const int rc = tty_write(fd_, reinterpret_cast<const char*>(bytes.data()),
                             static_cast<int>(bytes.size()), &written);
    if (rc != TTY_OK) {
        return ttyMessage(rc);
    }
    return std::nullopt;
}

StatusReading TtyLink::query(std::chrono::milliseconds timeout) {
    if (fd_ < 0) {
        return {std::nullopt, "the serial port is not open", true};
    }
    deadline_ = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A late answer to an earlier query, an answer to a setting, noise:
        // all must be over, and dropped, before the query goes out.
        if (!awaitQuietLine()) {
            return {std::nullopt,
                    "no status answer from the ADC (the line never fell quiet for a query)", false};
        }
        reader_.begin(std::chrono::steady_clock::now());
        if (auto failure = send(kGetStatus)) {
            return {std::nullopt, *failure, true};
        }
        StatusReading reading = readStatus(*this, reader_);
        if (reading.lineLost) {
            reading.error = explained(reading.error);
        }
        // Asking again needs a quiet line, so a stream never gets here and
        // the deadline bounds the rest.
        if (!reading.askAgain || std::chrono::steady_clock::now() >= deadline_) {
            reading.askAgain = false;
            return reading;
        }
    }
}

bool TtyLink::awaitQuietLine() {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
        lastByte_ = std::chrono::steady_clock::now();
    }
    discardInput();
    std::array<std::uint8_t, 256> sink{};
    for (;;) {
        const auto due = queryMayGoAt(reader_.link(), lastByte_, lastWrite_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) {
            return true;
        }
        if (now >= deadline_) {
            return false;
        }
        const Chunk chunk = readUntil(sink, std::min(due, deadline_), Chunk::Kind::Quiet);
        if (chunk.kind != Chunk::Kind::Data) {
            // Quiet, or a dead line that the read after the query reports.
            if (chunk.kind != Chunk::Kind::Quiet) {
                return true;
            }
            continue;
        }
        lastByte_ = chunk.at;
    }
}

void TtyLink::discardInput() {
    if (!socket_) {
        tcflush(fd_, TCIFLUSH);
        return;
    }
    // A socket has no input queue to flush; what has arrived is read away.
    // An end of file is left for the read that follows to report, and a
    // server that never stops sending cannot hold the driver here.
    std::array<std::uint8_t, 4096> sink{};
    for (int i = 0; i < 64; ++i) {
        const ssize_t got = ::recv(fd_, sink.data(), sink.size(), MSG_DONTWAIT);
        if (got <= 0) {
            break;
        }
        noteFirst(sink.data(), static_cast<std::size_t>(got));
    }
}

Chunk TtyLink::read(std::span<std::uint8_t> buffer) {
    return readUntil(buffer, deadline_, Chunk::Kind::Timeout);
}

Chunk TtyLink::readWithin(std::span<std::uint8_t> buffer, std::chrono::microseconds wait) {
    const auto now = std::chrono::steady_clock::now();
    if (now + wait > deadline_) {
        // The quiet wait never pushes the deadline: silence that the
        // deadline cuts short is no answer.
        return readUntil(buffer, deadline_, Chunk::Kind::Timeout);
    }
    return readUntil(buffer, now + wait, Chunk::Kind::Quiet);
}

Chunk TtyLink::readUntil(std::span<std::uint8_t> buffer,
                         std::chrono::steady_clock::time_point until, Chunk::Kind onSilence) {
    using namespace std::chrono;
    // Rounded up: a wait that ends a microsecond early is no quiet, and a
    // read that gives up a microsecond before the deadline gives up early.
    const auto left = ceil<microseconds>(until - steady_clock::now());
    if (left.count() <= 0) {
        return {onSilence, 0, {}, steady_clock::now()};
    }
    const int waited = tty_timeout_microseconds(fd_, static_cast<long>(left.count() / 1000000),
                                                static_cast<long>(left.count() % 1000000));
    if (waited == TTY_TIME_OUT) {
        // select() may wake a little early; the wait is only over at `until`.
        if (steady_clock::now() < until) {
            return readUntil(buffer, until, onSilence);
        }
        return {onSilence, 0, {}, steady_clock::now()};
    }
    if (waited != TTY_OK) {
        return {Chunk::Kind::Error, 0, ttyMessage(waited)};
    }
    // Readable with nothing to read is end of file: a hung-up tty or a closed
    // pty. tty_read would spin on it, so it is caught here.
    int available = 0;
    if (ioctl(fd_, FIONREAD, &available) < 0) {
        return {Chunk::Kind::Error, 0, std::string("Read Error: ") + std::strerror(errno)};
    }
    if (available <= 0) {
        // A socket's end of file is the server's doing, not a cable's.
        return socket_ ? Chunk{Chunk::Kind::Error, 0, "the server closed the connection"}
                       : Chunk{Chunk::Kind::Closed, 0, {}};
    }
    const int wanted = std::min(available, static_cast<int>(buffer.size()));
    int got = 0;
    const int rc = tty_read(fd_, reinterpret_cast<char*>(buffer.data()), wanted, 1, &got);
    if (rc != TTY_OK) {
        return {Chunk::Kind::Error, 0, ttyMessage(rc)};
    }
    noteFirst(buffer.data(), static_cast<std::size_t>(got));
    return {Chunk::Kind::Data, static_cast<std::size_t>(got), {}, steady_clock::now()};
}

} // namespace adc::indi
