// A device that streams bytes without pause, on a pseudo-terminal: what a GPS
// receiver, a console or a wrong adapter looks like to a program that expects
// the ADC. Prints the terminal's path as its first line, then writes random
// bytes (every value, ':' and '*' included) until SIGTERM or SIGINT, with
// `--frame HEX` inserted into the stream every few bursts, so that the stream
// holds frame-shaped bytes for certain. With `--every-ms N` it writes nothing
// but that frame, once every N ms: a device that repeats a perfect reply on
// its own.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

void stop(int) {
    stopping = 1;
}

std::vector<unsigned char> hexBytes(const std::string& text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> frame;
    int everyMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frame") == 0) {
            frame = hexBytes(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--every-ms") == 0) {
            everyMs = std::atoi(argv[i + 1]);
        }
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("byte_streamer: pty");
        return 1;
    }
    const char* path = ::ptsname(master);
    // Held open so that the line never hangs up between the programs that try it.
    const int slave = ::open(path, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        std::perror("byte_streamer: slave");
        return 1;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::printf("%s\n", path);
    std::fflush(stdout);

    if (everyMs > 0) {
        // Paced by the clock, not by the sleeps, so that a late wake-up
        // does not stretch the gaps.
        auto next = std::chrono::steady_clock::now();
        while (stopping == 0) {
            [[maybe_unused]] const ssize_t sent = ::write(master, frame.data(), frame.size());
            unsigned char sink[256];
            while (::read(master, sink, sizeof sink) > 0) {
            }
            next += std::chrono::milliseconds(everyMs);
            std::this_thread::sleep_until(next);
        }
        ::close(slave);
        ::close(master);
        return 0;
    }
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned burst = 0; stopping == 0; ++burst) {
        std::vector<unsigned char> bytes(64);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(byte(rng));
        }
        if (!frame.empty() && burst % 4 == 0) {
            bytes.insert(bytes.begin() + 32, frame.begin(), frame.end());
        }
        // A full buffer drops the burst: a stream has no bytes to lose.
        [[maybe_unused]] const ssize_t sent = ::write(master, bytes.data(), bytes.size());
        unsigned char sink[256];
        while (::read(master, sink, sizeof sink) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(slave);
    ::close(master);
    return 0;
}
