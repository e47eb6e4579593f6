// The small part of HTTP/1.1 the loopback server speaks: one request per
// connection (the server answers with "Connection: close"), a head of at most
// MAX_HEAD bytes and MAX_HEADERS lines, a body only with Content-Length and of
// at most MAX_BODY bytes. Anything else is refused with the status a browser
// understands, before the body is read.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::host::web {

inline constexpr std::size_t MAX_HEAD = 64 * 1024;
inline constexpr std::size_t MAX_HEADERS = 100;
// Book files with their pictures travel whole through ov_write.
inline constexpr std::size_t MAX_BODY = std::size_t{512} * 1024 * 1024;

struct HttpRequest {
    std::string method;
    std::string path;   // the target before "?", still percent-encoded
    std::string query;  // after "?", without it
    std::map<std::string, std::string> headers;  // lower-case names
    std::size_t contentLength = 0;
    std::string body;

    const std::string* header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static HttpResponse text(int status, std::string sentence);
    // The status line and headers (Content-Length added unless streaming).
    std::string head(bool streaming = false) const;
};

// A refused request: the status to answer and why, in a sentence.
struct HttpError {
    int status;
    std::string message;
};

// Where the end of the head ("\r\n\r\n") is in what has arrived: the index
// just past it, or nullopt while it has not arrived yet.
std::optional<std::size_t> headEnd(std::string_view received);

// Reads the request line and headers (everything before the blank line).
// On success the body is still to be read: contentLength bytes of it.
std::optional<HttpError> parseHead(std::string_view head, HttpRequest& request);

// The value of one "name=value" pair of a query, percent-decoded.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);
// Percent-decoding; nullopt for a broken escape or an encoded NUL.
std::optional<std::string> percentDecode(std::string_view text);

const char* reasonPhrase(int status);

}  // namespace orvelle::host::web
