#include "port_release.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <sys/ioctl.h>

namespace adc::indi {

namespace {

// Read from a signal handler, so a lock-free atomic and nothing else.
std::atomic<int> heldFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void releaseHeld() {
    const int fd = heldFd.exchange(-1);
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL); // async-signal-safe; a hung-up port just says EIO
    }
}

extern "C" void releaseAtExit() {
    releaseHeld();
}

extern "C" void releaseOnSignal(int signal) {
    releaseHeld();
    // SA_RESETHAND restored the default action: the signal still ends the
    // process, with the status the sender expects.
    std::raise(signal);
}

void installHooks() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    std::atexit(releaseAtExit);
    struct sigaction action {};
    action.sa_handler = releaseOnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction previous {};
        // A handler someone else set (libindi, a debugger) is left alone.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            sigaction(signal, &action, nullptr);
        }
    }
}

} // namespace

void holdPort(int fd) {
    installHooks();
    heldFd.store(fd);
}

void releasePort(int fd) {
    if (fd < 0) {
        return;
    }
    int expected = fd;
    heldFd.compare_exchange_strong(expected, -1);
    ioctl(fd, TIOCNXCL);
}

} // namespace adc::indi
