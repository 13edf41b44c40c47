// A small HTTP/1.1 server for the Alpaca API. Every connection is read
// without ever blocking the event loop, one request at a time; what a client
// may hold is bounded (connections, request size, the time to send a request,
// replies it does not read), so a slow or hostile client costs the others
// nothing and never holds up the device.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>

#include "http_request.hpp"
#include "http_response.hpp"

namespace alpaca {

struct HttpServerLimits {
    int maxConnections = 64;
    // From a request's first byte to its last.
    std::chrono::milliseconds requestTime{10000};
    // A kept-alive connection on which nothing comes.
    std::chrono::milliseconds idleTime{60000};
    // Replies waiting for a client that does not read them.
    qsizetype maxUnsentBytes = 65536;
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
    int connections() const { return open_; }

signals:
    // A connection turned away because the limit was reached.
    void connectionRefused(const QHostAddress& peer);

private:
    void onNewConnection();

    Handler handler_;
    HttpServerLimits limits_;
    QTcpServer server_;
    int open_ = 0;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, const Handler& handler, const HttpServerLimits& limits,
                   QObject* parent);

signals:
    void closed();

private:
    void process();
    void answer(const HttpResponse& response, bool keepAlive);
    void onTimeout();
    void close();

    QTcpSocket* socket_;
    const Handler& handler_;
    const HttpServerLimits& limits_;
    HttpRequestReader reader_;
    QTimer timer_;
    QHostAddress peer_;
    bool busy_ = false;
    bool closing_ = false;
    bool continueSent_ = false;
    bool closed_ = false;
};

} // namespace alpaca
