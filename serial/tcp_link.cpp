#include "tcp_link.hpp"

#include "tcp_connect.hpp"

namespace adc::serial {

TcpLink::TcpLink(QObject* parent) : SerialLink(parent) {
    connect(&chunker_, &ReadChunker::chunkReady, this, &SerialLink::dataReceived);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpLink::connectionLost);
}

TcpLink::~TcpLink() {
    connecting_.cancel();
    closeSocket();
}

void TcpLink::prepareOpen() {
    if (open_ || connecting_.running()) {
        throw OpenError(OpenFailure::InUse, QStringLiteral("port already open"));
    }
    chunker_.clear();
    chunker_.setSilence(quietAfterReply(linkFacts()));
    greeting_.clear();
}

void TcpLink::StartComm() {
    prepareOpen();
    // A failed attempt's errors reach onError while open_ is still false:
    // they are the exception's business, not a lost device.
    connectAdcSocket(socket_, CommName);
    open_ = true;
}

void TcpLink::StartCommLater(OpenDone done) {
    try {
        prepareOpen();
    } catch (const OpenError& error) {
        done(error);
        return;
    }
    const QString name = CommName;
    openLater<SocketHandle>(
        connecting_, name, std::move(done), [name] { return connectAdcSocketHandle(name); },
        [this, name](SocketHandle socket) {
            adoptAdcSocket(socket_, socket, name);
            open_ = true;
        },
        [](SocketHandle& socket) { ConnectAttempts::closeSocket(socket); });
}

void TcpLink::StopComm() {
    connecting_.cancel();
    if (!open_) {
        return;
    }
    // As with the serial port, bytes that had arrived still reach the window,
    // after the close; a server that hung up meanwhile is not news here.
    closing_ = true;
    socket_.waitForReadyRead(0);
    chunker_.flushLater(socket_.readAll());
    closeSocket();
}

bool TcpLink::WriteCommData(const char* data, qsizetype length) {
    if (!open_ || length <= 0) {
        return false;
    }
    const bool queued = socket_.write(data, length) == length;
    // Out now rather than on the next turn of the event loop. A connection
    // found dead here is reported through deviceLost, like any other loss.
    socket_.flush();
    return queued;
}

void TcpLink::onReadyRead() {
    if (open_ && !closing_) {
        const QByteArray bytes = socket_.readAll();
        greeting_.note(bytes);
        chunker_.feed(bytes);
    }
}

void TcpLink::onError(QAbstractSocket::SocketError error) {
    if (!open_ || closing_) {
        return;
    }
    if (classifySocketError(error) == RuntimeErrorKind::DeviceLost) {
        connectionLost();
    }
}

void TcpLink::connectionLost() {
    if (!open_ || closing_) {
        return;
    }
    // What the server sent before it went still belongs to the window.
    const QByteArray rest = socket_.readAll();
    greeting_.note(rest);
    chunker_.feed(rest);
    chunker_.flush();
    closeSocket();
    // Heard after this call stack has unwound: the window may open a modal box.
    QMetaObject::invokeMethod(this,
                              greeting_.verdict() == Greeting::PortInUse
                                  ? &SerialLink::inUseByAnotherClient
                                  : &SerialLink::deviceLost,
                              Qt::QueuedConnection);
}

void TcpLink::closeSocket() {
    closing_ = true;
    chunker_.clear();
    // Discards what is still queued to go; nothing waits for the server.
    socket_.abort();
    open_ = false;
    closing_ = false;
}

} // namespace adc::serial
