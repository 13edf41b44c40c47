#include "hang_up_watch.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace adc::serial {

bool descriptorHungUp(int descriptor) {
    pollfd p{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return true;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

HangUpWatch::HangUpWatch(QObject* parent) : QObject(parent) {}

HangUpWatch::~HangUpWatch() {
    stop();
}

bool HangUpWatch::watch(const QSerialPort& port) {
    stop();
    if (!port.isOpen()) {
        return false;
    }
    descriptor_ = ::fcntl(static_cast<int>(port.handle()), F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) {
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &HangUpWatch::onActivity);
    // A line that hung up before the watch began says so on the first turn of
    // the event loop, as the notifier finds it readable.
    return true;
}

void HangUpWatch::stop() {
    // The notifier goes before its descriptor: the event loop must never
    // poll a number that may already name another file.
    notifier_.reset();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void HangUpWatch::onActivity() {
    // Readable because bytes came: QSerialPort reads them on its own notifier.
    if (descriptor_ < 0 || !descriptorHungUp(descriptor_)) {
        return;
    }
    stop();
    emit hungUp();
}

} // namespace adc::serial
