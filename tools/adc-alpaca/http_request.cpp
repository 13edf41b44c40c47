#include "http_request.hpp"

#include <QList>
#include <cctype>
#include <charconv>

namespace alpaca {

namespace {

bool isTokenChar(char c) {
    static constexpr QByteArrayView kSeparators = "()<>@,;:\\\"/[]?={} \t";
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && !kSeparators.contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (!isTokenChar(c)) {
            return false;
        }
    }
    return true;
}

// Field values may hold visible characters, spaces and tabs, and bytes above
// 127; never control characters, which could split a line downstream.
bool isFieldValue(QByteArrayView text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127) {
            return false;
        }
    }
    return true;
}

// Spaces and tabs around a field value, and nothing else: a CR, VT or FF
// there is a control character like any other, to be refused.
QByteArray withoutOptionalSpace(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text.toByteArray();
}

} // namespace

// Compares byte for byte, so the caller must pass the name in lower case, as parseHead stores it.
std::optional<QByteArray> HttpRequest::header(QByteArrayView lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return std::nullopt;
}

// Connection is a comma-separated list, so "Keep-Alive, Upgrade" is lowered, split and trimmed
// before words are compared. HTTP/1.1 stays open unless told "close"; HTTP/1.0 closes unless told
// "keep-alive".
bool HttpRequest::keepAlive() const {
    const QByteArray connection = header("connection").value_or(QByteArray()).toLower();
    const auto has = [&](QByteArrayView word) {
        for (const QByteArray& part : connection.split(',')) {
            if (part.trimmed() == word) {
                return true;
            }
        }
        return false;
    };
    return minorVersion >= 1 ? !has("close") : has("keep-alive");
}

HttpRequestReader::State HttpRequestReader::fail(int status, const char* reason) {
    failed_ = true;
    fault_ = {status, QByteArray(reason)};
    buffer_.clear();
    return State::Failed;
}

// Empty input is useful too: it still runs advance, which may find a whole request left in the
// buffer by the previous one.
HttpRequestReader::State HttpRequestReader::feed(QByteArrayView bytes) {
    if (failed_) {
        return State::Failed;
    }
    // The server feeds no more than fills what is kept here to the size of
    // one request (maxHeadBytes + maxBodyBytes), and none while a request is
    // being answered.
    buffer_.append(bytes);
    return advance();
}

HttpRequestReader::State HttpRequestReader::advance() {
    if (!headDone_) {
        // Empty lines before a request are allowed and skipped.
        while (buffer_.startsWith("\r\n") || buffer_.startsWith('\n')) {
            buffer_.remove(0, buffer_.startsWith('\n') ? 1 : 2);
        }
        // The head ends at the first empty line, whichever way each line
        // ends (CRLF, or a bare LF, which recipients may take): end is the
        // LF of the last header line.
        qsizetype end = buffer_.indexOf("\n\r\n");
        qsizetype endLength = 3;
        const qsizetype bare = buffer_.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            endLength = 2;
        }
        if (end < 0) {
            if (buffer_.size() > limits_.maxHeadBytes) {
                return fail(431, "request head too large");
            }
            return State::NeedMore;
        }
        if (end + endLength > limits_.maxHeadBytes) {
            return fail(431, "request head too large");
        }
        if (const State s = parseHead(end); s == State::Failed) {
            return s;
        }
        buffer_.remove(0, end + endLength);
        headDone_ = true;
    }
    if (buffer_.size() < bodyLength_) {
        return State::NeedMore;
    }
    current_.body = buffer_.left(bodyLength_);
    buffer_.remove(0, bodyLength_);
    complete_ = true;
    return State::Complete;
}

HttpRequestReader::State HttpRequestReader::parseHead(qsizetype headEnd) {
    const QByteArray head = buffer_.left(headEnd);
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    const QList<QByteArray> parts = lines.front().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        return fail(400, "malformed request line");
    }
    current_ = HttpRequest{};
    current_.method = parts[0];
    const QByteArray& version = parts[2];
    if (version == "HTTP/1.1") {
        current_.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        current_.minorVersion = 0;
    } else if (version.startsWith("HTTP/")) {
        return fail(505, "HTTP version not supported");
    } else {
        return fail(400, "malformed request line");
    }
    const QByteArray& target = parts[1];
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) {
            return fail(400, "malformed request target");
        }
    }
    if (!target.startsWith('/')) {
        return fail(400, "the request target must be a path");
    }
    const qsizetype question = target.indexOf('?');
    current_.path = question < 0 ? target : target.left(question);
    current_.query = question < 0 ? QByteArray() : target.mid(question + 1);
    if (lines.size() - 1 > limits_.maxHeaders) {
        return fail(431, "too many header lines");
    }
    std::optional<qsizetype> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            return fail(400, "malformed header line");
        }
        QByteArray name = line.left(colon).toLower();
        QByteArray value = withoutOptionalSpace(QByteArrayView(line).sliced(colon + 1));
        if (!isFieldValue(value)) {
            return fail(400, "malformed header value");
        }
        if (name == "transfer-encoding") {
            return fail(501, "transfer encodings are not supported; send a Content-Length");
        }
        if (name == "content-length") {
            // Digits and nothing else: from_chars would take a sign too.
            qsizetype n = -1;
            const auto* end = value.constData() + value.size();
            const auto result = std::from_chars(value.constData(), end, n);
            if (value.isEmpty() || !std::isdigit(static_cast<unsigned char>(value.front())) ||
                result.ec != std::errc() || result.ptr != end || n < 0) {
                return fail(400, "malformed Content-Length");
            }
            // Even the same length twice: a proxy in front may have read
            // the request differently, so no second reading is guessed at.
            if (contentLength) {
                return fail(400, "more than one Content-Length header");
            }
            if (n > limits_.maxBodyBytes) {
                return fail(413, "request body too large");
            }
            contentLength = n;
        }
        current_.headers.emplace_back(std::move(name), std::move(value));
    }
    bodyLength_ = contentLength.value_or(0);
    return State::NeedMore;
}

// buffer_ is left alone on purpose: it may already hold the start of the next request.
HttpRequest HttpRequestReader::take() {
    HttpRequest request = std::move(current_);
    current_ = HttpRequest{};
    headDone_ = false;
    complete_ = false;
    bodyLength_ = 0;
    return request;
}

// False once the whole body is in the buffer, as the client then did not wait for permission.
bool HttpRequestReader::wantsContinue() const {
    return headDone_ && !complete_ && buffer_.size() < bodyLength_ &&
           current_.header("expect").value_or(QByteArray()).toLower() == "100-continue";
}

} // namespace alpaca
