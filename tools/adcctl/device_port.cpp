#include "device_port.hpp"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>

#include "link_facts.hpp"
#include "network_name.hpp"
#include "port_opener.hpp"
#include "posix_errors.hpp"
#include "tcp_connect.hpp"

namespace adcctl {

DevicePort::DevicePort(QObject* parent) : QObject(parent) {
    connect(&serial_, &QSerialPort::readyRead, this, &DevicePort::readyRead);
    connect(&socket_, &QTcpSocket::readyRead, this, &DevicePort::readyRead);
    connect(&serial_, &QSerialPort::errorOccurred, this, &DevicePort::onSerialError);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &DevicePort::onSocketError);
    connect(&socket_, &QTcpSocket::disconnected, this, &DevicePort::reportLost);
    connect(&hangUp_, &adc::serial::HangUpWatch::hungUp, this, &DevicePort::reportLost);
}

DevicePort::~DevicePort() {
    close();
}

std::string DevicePort::displayName(const std::string& name) {
    // Byte for byte: a name that is not UTF-8 must not turn into another one.
    if (adc::serial::isNetworkName(QString::fromStdString(name)) || name.empty() ||
        name.front() == '/' || name.front() == '.') {
        return name;
    }
    return "/dev/" + name;
}

void DevicePort::open(const std::string& name) {
    QString given = QString::fromStdString(name);
    if (!adc::serial::isNetworkName(given) && given.toStdString() != name) {
        // The device itself has a plain name (/dev/ttyUSB0, /dev/pts/3): find
        // it by the bytes given, and open it by that.
        char resolved[PATH_MAX];
        if (::realpath(displayName(name).c_str(), resolved) != nullptr) {
            given = QFile::decodeName(resolved);
        }
    }
    open(given);
}

void DevicePort::open(const QString& name) {
    network_ = adc::serial::isNetworkName(name);
    lost_ = false;
    greeting_.clear();
    if (network_) {
        adc::serial::connectAdcSocket(socket_, name);
    } else {
        adc::serial::openAdcPort(serial_, name);
        // Some Qt versions never report a hang-up on their own.
        if (!hangUp_.watch(serial_)) {
            serial_.close();
            throw adc::serial::OpenError(adc::serial::OpenFailure::NoDescriptors,
                                         QStringLiteral("no descriptor left"));
        }
    }
    // Only now: the open's own errors (a pty's refused modem lines, a
    // refused connection) are the exception's business, not a loss.
    open_ = true;
}

bool DevicePort::isOpen() const {
    return open_;
}

void DevicePort::close() {
    open_ = false;
    hangUp_.stop();
    if (serial_.isOpen()) {
        serial_.close();
    }
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        // What was written is already with the kernel, which still sends it
        // before the connection ends.
        socket_.abort();
    }
}

bool DevicePort::write(const char* data, qint64 size) {
    return open_ && device()->write(data, size) == size;
}

QByteArray DevicePort::readAll() {
    const QByteArray bytes = device()->readAll();
    greeting_.note(bytes);
    return bytes;
}

QByteArray DevicePort::readWaiting() {
    if (open_ && device()->bytesAvailable() == 0) {
        device()->waitForReadyRead(0);
    }
    return open_ ? readAll() : QByteArray();
}

void DevicePort::discardInput() {
    greeting_.note(device()->readAll());
    if (!network_) {
        serial_.clear(QSerialPort::Input);
        return;
    }
    // What the kernel holds for the socket reaches Qt's buffer only on the
    // next notification; fetch it now so it is dropped too.
    while (socket_.state() == QAbstractSocket::ConnectedState && socket_.waitForReadyRead(0)) {
        greeting_.note(socket_.readAll());
    }
}

bool DevicePort::inputWaiting() {
    if (!open_) {
        return false;
    }
    if (device()->bytesAvailable() > 0) {
        return true;
    }
    const auto fd = network_ ? static_cast<int>(socket_.socketDescriptor())
                             : static_cast<int>(serial_.handle());
    pollfd in{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0;
}

bool DevicePort::waitUntilSent(int timeoutMs, std::string* error) {
    if (network_) {
        const QDeadlineTimer deadline(timeoutMs);
        while (open_ && socket_.bytesToWrite() > 0) {
            if (!socket_.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                break;
            }
        }
        if (!open_ || lost_ || socket_.bytesToWrite() > 0) {
            *error = errorString();
            return false;
        }
        return true;
    }
    const bool written = serial_.waitForBytesWritten(timeoutMs);
    if (!open_ || lost_ || !written) {
        *error = errorString();
        return false;
    }
    // Written means handed to the driver; the process may end right after,
    // so wait until the bytes have left the port.
    if (::tcdrain(static_cast<int>(serial_.handle())) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string DevicePort::errorString() const {
    return device()->errorString().toStdString();
}

adc::LinkFacts DevicePort::linkFacts() const {
    if (network_) {
        return {adc::LinkKind::Network, std::chrono::microseconds{0}};
    }
    return adc::serial::linkFactsOf(static_cast<int>(serial_.handle()));
}

QIODevice* DevicePort::device() {
    return network_ ? static_cast<QIODevice*>(&socket_) : static_cast<QIODevice*>(&serial_);
}

const QIODevice* DevicePort::device() const {
    return network_ ? static_cast<const QIODevice*>(&socket_)
                    : static_cast<const QIODevice*>(&serial_);
}

void DevicePort::onSerialError(QSerialPort::SerialPortError error) {
    if (!open_ || error == QSerialPort::NoError) {
        return;
    }
    if (adc::serial::classifyRuntimeError(error, adc::serial::lineHungUp(serial_)) ==
        adc::serial::RuntimeErrorKind::DeviceLost) {
        reportLost();
        return;
    }
    serial_.clearError();
}

void DevicePort::onSocketError(QAbstractSocket::SocketError error) {
    if (open_ &&
        adc::serial::classifySocketError(error) == adc::serial::RuntimeErrorKind::DeviceLost) {
        reportLost();
    }
}

void DevicePort::reportLost() {
    if (!open_ || lost_) {
        return;
    }
    lost_ = true;
    if (network_) {
        // The server's last words, which may be why it hung up.
        greeting_.note(socket_.peek(socket_.bytesAvailable()));
    }
    emit lost();
}

void DevicePort::awaitServerRefusal(int timeoutMs) {
    if (!network_) {
        return;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (open_ && !lost_ && greeting_.verdict() == adc::serial::Greeting::Undecided &&
           socket_.state() == QAbstractSocket::ConnectedState) {
        const auto left = deadline.remainingTime();
        // A hang-up ends the wait through reportLost.
        if (left <= 0 || !socket_.waitForReadyRead(static_cast<int>(left))) {
            break;
        }
        greeting_.note(socket_.readAll());
    }
}

bool DevicePort::refusedAsInUse() const {
    return network_ && greeting_.verdict() == adc::serial::Greeting::PortInUse;
}

std::string DevicePort::serverWords() const {
    return network_ ? greeting_.words().toStdString() : std::string();
}

} // namespace adcctl
