// A small HTTP/1.1 server for the Alpaca API. Every connection is read
// without ever blocking the event loop, one request at a time; what a client
// may hold is bounded (connections, request size, the time to send a request,
// what it sends ahead and the replies it does not read), so a slow or hostile
// client costs the others nothing and never holds up the device.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

#include "host_check.hpp"
#include "http_request.hpp"
#include "http_response.hpp"

namespace alpaca {

struct HttpServerLimits {
    int maxConnections = 64;
    // From a connection's start, or a request's first byte, to its last.
    std::chrono::milliseconds requestTime{10000};
    // A kept-alive connection on which nothing comes after a reply.
    std::chrono::milliseconds idleTime{60000};
    // What a client sends ahead while a request of its is being answered;
    // more is cut.
    qsizetype maxUnreadBytes = 65536;
    // Replies waiting for a client that does not read them; more is cut.
    qsizetype maxUnsentBytes = 65536;
    // Connections turned away with their 503, waiting for the client to go.
    int maxRefusals = 64;
    HttpLimits request;
};

// Answers a request; may do so later (the device is slow), exactly once.
using Reply = std::function<void(const HttpResponse&)>;
using Handler = std::function<void(const HttpRequest&, const QHostAddress& peer, Reply)>;

class HttpConnection;

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(Handler handler, HttpServerLimits limits = {}, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }
    QHostAddress address() const { return server_.serverAddress(); }
    int connections() const { return static_cast<int>(open_.size()); }
    void setHostCheck(HostCheck check) { hosts_ = std::move(check); }

signals:
    // A connection turned away because every slot holds a client that is busy.
    void connectionRefused(const QHostAddress& peer);
    // An idle connection closed to make room for a new one.
    void connectionEvicted(const QHostAddress& peer);
    // A client cut for holding more than its share, or a request refused for
    // the name it was sent to.
    void clientCut(const QHostAddress& peer, const QString& why);
    void hostRefused(const QHostAddress& peer, const QString& why);

private:
    void onNewConnection();
    bool evictOne();
    void refuse(QTcpSocket* socket);

    Handler handler_;
    HttpServerLimits limits_;
    HostCheck hosts_;
    QTcpServer server_;
    std::vector<HttpConnection*> open_;
    int refusing_ = 0;
    friend class HttpConnection;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer& server);

    // Nothing in hand: no request begun or being answered, nothing unsent.
    bool idle() const;
    // Not a byte received yet.
    bool silent() const { return silent_; }
    // Its last reply given; it waits only for the client to close.
    bool finished() const { return closing_ && !closed_ && !socket_->bytesToWrite(); }
    // When it last became idle (steady clock, ms).
    qint64 idleSince() const { return idleSince_; }
    const QHostAddress& peer() const { return peer_; }
    void evict();

signals:
    void closed();

private:
    void process();
    void answer(const HttpResponse& response, bool keepAlive);
    void onTimeout();
    void cut(const QString& why);
    void close();

    QTcpSocket* socket_;
    HttpServer& server_;
    const HttpServerLimits& limits_;
    HttpRequestReader reader_;
    QTimer timer_;
    QHostAddress peer_;
    qint64 idleSince_ = 0;
    bool silent_ = true;
    bool busy_ = false;
    bool closing_ = false;
    bool continueSent_ = false;
    bool closed_ = false;
};

} // namespace alpaca
