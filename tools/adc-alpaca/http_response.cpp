#include "http_response.hpp"

namespace alpaca {

HttpResponse HttpResponse::text(int status, const QByteArray& reason) {
    return {
        status, "text/plain; charset=utf-8", reason.endsWith('\n') ? reason : reason + '\n', {}};
}

HttpResponse HttpResponse::json(const QByteArray& body) {
    return {200, "application/json; charset=utf-8", body, {}};
}

HttpResponse HttpResponse::html(const QByteArray& body) {
    return {200, "text/html; charset=utf-8", body, {}};
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

QByteArray serialize(const HttpResponse& response, bool keepAlive, bool headOnly) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (!response.allow.isEmpty()) {
        out += "Allow: " + response.allow + "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly) {
        out += response.body;
    }
    return out;
}

} // namespace alpaca
