// One HTTP reply, and its bytes on the wire.
#pragma once

#include <QByteArray>

namespace alpaca {

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QByteArray allow; // for 405: the methods the resource takes

    static HttpResponse text(int status, const QByteArray& reason);
    static HttpResponse json(const QByteArray& body);
    static HttpResponse html(const QByteArray& body);
};

const char* reasonPhrase(int status);

// Status line, headers and body. With keepAlive false the reply says the
// connection closes after it.
QByteArray serialize(const HttpResponse& response, bool keepAlive, bool headOnly = false);

} // namespace alpaca
