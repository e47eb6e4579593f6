// The loopback server's request parsing: what a browser sends is read, and
// anything that could confuse a reader of the request (two lengths, chunked
// bodies, folded or nameless headers, bytes a path can't hold) is refused
// before a body is read.
#include <gtest/gtest.h>

#include "host/web/http.h"

namespace orvelle::host::web {
namespace {

TEST(WebHttp, ReadsRequestLineHeadersAndLength) {
    HttpRequest request;
    // The head is given without its closing blank line; finding that line is headEnd's job. The
    // header lines end in CRLF, and X-Path appears twice.
    auto error = parseHead(
        "POST /tok/ov/ov_write?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5\r\nX-Path:  /a%20b \r\n"
        "Content-Length: 12\r\nX-Path: /c\r\n",
        request);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/tok/ov/ov_write");
    // The query is split off the target at '?' and kept without the question mark.
    EXPECT_EQ(request.query, "x=1");
    EXPECT_EQ(request.contentLength, 12u);
    ASSERT_TRUE(request.header("host"));
    EXPECT_EQ(*request.header("host"), "127.0.0.1:5");
    // Names are case-blind, values trimmed, repeats joined as HTTP allows.
    EXPECT_EQ(*request.header("x-path"), "/a%20b, /c");
    EXPECT_EQ(request.header("X-Path"), nullptr) << "lookups use the lower-case name";
}

TEST(WebHttp, RefusesWhatItCannotReadSafely) {
    struct Case {
        const char* name;
        std::string head;
        int status;
    };
    // The refusal statuses differ by kind: 505 for another protocol version, 501 for chunked
    // bodies, 413 for a length too large to parse or above MAX_BODY, and 400 for all other
    // malformed heads.
    const Case cases[] = {
        {"no request line end", "GET / HTTP/1.1", 400},
        {"extra space in the line", "GET  / HTTP/1.1\r\n", 400},
        {"target not a path", "GET http://evil/ HTTP/1.1\r\n", 400},
        {"control byte in target", "GET /a\x01 HTTP/1.1\r\n", 400},
        {"high byte in target", "GET /\xc3\xa9 HTTP/1.1\r\n", 400},
        {"other protocol", "GET / HTTP/2.0\r\n", 505},
        {"method with odd bytes", "G(T / HTTP/1.1\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n", 400},
        {"header without a name", "GET / HTTP/1.1\r\n: b\r\n", 400},
        {"header without a colon", "GET / HTTP/1.1\r\nnocolon\r\n", 400},
        {"control byte in a value", "GET / HTTP/1.1\r\nA: b\x7f\r\n", 400},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n", 400},
        {"two different hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n", 400},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 501},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n", 400},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n", 400},
        {"length beyond any number", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n", 413},
        {"length beyond the limit", "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(MAX_BODY + 1) + "\r\n", 413},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        auto error = parseHead(c.head, request);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->status, c.status) << c.name;
        EXPECT_FALSE(error->message.empty()) << c.name;
    }
}

TEST(WebHttp, LimitsHeaderCountAndSize) {
    std::string many = "GET / HTTP/1.1\r\n";
    // The loop runs MAX_HEADERS + 1 times, one header over the limit.
    for (std::size_t i = 0; i <= MAX_HEADERS; ++i) many += "x-" + std::to_string(i) + ": v\r\n";
    HttpRequest request;
    auto error = parseHead(many, request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 431);

    // One value of MAX_HEAD bytes plus the request line takes the head past MAX_HEAD.
    std::string huge = "GET / HTTP/1.1\r\nx: " + std::string(MAX_HEAD, 'a') + "\r\n";
    HttpRequest other;
    error = parseHead(huge, other);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 431);
}

TEST(WebHttp, RepeatedEqualLengthIsHarmless) {
    HttpRequest request;
    // HTTP/1.0 is read too, and a Content-Length repeated with the same value under another case
    // is accepted.
    EXPECT_FALSE(parseHead("POST / HTTP/1.0\r\nContent-Length: 3\r\ncontent-length: 3\r\n", request));
    EXPECT_EQ(request.contentLength, 3u);
}

TEST(WebHttp, FindsTheEndOfTheHead) {
    EXPECT_FALSE(headEnd("GET / HTTP/1.1\r\nHost: a\r\n"));
    // 18 is the 14 bytes of "GET / HTTP/1.1" plus two CRLF pairs, the offset just past the blank
    // line where the body starts.
    EXPECT_EQ(headEnd("GET / HTTP/1.1\r\n\r\nbody"), std::optional<std::size_t>(18));
}

TEST(WebHttp, DecodesQueriesAndRefusesBrokenEscapes) {
    // The value is percent-decoded, so %5F becomes '_'. A name standing alone gives an empty
    // value, and names match whole, so "labels" is not "label".
    EXPECT_EQ(queryValue("a=1&label=book-x%5Fy&b", "label"), std::optional<std::string>("book-x_y"));
    EXPECT_EQ(queryValue("label", "label"), std::optional<std::string>(""));
    EXPECT_FALSE(queryValue("labels=1", "label"));
    EXPECT_FALSE(percentDecode("%4"));
    EXPECT_FALSE(percentDecode("%zz"));
    EXPECT_FALSE(percentDecode("a%00b")) << "an encoded NUL would cut a path short";
    // Hex escapes are read in either case, %2e and %2E alike, which is why encoded dots must be
    // refused wherever paths are checked.
    EXPECT_EQ(percentDecode("%2e%2E/%41"), std::optional<std::string>("../A"));
}

}  // namespace
}  // namespace orvelle::host::web
