// The oracle for adc-alpaca's HTTP request reader is Debian's http-parser
// (Node.js's): for any bytes, request after request, both read the same
// method, target, headers and body length, and use the same bytes for it, or
// both refuse; where only ours refuses, the request breaks one of the rules
// ours adds, checked here on what http-parser read. However the bytes are cut,
// ours reads the same, and it never holds more than a request and a read.
//
// Input: a flags byte (the limits, the cut sizes), then the connection's bytes.
#include <http_parser.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "http_request.hpp"

namespace {

struct Message {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // as sent
    std::size_t bodyLength = 0;
    int major = 0, minor = 0;
    std::size_t used = 0; // bytes of the stream, blank lines before it included
};

// ---- http-parser's reading of one request at the start of bytes ----------

struct ParserState {
    Message m;
    bool complete = false;
};

int onUrl(http_parser* p, const char* at, std::size_t n) {
    static_cast<ParserState*>(p->data)->m.target.append(at, n);
    return 0;
}
int onField(http_parser* p, const char* at, std::size_t n) {
    // One call per name: the bytes are given in one piece.
    auto* s = static_cast<ParserState*>(p->data);
    s->m.headers.emplace_back(std::string(at, n), std::string());
    return 0;
}
int onValue(http_parser* p, const char* at, std::size_t n) {
    static_cast<ParserState*>(p->data)->m.headers.back().second.append(at, n);
    return 0;
}
int onBody(http_parser* p, const char*, std::size_t n) {
    static_cast<ParserState*>(p->data)->m.bodyLength += n;
    return 0;
}
int onComplete(http_parser* p) {
    static_cast<ParserState*>(p->data)->complete = true;
    http_parser_pause(p, 1); // one request at a time
    return 0;
}

// Empty when http-parser refuses; a request with upgraded set when it
// reads one that switches protocols, after which it reads nothing more.
std::optional<Message> parseOne(const std::string& bytes, bool* upgrade, http_errno* error) {
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_url = onUrl;
    settings.on_header_field = onField;
    settings.on_header_value = onValue;
    settings.on_body = onBody;
    settings.on_message_complete = onComplete;
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    ParserState state;
    parser.data = &state;
    const std::size_t used = http_parser_execute(&parser, &settings, bytes.data(), bytes.size());
    *upgrade = parser.upgrade;
    *error = HTTP_PARSER_ERRNO(&parser);
    if (!state.complete && !parser.upgrade) {
        return std::nullopt;
    }
    state.m.method = http_method_str(static_cast<http_method>(parser.method));
    state.m.major = parser.http_major;
    state.m.minor = parser.http_minor;
    state.m.used = used;
    return state.m;
}

// ---- the rules ours adds, on what http-parser read -------------------------

bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?={} \t", c);
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return s;
}

