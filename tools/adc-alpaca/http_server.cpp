/*
 * Accepts connections up to a limit and runs each through a cycle of reading a request, handing it
 * to the handler and writing the reply. process drives the cycle and answer ends it, with busy_
 * keeping a second request from starting in between and closing_ stopping all further reading. A
 * single timer per connection serves in turn as the idle limit, the limit for a request to arrive
 * and the limit for a last reply to be read. HttpServer counts open connections and learns from
 * closed when one is gone.
 */
#include "http_server.hpp"

namespace alpaca {

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!server_.listen(address, port)) {
        *error = server_.errorString();
        return false;
    }
    return true;
}

void HttpServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (open_ >= limits_.maxConnections) {
            emit connectionRefused(socket->peerAddress());
            socket->write(
                serialize(HttpResponse::text(503, "too many connections; try again later"), false));
            // Closes after the queued 503 has been written, so the client can still learn why it
            // was turned away.
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A client that never reads does not keep even this one.
            QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
            continue;
        }
        ++open_;
        auto* connection = new HttpConnection(socket, handler_, limits_, this);
        connect(connection, &HttpConnection::closed, this, [this, connection] {
            --open_;
            // Deferred because closed is emitted from inside the connection's own methods, which
            // still run when this slot is called.
            connection->deleteLater();
        });
    }
}

// handler and limits are kept as references, so whatever passes them in must keep them alive as
// long as the connection.
HttpConnection::HttpConnection(QTcpSocket* socket, const Handler& handler,
                               const HttpServerLimits& limits, QObject* parent)
    : QObject(parent), socket_(socket), handler_(handler), limits_(limits), reader_(limits.request),
      peer_(socket->peerAddress()) {
    socket_->setParent(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::process);
    // Once enough of the unsent replies has gone out, this restarts a loop that had stopped at
    // maxUnsentBytes.
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::process);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::close);
    timer_.start(limits_.idleTime);
    // Bytes may have arrived before readyRead was connected, and no signal would announce them
    // again.
    process();
}

void HttpConnection::process() {
    // One request at a time, and none while the client leaves earlier
    // replies unread: what it sends meanwhile waits in the kernel.
    while (!busy_ && !closing_ && socket_->bytesToWrite() <= limits_.maxUnsentBytes) {
        // One read takes at most 8192 + 16384 = 24576 bytes with the default limits. It may also
        // return nothing, and feed then works on what the reader still holds.
        const QByteArray bytes =
            socket_->read(limits_.request.maxHeadBytes + limits_.request.maxBodyBytes);
        const bool wasIdle = reader_.idle();
        const auto state = reader_.feed(bytes);
        if (state == HttpRequestReader::State::Failed) {
            const HttpFault& fault = reader_.fault();
            answer(HttpResponse::text(fault.status, fault.reason), false);
            return;
        }
        if (state == HttpRequestReader::State::NeedMore) {
            // The clock starts at the first byte and is not restarted by later ones, so sending a
            // byte now and then does not buy more time. Blank lines alone leave the reader idle
            // and the idle timer running.
            if (wasIdle && !reader_.idle()) {
                timer_.start(limits_.requestTime); // the request has begun
            }
            if (reader_.wantsContinue() && !continueSent_) {
                continueSent_ = true;
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (socket_->bytesAvailable() == 0) {
                return;
            }
            continue;
        }
        timer_.stop();
        // Must be set before the handler is called: a handler that replies at once runs answer,
        // which clears it, and setting it afterwards would block the connection for good.
        busy_ = true;
        continueSent_ = false;
        const HttpRequest request = reader_.take();
        const bool keepAlive = request.keepAlive();
        // The reply may come after the client has gone and the connection is deleted; the QPointer
        // is then null and the reply is dropped.
        QPointer<HttpConnection> self(this);
        handler_(request, peer_, [self, keepAlive](const HttpResponse& response) {
            if (self) {
                self->answer(response, keepAlive);
            }
        });
    }
}

void HttpConnection::answer(const HttpResponse& response, bool keepAlive) {
    if (closing_) {
        return;
    }
    busy_ = false;
    socket_->write(serialize(response, keepAlive));
    if (!keepAlive) {
        closing_ = true;
        timer_.start(limits_.requestTime); // to have the reply read, then go
        socket_->disconnectFromHost();
        return;
    }
    // Bytes left in the reader mean that the next request has already begun, so it gets the
    // shorter limit.
    timer_.start(reader_.idle() ? limits_.idleTime : limits_.requestTime);
    // A request that came along with this one is answered next.
    QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

void HttpConnection::onTimeout() {
    if (busy_) {
        return; // the device is slow, not the client
    }
    // A half-received request is told 408. An idle connection, or one whose last reply was not
    // read in time, is cut without a word.
    if (!closing_ && !reader_.idle()) {
        answer(HttpResponse::text(408, "the request took too long to arrive"), false);
        return;
    }
    socket_->abort();
    close();
}

void HttpConnection::close() {
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        // abort emits disconnected, which calls this method again from within; closed_ ensures
        // that closed is emitted once and the server's count drops by one.
        socket_->abort();
    }
    if (!closed_) {
        closed_ = true;
        closing_ = true;
        emit closed();
    }
}

} // namespace alpaca
