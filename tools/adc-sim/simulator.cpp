#include "simulator.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace adc::sim {

namespace {

using std::chrono::milliseconds;

// Silence kept between noise and a reply, either way round. Readers cut the
// line into chunks at 14 ms of silence; the margin covers a reader that is a
// little late, so that each reply still arrives alone in its chunk.
constexpr milliseconds kQuietAroundReplies{50};

std::string printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

} // namespace

Simulator::Simulator(const Options& options, PseudoTerminal& terminal)
    : options_(options), terminal_(terminal), device_(options.still, Clock::now()),
      rng_(std::random_device{}()), noise_(static_cast<std::uint32_t>(rng_())),
      nextNoise_(Clock::now() + milliseconds(200)) {}

void Simulator::log(const std::string& line) const {
    if (options_.verbose) {
        std::fprintf(stderr, "adc-sim: %s\n", line.c_str());
    }
}

void Simulator::reply(Clock::time_point now) {
    std::vector<std::uint8_t> bytes = options_.frame;
    if (bytes.empty()) {
        const auto frame = encodeStatusFrame(device_.status(now));
        bytes.assign(frame.begin(), frame.end());
    }
    if (outgoing_.full()) {
        log("busy: query dropped, " + std::to_string(outgoing_.replies()) + " replies waiting");
        return;
    }
    const Clock::time_point queued = outgoing_.lastDue(now);
    Clock::time_point first = std::max(queued, now + milliseconds(options_.replyDelayMs));
    if (options_.noiseBeforeReply) {
        outgoing_.addNoise(noise_.burst(), queued);
        first = std::max(first, queued + kQuietAroundReplies);
    }
    first = std::max(first, lastNoise_ + kQuietAroundReplies);
    outgoing_.add(std::move(bytes), first, milliseconds(options_.splitMs), rng_);
    sendDue(now);
}

void Simulator::handle(const std::string& text, Clock::time_point now) {
    const auto command = parseCommandText(text);
    if (!command) {
        log("ignored unknown command " + printable(text));
        return;
    }
    log("received " + text);
    ++commandsHandled_;
    using Kind = DeviceCommand::Kind;
    if (command->kind == Kind::GetStatus) {
        if (!options_.silent) {
            reply(now);
        }
    } else if (command->kind == Kind::Reset) {
        // A restarting board stops talking at once, half-sent replies included.
        outgoing_.clear();
        restarting_ = true;
        restartEnds_ = now + milliseconds(options_.restartMs);
    } else if (options_.ignoreSettings) {
        log("setting not taken");
    } else {
        device_.apply(*command);
    }
    if (options_.hangupAfter && commandsHandled_ >= *options_.hangupAfter) {
        log("hanging up");
        terminal_.close();
        hungUp_ = true;
    }
}

bool Simulator::readCommands(Clock::time_point now) {
    std::uint8_t buf[256];
    const ssize_t n = ::read(terminal_.masterFd(), buf, sizeof buf);
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (n == 0) {
        return false;
    }
    if (restarting_) {
        log("ignored while restarting: " + printable(std::string(reinterpret_cast<const char*>(buf),
                                                                 static_cast<std::size_t>(n))));
        return true;
    }
    for (const auto& item : stream_.feed({buf, static_cast<std::size_t>(n)})) {
        if (hungUp_) {
            return true;
        }
        if (item.kind == CommandStream::Item::Kind::Ignored) {
            log("ignored " + printable(item.bytes));
        } else {
            handle(item.bytes, now);
            if (restarting_) {
                return true; // the rest of this read went to a board that was restarting
            }
        }
    }
    return true;
}

void Simulator::sendDue(Clock::time_point now) {
    outgoing_.sendDue(now, [this, now](std::span<const std::uint8_t> bytes, bool noise) {
        terminal_.send(bytes);
        if (noise) {
            lastNoise_ = now;
        } else {
            nextNoise_ = std::max(nextNoise_, now + kQuietAroundReplies);
        }
    });
}

void Simulator::sendNoise(Clock::time_point now) {
    if (!options_.noise || now < nextNoise_) {
        return;
    }
    std::uniform_int_distribution<int> gap(150, 250);
    nextNoise_ = now + milliseconds(gap(rng_));
    // Never while a reply waits to go out, or is being sent in parts.
    if (!outgoing_.empty()) {
        return;
    }
    terminal_.send(noise_.burst());
    lastNoise_ = now;
}

void Simulator::finishRestartIfDue(Clock::time_point now) {
    if (restarting_ && now >= restartEnds_) {
        restarting_ = false;
        stream_.reset();
        device_.restoreDefaults();
        log("restarted");
    }
}

int Simulator::pollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (const auto due = outgoing_.nextDue()) {
        consider(*due);
    }
    if (restarting_) {
        consider(restartEnds_);
    }
    if (options_.noise) {
        consider(nextNoise_);
    }
    if (!next) {
        return -1;
    }
    const auto wait = std::chrono::ceil<milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
}

bool Simulator::run(int signalFd) {
    while (!hungUp_) {
        const auto now = Clock::now();
        pollfd fds[2] = {{terminal_.masterFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeoutMs(now));
        if (ready < 0 && errno != EINTR) {
            std::perror("adc-sim: poll");
            return false;
        }
        if (fds[1].revents != 0) {
            return true;
        }
        const auto after = Clock::now();
        finishRestartIfDue(after);
        // Holding our own slave open means the master never hangs up on its
        // own; if it does anyway, stop rather than spin on it.
        if ((fds[0].revents & POLLNVAL) != 0 ||
            ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readCommands(after))) {
            std::fprintf(stderr, "adc-sim: the pseudo-terminal failed\n");
            return false;
        }
        if (!hungUp_) {
            sendDue(after);
            sendNoise(after);
        }
    }
    return true;
}

} // namespace adc::sim