std::string trimmed(const std::string& s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t b = 0, e = s.size();
    while (b < e && ws(s[b])) {
        ++b;
    }
    while (e > b && ws(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// Why ours refuses a request http-parser reads, or nothing.
// leading: the blank lines before the request; head: the request line and
// headers, to the empty line.
const char* oursRefuses(const Message& m, const std::string& leading, const std::string& head,
                        const alpaca::HttpLimits& limits) {
    for (std::size_t at = leading.find('\r'); at != std::string::npos;
         at = leading.find('\r', at + 1)) {
        if (at + 1 == leading.size() || leading[at + 1] != '\n') {
            return "bare CR before the request"; // http-parser skips any CR there
        }
    }
    if (head.size() > static_cast<std::size_t>(limits.maxHeadBytes)) {
        return "head too large";
    }
    if (m.major != 1 || m.minor > 1) {
        return "version";
    }
    // The request line exactly: method, target and version, one space
    // apart (http-parser, built lenient, lets "H\x97TP" and more spaces by).
    const std::string line = head.substr(0, head.find('\n'));
    const std::string version = line.substr(line.rfind(' ') + 1);
    if (std::count(line.begin(), line.end(), ' ') != 2 ||
        (version != "HTTP/1.0" && version != "HTTP/1.1" && version != "HTTP/1.0\r" &&
         version != "HTTP/1.1\r")) {
        return "request line";
    }
    if (m.target.empty() || m.target[0] != '/') {
        return "target not a path";
    }
    for (const char c : m.target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) {
            return "target byte";
        }
    }
    if (m.headers.size() > static_cast<std::size_t>(limits.maxHeaders)) {
        return "too many headers";
    }
    std::optional<std::string> length;
    for (const auto& [name, value] : m.headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return "header name not a token"; // http-parser, lenient, takes spaces
        }
        for (const char c : trimmed(value)) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 32 && c != '\t') || u == 127) {
                return "control byte in a value";
            }
        }
        const std::string n = lower(name);
        if (n == "transfer-encoding") {
            return "transfer encoding";
        }
        if (n == "content-length") {
            if (length) {
                return "Content-Length twice";
            }
            length = trimmed(value);
        }
    }
    if (length && (length->size() > 9 || std::stol(*length) > limits.maxBodyBytes)) {
        return "body too large";
    }
    // A CR is only ever the end of a line (http-parser, lenient, lets one
    // alone end the head).
    for (std::size_t at = head.find('\r'); at != std::string::npos; at = head.find('\r', at + 1)) {
        if (at + 1 < head.size() && head[at + 1] != '\n') {
            return "bare CR";
        }
    }
    // A line that starts with white space continues the one before it
    // (obsolete line folding): ours refuses it, http-parser joins the two.
    for (std::size_t at = head.find('\n'); at != std::string::npos && at + 1 < head.size();
         at = head.find('\n', at + 1)) {
        if (head[at + 1] == ' ' || head[at + 1] == '\t') {
            return "folded line";
        }
    }
    return nullptr;
}

// ---- ours ---------------------------------------------------------------

struct Ours {
    std::vector<Message> messages;
    std::optional<int> failure; // the status of the refusal that ended it
};

