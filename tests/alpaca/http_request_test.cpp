// The HTTP reader against what clients, broken ones and hostile ones send.
#include <gtest/gtest.h>

#include "http_request.hpp"

namespace {

using alpaca::HttpLimits;
using alpaca::HttpRequestReader;
using State = HttpRequestReader::State;

struct Case {
    const char* name;
    QByteArray bytes;
    State state;
    int status; // for Failed
};

TEST(HttpRequestReader, WhatEachRequestComesToWithinTheBounds) {
    const HttpLimits limits{256, 4, 32};
    const QByteArray fiveHeaders = "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n";
    const std::vector<Case> cases = {
        {"plain GET", "GET /x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n", State::Complete, 0},
        {"bare line feeds", "GET /x HTTP/1.0\nHost: h\n\n", State::Complete, 0},
        {"a bare LF, then CRLF for the empty line", "GET /x HTTP/1.1\nHost: h\n\r\n",
         State::Complete, 0},
        {"head still coming", "GET /x HTTP/1.1\r\nHost:", State::NeedMore, 0},
        {"body still coming", "PUT /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nId=1", State::NeedMore,
         0},
        {"head over the bound, unfinished", "GET /" + QByteArray(300, 'a'), State::Failed, 431},
        {"head over the bound, finished", "GET /" + QByteArray(300, 'a') + " HTTP/1.1\r\n\r\n",
         State::Failed, 431},
        {"too many headers", fiveHeaders, State::Failed, 431},
        {"body over the bound", "PUT /x HTTP/1.1\r\nContent-Length: 33\r\n\r\n", State::Failed,
         413},
        {"huge length", "PUT /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         State::Failed, 400},
        {"negative length", "PUT /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Failed, 400},
        {"minus zero", "PUT /x HTTP/1.1\r\nContent-Length: -0\r\n\r\nab", State::Failed, 400},
        {"a plus sign", "PUT /x HTTP/1.1\r\nContent-Length: +2\r\n\r\nab", State::Failed, 400},
        {"the same length twice",
         "PUT /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", State::Failed, 400},
        {"conflicting lengths", "PUT /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         State::Failed, 400},
        {"chunked body", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Failed,
         501},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", State::Failed, 505},
        {"no version", "GET /\r\n\r\n", State::Failed, 400},
        {"target not a path", "GET http://x/ HTTP/1.1\r\n\r\n", State::Failed, 400},
        {"control byte in a header",
         "GET / HTTP/1.1\r\nX: a\x01"
         "b\r\n\r\n",
         State::Failed, 400},
        {"CR ending a header value", "GET / HTTP/1.1\r\nX: 3\r\r\n\r\n", State::Failed, 400},
        {"FF ending a header value", "GET / HTTP/1.1\r\nX: 3\f\r\n\r\n", State::Failed, 400},
        {"tabs and spaces around a value", "GET / HTTP/1.1\r\nX: \t3 \t\r\n\r\n", State::Complete,
         0},
        {"header without a colon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", State::Failed, 400},
        {"space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", State::Failed, 400},
        {"byte above 127 in the target", "GET /\xff HTTP/1.1\r\n\r\n", State::Failed, 400},
        {"NUL in the method", QByteArray("G\0T / HTTP/1.1\r\n\r\n", 18), State::Failed, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequestReader reader(limits);
        EXPECT_EQ(reader.feed(c.bytes), c.state);
        if (c.state == State::Failed) {
            EXPECT_EQ(reader.fault().status, c.status);
        }
    }
}

// However the bytes are cut, the same request comes out, and a second one
// sent along with it waits its turn.
TEST(HttpRequestReader, ByteByByteAndPipelinedRequestsComeOutWhole) {
    const QByteArray two = "PUT /api/v1/switch/0/connected HTTP/1.1\r\nHost: h\r\n"
                           "Content-Length: 14\r\n\r\nConnected=true"
                           "GET /b?Id=2 HTTP/1.1\r\nConnection: close\r\n\r\n";
    HttpRequestReader reader;
    State state = State::NeedMore;
    qsizetype i = 0;
    for (; i < two.size() && state == State::NeedMore; ++i) {
        state = reader.feed(two.mid(i, 1));
    }
    ASSERT_EQ(state, State::Complete);
    const auto first = reader.take();
    EXPECT_EQ(first.method, "PUT");
    EXPECT_EQ(first.path, "/api/v1/switch/0/connected");
    EXPECT_EQ(first.body, "Connected=true");
    EXPECT_TRUE(first.keepAlive());
    EXPECT_EQ(reader.feed(two.mid(i)), State::Complete);
    const auto second = reader.take();
    EXPECT_EQ(second.path, "/b");
    EXPECT_EQ(second.query, "Id=2");
    EXPECT_FALSE(second.keepAlive());
    EXPECT_TRUE(reader.idle());
}

TEST(HttpRequestReader, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
    const struct {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: TE, close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        HttpRequestReader reader;
        ASSERT_EQ(reader.feed(c.head), State::Complete) << c.head;
        EXPECT_EQ(reader.take().keepAlive(), c.keepAlive) << c.head;
    }
}

TEST(HttpRequestReader, AnExpectContinueIsNoticedOnlyWhileTheBodyIsAwaited) {
    HttpRequestReader reader;
    EXPECT_EQ(reader.feed("PUT /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"),
              State::NeedMore);
    EXPECT_TRUE(reader.wantsContinue());
    EXPECT_EQ(reader.feed("ab"), State::Complete);
    EXPECT_FALSE(reader.wantsContinue());
}

} // namespace
