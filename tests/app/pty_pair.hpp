// A real pseudo-terminal pair: the test plays the device on the master side,
// and the code under test opens the slave's path like any serial port.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
        }
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.isEmpty(); }
    QString slavePath() const { return slavePath_; }

    bool write(const QByteArray& bytes) {
        return ::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())) ==
               bytes.size();
    }

    // Writes all of a burst larger than the terminal holds, as fast as the
    // reader empties it; Qt's events keep running, since the reader is them.
    bool writeAll(const QByteArray& bytes, int deadlineMs = 5000) {
        qsizetype at = 0;
        QDeadlineTimer deadline(deadlineMs);
        while (at < bytes.size() && !deadline.hasExpired()) {
            pollfd pfd{master_, POLLOUT, 0};
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT)) {
                const ssize_t n =
                    ::write(master_, bytes.constData() + at,
                            static_cast<size_t>(std::min<qsizetype>(bytes.size() - at, 1024)));
                if (n > 0) {
                    at += n;
                    continue;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return at == bytes.size();
    }

    // Reads until `count` bytes have come or `deadlineMs` passed, whichever is
    // first. Qt's events keep running meanwhile, since the port writes from them.
    QByteArray read(qsizetype count, int deadlineMs = 3000) {
        QByteArray got;
        QDeadlineTimer deadline(deadlineMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 5) <= 0) {
                continue;
            }
            if (!(pfd.revents & POLLIN)) {
                break;
            }
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, n);
        }
        return got;
    }

    // Like a pulled cable: the far end disappears.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    QString slavePath_;
};
