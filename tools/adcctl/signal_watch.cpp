#include "signal_watch.hpp"

#include <QSocketNotifier>
#include <sys/signalfd.h>
#include <unistd.h>

namespace adcctl {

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
