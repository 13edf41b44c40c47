/*
 * Times the terminal and simulator without Qt, and plain sleeps without either, as baselines for
 * the window's figures. Both functions use the steady clock, which changes to the wall time do not
 * disturb.
 */
#include "raw_probe.hpp"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "commands.hpp"
#include "frame.hpp"

namespace adc::bench {

namespace {

// A reply may come in pieces, say 4 bytes and then 6, so reads add up until a frame's worth is in.
// The 1000 ms limit starts afresh for each piece.
bool readReply(int fd) {
    std::size_t got = 0;
    unsigned char buf[64];
    while (got < kFrameBytes) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::vector<double> rawTurnarounds(const std::string& port, int count) {
    std::vector<double> times;
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return times;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode hands bytes over as they come; in line mode read would wait for a newline.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // Bytes left from earlier use would be counted towards the first reply.
    tcflush(fd, TCIOFLUSH);
    const auto query = frameCommand(kGetStatus);
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (write(fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) {
            break;
        }
        if (readReply(fd)) {
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    close(fd);
    return times;
}

std::vector<double> sleepOvershoots(int ms, int count) {
    std::vector<double> late;
    // tv_nsec must stay below one second, so ms has to be 0 to 999; 20 ms becomes 20000000.
    const timespec wait{0, static_cast<long>(ms) * 1000000L};
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
        late.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() -
            ms);
    }
    return late;
}

} // namespace adc::bench