Message fromOurs(const alpaca::HttpRequest& r, std::size_t used) {
    Message m;
    m.method = r.method.toStdString();
    m.target = r.path.toStdString();
    if (!r.query.isEmpty()) {
        m.target += "?" + r.query.toStdString();
    }
    for (const auto& [name, value] : r.headers) {
        m.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    m.bodyLength = static_cast<std::size_t>(r.body.size());
    m.major = 1;
    m.minor = r.minorVersion;
    m.used = used;
    return m;
}

Ours readOurs(const QByteArray& bytes, const alpaca::HttpLimits& limits, std::uint8_t cuts) {
    Ours out;
    alpaca::HttpRequestReader reader(limits);
    const qsizetype most = limits.maxHeadBytes + limits.maxBodyBytes;
    qsizetype fed = 0, usedSoFar = 0;
    unsigned seed = cuts;
    while (true) {
        qsizetype chunk = bytes.size() - fed;
        if (cuts != 0) {
            seed = seed * 1103515245u + 12345u;
            chunk = std::min<qsizetype>(chunk, 1 + (seed >> 16) % (cuts * 4));
        }
        chunk = std::min(chunk, most - reader.buffered()); // as the server reads
        const auto state = reader.feed(QByteArrayView(bytes).sliced(fed, chunk));
        fed += chunk;
        check(reader.buffered() <= most); // memory bounded
        if (state == alpaca::HttpRequestReader::State::Failed) {
            out.failure = reader.fault().status;
            return out;
        }
        if (state == alpaca::HttpRequestReader::State::Complete) {
            const alpaca::HttpRequest request = reader.take();
            const qsizetype end = fed - reader.buffered();
            out.messages.push_back(fromOurs(request, static_cast<std::size_t>(end - usedSoFar)));
            usedSoFar = end;
            continue;
        }
        if (fed == bytes.size()) {
            return out; // waiting for more
        }
    }
}

bool sameMessage(const Message& ours, const Message& theirs, const std::string& ourMethod) {
    // Ours keeps the path and the query apart: "/x?" is "/x" with no query.
    const bool sameTarget =
        ours.target == theirs.target ||
        (ours.target.find('?') == std::string::npos && ours.target + "?" == theirs.target);
    if (ours.method != ourMethod || !sameTarget || ours.bodyLength != theirs.bodyLength ||
        ours.minor != theirs.minor || ours.headers.size() != theirs.headers.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ours.headers.size(); ++i) {
        if (ours.headers[i].first != lower(theirs.headers[i].first) ||
            ours.headers[i].second != trimmed(theirs.headers[i].second)) {
            return false;
        }
    }
    return true;
}

bool hasTabbedLength(const std::string& bytes) {
    const std::string low = lower(bytes);
    for (std::size_t at = low.find("\ncontent-length:"); at != std::string::npos;
         at = low.find("\ncontent-length:", at + 1)) {
        const std::size_t end = low.find('\n', at + 1);
        if (low.substr(at, end - at).find('\t') != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const alpaca::HttpLimits limits =
        flags & 0x80 ? alpaca::HttpLimits{} : alpaca::HttpLimits{512, 8, 256};
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const Ours whole = readOurs(bytes, limits, 0);
    const Ours cut = readOurs(bytes, limits, flags & 0x7f);
    // However the bytes are cut, the same requests.
    check(whole.messages.size() == cut.messages.size() && whole.failure == cut.failure);
    for (std::size_t i = 0; i < whole.messages.size(); ++i) {
        check(sameMessage(whole.messages[i], cut.messages[i], cut.messages[i].method) &&
              whole.messages[i].used == cut.messages[i].used);
    }

    std::size_t at = 0;
    for (std::size_t i = 0; i <= whole.messages.size(); ++i) {
        const bool oursHasOne = i < whole.messages.size();
        if (!oursHasOne && !whole.failure) {
            return 0; // ours waits for more; nothing to compare
        }
        const std::string orig = bytes.toStdString().substr(at);
        std::string rest = orig;
        // Ours takes any token for a method (and answers 405 or 400);
        // http-parser knows a list, and reads some of them its own way
        // (CONNECT's target): it is given GET in their place.
        std::size_t start = 0;
        while (start < rest.size() && (rest[start] == '\r' || rest[start] == '\n')) {
            ++start;
        }
        std::size_t end = start;
        while (end < rest.size() && isTokenChar(rest[end])) {
            ++end;
        }
        const std::string method = rest.substr(start, end - start);
        long shift = 0;
        if (!method.empty() && end < rest.size() && rest[end] == ' ' && method != "GET") {
            rest.replace(start, method.size(), "GET");
            shift = static_cast<long>(method.size()) - 3;
        }
        bool upgrade = false;
        http_errno error = HPE_OK;
        const std::optional<Message> theirs = parseOne(rest, &upgrade, &error);
        if (oursHasOne) {
            const Message& ours = whole.messages[i];
            // http-parser 2.9.4 takes a name that only begins with
            // Transfer-Encoding for it, and then refuses its value or a
            // Content-Length beside it.
            if (!theirs && std::any_of(ours.headers.begin(), ours.headers.end(), [](const auto& h) {
                    return h.first.size() > 17 && h.first.starts_with("transfer-encoding");
                })) {
                return 0;
            }
            // http-parser takes only spaces around a Content-Length, not tabs.
            if (!theirs && error == HPE_INVALID_CONTENT_LENGTH && hasTabbedLength(orig)) {
                return 0;
            }
            check(theirs.has_value());
            check(sameMessage(ours, *theirs, method.empty() ? theirs->method : method));
            if (upgrade) {
                return 0; // http-parser hands the rest to the new protocol
            }
            check(static_cast<long>(ours.used) == static_cast<long>(theirs->used) + shift);
            at += ours.used;
            continue;
        }
        // Ours refused: so does http-parser, or the request breaks a rule of ours.
        if (theirs) {
            // The head, to its first empty line.
            const std::size_t crlf = orig.find("\n\r\n", start);
            const std::size_t lf = orig.find("\n\n", start);
            const std::size_t headSize =
                std::min(crlf == std::string::npos ? orig.size() : crlf + 3,
                         lf == std::string::npos ? orig.size() : lf + 2);
            check(oursRefuses(*theirs, orig.substr(0, start), orig.substr(start, headSize - start),
                              limits) != nullptr);
        }
        return 0;
    }
    return 0;
}
