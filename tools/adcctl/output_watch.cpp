#include "output_watch.hpp"

#include <QSocketNotifier>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace adcctl {

OutputWatch::OutputWatch(QObject* parent) : QObject(parent) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return;
    }
    // The write end of a pipe never reads as readable; poll() reports POLLERR
    // on it once the last reader has closed, and a read notifier wakes on that.
    notifier_ = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &OutputWatch::onActivated);
}

void OutputWatch::onActivated() {
    pollfd out{STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        notifier_->setEnabled(false);
        emit readerGone();
        return;
    }
    // A FIFO opened for reading and writing does read as readable; that is
    // not ours to drain, and watching it would only spin.
    notifier_->setEnabled(false);
}

} // namespace adcctl
