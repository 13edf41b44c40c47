#include "signal_watch.hpp"

#include <QSocketNotifier>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace adcctl {

namespace {

// Every signal that another process (or the terminal, or a timer) can send
// and whose default would end us with the port locked and in raw mode. The
// faults a process raises on itself (SIGSEGV, SIGABRT...) are left alone:
// nothing sound can run after them. SIGPIPE is ignored instead; a closed
// output is noticed on its own.
sigset_t exitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
        sigaddset(&set, number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        sigaddset(&set, number);
    }
    return set;
}

} // namespace

bool blockExitSignals() {
    const sigset_t set = exitSignals();
    return sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    const sigset_t set = exitSignals();
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SignalWatch::onReadable);
    }
}

SignalWatch::~SignalWatch() {
    delete notifier_;
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SignalWatch::onReadable() {
    signalfd_siginfo info{};
    bool any = false;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        any = true;
    }
    if (any) {
        emit exitRequested();
    }
}

} // namespace adcctl
