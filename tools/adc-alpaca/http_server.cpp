#include "http_server.hpp"

#include "half_close.hpp"

#include <QElapsedTimer>
#include <algorithm>

namespace alpaca {

namespace {

qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// What a connection is refused with when every slot holds a client that is
// busy; also how long the refused client has to read it.
constexpr int kRefusalLingerMs = 1000;

} // namespace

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
        if (connections() >= limits_.maxConnections && !evictOne()) {
            refuse(socket);
            continue;
        }
        auto* connection = new HttpConnection(socket, *this);
        open_.push_back(connection);
        connect(connection, &HttpConnection::closed, this, [this, connection] {
            std::erase(open_, connection);
            connection->deleteLater();
        });
    }
}

// One whose last reply is sent and that only waits for the client to go
// goes first, then one that has never sent a byte (the oldest of them), then
// the one idle the longest between requests: a client is held up only by
// those that are busy.
bool HttpServer::evictOne() {
    HttpConnection* chosen = nullptr;
    const auto rank = [](const HttpConnection* c) {
        return c->finished() ? 0 : c->silent() ? 1 : 2;
    };
    for (HttpConnection* c : open_) {
        if (!c->idle() && !c->finished()) {
            continue;
        }
        if (!chosen || rank(c) < rank(chosen) ||
            (rank(c) == rank(chosen) && c->idleSince() < chosen->idleSince())) {
            chosen = c;
        }
    }
    if (!chosen) {
        return false;
    }
    emit connectionEvicted(chosen->peer());
    chosen->evict();
    return true;
}

// The 503 goes out at once; what the client sent or still sends is read and
// dropped until it closes, so that closing never resets the connection
// under the reply it has yet to read.
void HttpServer::refuse(QTcpSocket* socket) {
    emit connectionRefused(socket->peerAddress());
    if (refusing_ >= limits_.maxRefusals) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++refusing_;
    socket->setParent(this);
    socket->setReadBufferSize(limits_.request.maxHeadBytes);
    connect(socket, &QObject::destroyed, this, [this] { --refusing_; });
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRefusalLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(
        serialize(HttpResponse::text(503, "too many connections; try again later"), false));
    socket->readAll();
    shutDownSending(*socket);
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer& server)
    : QObject(&server), socket_(socket), server_(server), limits_(server.limits_),
      reader_(limits_.request), peer_(socket->peerAddress()), idleSince_(steadyMs()) {
    socket_->setParent(this);
    // Qt's own buffer is what the client has sent ahead; the kernel holds the
    // rest, and the client waits.
    socket_->setReadBufferSize(limits_.maxUnreadBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        if (closing_) {
            socket_->readAll(); // after the last reply: read only to be dropped
            return;
        }
        process();
        if (!closing_ && socket_->bytesAvailable() >= limits_.maxUnreadBytes) {
            cut(QStringLiteral("it sent %1 bytes ahead of its replies")
                    .arg(socket_->bytesAvailable()));
        }
    });
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::process);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::close);
    // A connection that sends nothing has the time of a request, not of a
    // kept-alive one.
    timer_.start(limits_.requestTime);
    process();
}

bool HttpConnection::idle() const {
    return !busy_ && !closing_ && reader_.idle() && socket_->bytesAvailable() == 0 &&
           socket_->bytesToWrite() == 0;
}

void HttpConnection::process() {
    // One request at a time, and none while the client leaves earlier
    // replies unread: what it sends meanwhile waits in Qt's buffer, up to
    // maxUnreadBytes, and then in the kernel.
    while (!busy_ && !closing_ && socket_->bytesToWrite() <= limits_.maxUnsentBytes) {
        // Never more in the reader than one request may be: pipelined
        // requests it already holds are taken before anything more is read.
        const QByteArray bytes = socket_->read(std::max<qsizetype>(
            0, limits_.request.maxHeadBytes + limits_.request.maxBodyBytes - reader_.buffered()));
        silent_ = silent_ && bytes.isEmpty();
        const bool wasIdle = reader_.idle();
        const auto state = reader_.feed(bytes);
        if (state == HttpRequestReader::State::Failed) {
            const HttpFault& fault = reader_.fault();
            answer(HttpResponse::text(fault.status, fault.reason), false);
            return;
        }
        if (state == HttpRequestReader::State::NeedMore) {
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
        busy_ = true;
        continueSent_ = false;
        const HttpRequest request = reader_.take();
        if (const auto refusal = server_.hosts_.refusal(request)) {
            if (refusal->status == 403) {
                emit server_.hostRefused(peer_, QString::fromUtf8(refusal->reason));
            }
            answer(HttpResponse::text(refusal->status, refusal->reason), false);
            return;
        }
        const bool keepAlive = request.keepAlive();
        QPointer<HttpConnection> self(this);
        server_.handler_(request, peer_, [self, keepAlive](const HttpResponse& response) {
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
    // What the kernel takes is off our hands; what it does not is this
    // client's to read, and bounded.
    socket_->flush();
    if (socket_->bytesToWrite() > limits_.maxUnsentBytes) {
        cut(QStringLiteral("it left %1 bytes of replies unread").arg(socket_->bytesToWrite()));
        return;
    }
    if (!keepAlive) {
        closing_ = true;
        timer_.start(limits_.requestTime); // to have the reply read, then go
        if (!shutDownSending(*socket_)) {
            socket_->disconnectFromHost();
        }
        return;
    }
    idleSince_ = steadyMs();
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

void HttpConnection::evict() {
    socket_->abort();
    close();
}

void HttpConnection::cut(const QString& why) {
    emit server_.clientCut(peer_, why);
    socket_->abort();
    close();
}

void HttpConnection::close() {
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->abort();
    }
    if (!closed_) {
        closed_ = true;
        closing_ = true;
        timer_.stop();
        emit closed();
    }
}

} // namespace alpaca
