// Reading one HTTP/1.1 request out of a connection's bytes, within bounds a
// hostile or broken client cannot push past: the head's size, the number of
// header lines and the body's size are all capped before anything is kept.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <utility>
#include <vector>

namespace alpaca {

struct HttpLimits {
    qsizetype maxHeadBytes = 8192; // request line and headers, line ends included
    int maxHeaders = 64;
    qsizetype maxBodyBytes = 16384;
};

struct HttpRequest {
    QByteArray method;
    QByteArray path;  // the target before '?', still percent-encoded
    QByteArray query; // after '?', without it
    int minorVersion = 1;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    // The first header of that name (lower case), if any.
    std::optional<QByteArray> header(QByteArrayView lowerName) const;
    // Whether the connection stays open after the reply.
    bool keepAlive() const;
};

// What went wrong with a request, as an HTTP status and a plain-text reason.
struct HttpFault {
    int status = 400;
    QByteArray reason;
};

class HttpRequestReader {
public:
    explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

    enum class State { NeedMore, Complete, Failed };

    // Takes more bytes of the connection; what follows a complete request stays
    // queued for the next one.
    State feed(QByteArrayView bytes);
    // After Complete: the request, and the reader is ready for the next.
    HttpRequest take();
    const HttpFault& fault() const { return fault_; }
    // Nothing of a request has arrived yet.
    bool idle() const { return buffer_.isEmpty() && !headDone_; }
    // Bytes held that no request taken yet has used.
    qsizetype buffered() const { return buffer_.size(); }
    // The head is complete, the body still to come, and the client asked to
    // hear first that it may send it.
    bool wantsContinue() const;

private:
    State fail(int status, const char* reason);
    State parseHead(qsizetype headEnd);
    State advance();

    HttpLimits limits_;
    QByteArray buffer_;
    HttpRequest current_;
    bool headDone_ = false;
    bool complete_ = false;
    qsizetype bodyLength_ = 0;
    HttpFault fault_;
    bool failed_ = false;
};

} // namespace alpaca
