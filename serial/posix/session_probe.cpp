#include "session_probe.hpp"

#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace adc::serial {

namespace {

constexpr std::size_t kChildStack = 64 * 1024;

// The child's answers, as its exit status.
constexpr int kFree = 0;
constexpr int kControlling = 1;
constexpr int kUnknown = 2;

struct ProbeArgs {
    int fd;
};

// Runs in the child, on memory it shares with the waiting parent: system
// calls only, every signal blocked (as the parent left them), nothing freed.
int probeInChild(void* raw) {
    const int fd = static_cast<ProbeArgs*>(raw)->fd;
    // A new session has no controlling terminal, which TIOCSCTTY requires.
    if (::setsid() < 0) {
        return kUnknown;
    }
    // Without the steal flag (0) even root is refused a terminal another
    // session holds: EPERM says exactly that.
    if (::ioctl(fd, TIOCSCTTY, 0) != 0) {
        return errno == EPERM ? kControlling : kUnknown;
    }
    // Given back before the child ends: a session leader that ends with a
    // controlling terminal hangs up a serial port for everyone holding it.
    // The SIGHUP this sends goes to the child's own group, and stays blocked.
    ::ioctl(fd, TIOCNOTTY);
    return kFree;
}

} // namespace

SessionProbe probeSession(int fd) {
    void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return SessionProbe::Unknown;
    }
    // No handler of ours may run in a child that shares our memory; the
    // child keeps the full mask to its end.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    ProbeArgs args{fd};
    // As posix_spawn makes its child. SIGCHLD as its end's signal and a
    // descriptor table of its own: qemu-user (the arm64 tests) turns a vfork
    // into a fork, which takes neither another signal nor a shared table.
    // Where a program reaps every child itself (SIGCHLD ignored), the status
    // is lost and the answer is Unknown: slower, never wrong.
    const pid_t child = ::clone(probeInChild, static_cast<char*>(stack) + kChildStack,
                                CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    SessionProbe result = SessionProbe::Unknown;
    if (child > 0) {
        int status = 0;
        pid_t waited = -1;
        do {
            waited = ::waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child && WIFEXITED(status)) {
            switch (WEXITSTATUS(status)) {
            case kFree:
                result = SessionProbe::Free;
                break;
            case kControlling:
                result = SessionProbe::Controlling;
                break;
            default:
                break;
            }
        }
    }
    ::munmap(stack, kChildStack);
    return result;
}

} // namespace adc::serial
