#include "win_serial_link.hpp"

#include <chrono>
#include <stdexcept>

#include "com_port_io.hpp"
#include "com_port_opener.hpp"
#include "serial_errors.hpp"
#include "serial_port_link.hpp"

namespace adc::serial {

std::unique_ptr<SerialLink> makeSerialPortLink(QObject* parent) {
    return std::make_unique<WinSerialLink>(parent);
}

WinSerialLink::WinSerialLink(QObject* parent) : SerialLink(parent) {}

WinSerialLink::~WinSerialLink() {
    opening_.cancel();
    // Nothing may reach a window that is going away: no delivery is queued.
    io_.reset();
}

void WinSerialLink::StartComm() {
    if (io_ || opening_.running()) {
        throw OpenError(OpenFailure::InUse, QStringLiteral("port already open"));
    }
    const QString name = CommName;
    adopt(openComPort(name), name);
}

void WinSerialLink::StartCommLater(OpenDone done) {
    if (io_ || opening_.running()) {
        done(OpenError(OpenFailure::InUse, QStringLiteral("port already open")));
        return;
    }
    const QString name = CommName;
    openLater<ComHandle>(
        opening_, name, std::move(done), [name] { return openComPort(name); },
        [this, name](ComHandle handle) { adopt(handle, name); },
        [](ComHandle& handle) { closeComPort(handle); });
}

void WinSerialLink::adopt(ComHandle handle, const QString& name) {
    const quint64 session = ++session_;
    try {
        // The reader's and writer's threads hand over through this object's
        // event queue; `this` outlives them, since closing joins them.
        io_ = std::make_unique<ComPortIo>(
            handle,
            [this](const QByteArray& chunk) {
                const bool full = chunk.size() >= static_cast<qsizetype>(ComPortIo::kMaxRead);
                QMetaObject::invokeMethod(
                    this, [this, chunk, full] { deliver(chunk, full); }, Qt::QueuedConnection);
            },
            [this, session] {
                QMetaObject::invokeMethod(
                    this, [this, session] { onLineFailed(session); }, Qt::QueuedConnection);
            });
    } catch (const std::exception& e) {
        closeComPort(handle);
        throw OpenError(OpenFailure::Other,
                        name + QStringLiteral(": cannot start the port's reader and writer: ") +
                            QString::fromLocal8Bit(e.what()));
    }
}

void WinSerialLink::StopComm() {
    opening_.cancel();
    if (io_) {
        closePort();
    }
}

bool WinSerialLink::WriteCommData(const char* data, qsizetype length) {
    if (!io_ || length <= 0) {
        return false;
    }
    return io_->queue(data, length);
}

void WinSerialLink::deliver(const QByteArray& chunk, bool cutBySize) {
    const auto now = std::chrono::steady_clock::now();
    times_ = {now, now, cutBySize};
    emit dataReceived(chunk);
}

void WinSerialLink::deliverLater(const QByteArray& bytes) {
    const qsizetype most = static_cast<qsizetype>(ComPortIo::kMaxRead);
    for (qsizetype at = 0; at < bytes.size(); at += most) {
        const QByteArray chunk = bytes.mid(at, most);
        const bool cut = at + most < bytes.size();
        QMetaObject::invokeMethod(
            this, [this, chunk, cut] { deliver(chunk, cut); }, Qt::QueuedConnection);
    }
}

void WinSerialLink::closePort() {
    const std::unique_ptr<ComPortIo> io = std::move(io_);
    // A failure noticed by the reader or writer of this session and not yet
    // handled is of a port we closed ourselves: no deviceLost for it.
    ++session_;
    deliverLater(io->stop());
}

void WinSerialLink::onLineFailed(quint64 session) {
    if (session != session_ || !io_) {
        return;
    }
    closePort();
    // Queued behind the last chunks, so the window reads them first.
    QMetaObject::invokeMethod(this, &SerialLink::deviceLost, Qt::QueuedConnection);
}

} // namespace adc::serial
