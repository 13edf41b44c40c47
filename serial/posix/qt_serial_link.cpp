#include "qt_serial_link.hpp"

#include "link_facts.hpp"
#include "port_opener.hpp"
#include "posix_errors.hpp"

namespace adc::serial {

QtSerialLink::QtSerialLink(QObject* parent) : SerialLink(parent) {
    connect(&chunker_, &ReadChunker::chunkReady, this, &SerialLink::dataReceived);
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialLink::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialLink::onError);
    connect(&hangUp_, &HangUpWatch::hungUp, this, &QtSerialLink::onHungUp);
}

QtSerialLink::~QtSerialLink() {
    checking_.cancel();
    closePort();
}

void QtSerialLink::StartComm() {
    if (port_.isOpen() || checking_.running()) {
        throw OpenError(OpenFailure::InUse, QStringLiteral("port already open"));
    }
    chunker_.clear();
    openAdcPort(port_, CommName);
    finishOpen();
}

void QtSerialLink::StartCommLater(OpenDone done) {
    if (port_.isOpen() || checking_.running()) {
        done(OpenError(OpenFailure::InUse, QStringLiteral("port already open")));
        return;
    }
    const QString name = CommName;
    openLater<CheckedPort>(
        checking_, name, std::move(done), [name] { return checkAdcPort(name); },
        [this](CheckedPort checked) {
            chunker_.clear();
            openCheckedPort(port_, checked);
            finishOpen();
        });
}

void QtSerialLink::finishOpen() {
    // Without the watch a pulled cable goes unnoticed on some Qt versions.
    if (!hangUp_.watch(port_)) {
        closePort();
        throw OpenError(OpenFailure::NoDescriptors, QStringLiteral("no descriptor left"));
    }
    facts_ = linkFactsOf(static_cast<int>(port_.handle()));
    chunker_.setSilence(quietAfterReply(facts_));
}

void QtSerialLink::StopComm() {
    checking_.cancel();
    if (!port_.isOpen()) {
        return;
    }
    // Bytes that had arrived before the close still reach the window, after it.
    // Errors from a last look at a dead line are of no interest here.
    closing_ = true;
    port_.waitForReadyRead(0);
    closing_ = false;
    chunker_.flushLater(port_.readAll());
    closePort();
}

bool QtSerialLink::WriteCommData(const char* data, qsizetype length) {
    if (!port_.isOpen() || length <= 0) {
        return false;
    }
    return port_.write(data, length) == length;
}

void QtSerialLink::onReadyRead() {
    chunker_.feed(port_.readAll());
}

void QtSerialLink::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || closing_ || !port_.isOpen()) {
        return;
    }
    if (classifyRuntimeError(error, lineHungUp(port_)) == RuntimeErrorKind::Harmless) {
        port_.clearError();
        return;
    }
    loseDevice();
}

void QtSerialLink::onHungUp() {
    if (closing_ || !port_.isOpen()) {
        return;
    }
    // The last bytes the device sent before the line went may still wait in
    // the kernel: they are part of what it said.
    closing_ = true;
    port_.waitForReadyRead(0);
    closing_ = false;
    if (!port_.isOpen()) {
        return;
    }
    chunker_.feed(port_.readAll());
    loseDevice();
}

void QtSerialLink::loseDevice() {
    // Closing at once is what stops QSerialPort from re-reporting the dead
    // descriptor in a tight loop. The window hears of it after this call
    // stack has unwound, since it may open a modal message box.
    chunker_.flush();
    closePort();
    QMetaObject::invokeMethod(this, &SerialLink::deviceLost, Qt::QueuedConnection);
}

void QtSerialLink::closePort() {
    // Purging a dead descriptor reports errors of its own; they are not news.
    closing_ = true;
    chunker_.clear();
    hangUp_.stop();
    if (port_.isOpen()) {
        port_.clear(QSerialPort::AllDirections);
        port_.close();
    }
    port_.clearError();
    closing_ = false;
}

} // namespace adc::serial
