#include "exit_signals.hpp"

#include <csignal>
#include <initializer_list>

namespace adcctl {

sigset_t exitSignals() {
    // The faults a process raises on itself (SIGSEGV, SIGABRT...) are left
    // alone: nothing sound can run after them. SIGPIPE is ignored instead; a
    // closed output is noticed on its own.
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

bool blockExitSignals() {
    const sigset_t set = exitSignals();
    return sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

} // namespace adcctl
