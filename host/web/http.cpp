/*
 * Parses and checks the head of an HTTP/1.1 request and builds the head of an answer. parseHead
 * reads the request line, splits the target into path and query, gathers headers under lower-case
 * names, and then turns Content-Length into the number of body bytes the caller still has to read.
 * Each refusal carries the status to answer with. percentDecode and queryValue serve the path and
 * query afterwards, and reasonPhrase supplies the words that HttpResponse::head puts after the
 * status.
 */
#include "host/web/http.h"

#include <algorithm>
#include <charconv>

namespace orvelle::host::web {
namespace {

// These are the token characters of HTTP methods and header names: letters, digits and this set of
// punctuation. Anything else, a space or a colon included, makes the name invalid.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // Only ASCII letters are lowered, so UTF-8 and other non-ASCII bytes pass unchanged whatever
    // the locale.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The -1 marks a character that is not a hex digit, and percentDecode treats it as a broken
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HttpError bad(std::string message) { return HttpError{400, std::move(message)}; }

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

HttpResponse HttpResponse::text(int status, std::string sentence) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(sentence);
    return response;
}

std::string HttpResponse::head(bool streaming) const {
    // A status that has no case in reasonPhrase still gets a status line, with the reason
    // "Unknown".
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    // A streaming answer has no known length, so it ends only when the connection closes, as the
    // "Connection: close" below tells the browser.
    if (!streaming) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

std::optional<std::size_t> headEnd(std::string_view received) {
    // The returned index is just past the four bytes, where the body starts. For "GET /
    // HTTP/1.1\r\n\r\nxy", the match is at 14 and the head ends at 18.
    std::size_t at = received.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    return at + 4;
}

std::optional<HttpError> parseHead(std::string_view head, HttpRequest& request) {
    if (head.size() > MAX_HEAD) return HttpError{431, "The request’s headers are too long."};
    std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return bad("The request line is incomplete.");
    std::string_view line = head.substr(0, lineEnd);
    std::size_t sp1 = line.find(' ');
    // A missing first space leaves sp2 as npos, so the single test below refuses a line with no
    // space and a line with one space. A third space is refused too, so exactly three parts
    // remain.
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return bad("The request line isn’t HTTP.");
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar))
        return bad("The request method isn’t HTTP.");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return HttpError{505, "Only HTTP/1.1 is spoken here."};
    if (target.empty() || target.front() != '/') return bad("The request target must be a path.");
    // Bytes at or below space and at or above DEL are refused, so the target holds no spaces,
    // controls or raw non-ASCII bytes. Those must arrive percent-encoded.
    for (unsigned char c : target)
        if (c <= 0x20 || c >= 0x7f) return bad("The request target has characters a path can’t have.");
    request.method = std::string(method);
    std::size_t question = target.find('?');
    // With no "?", question is npos and substr takes the whole target as the path.
    request.path = std::string(target.substr(0, question));
    request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));

    std::size_t count = 0;
    std::size_t at = lineEnd + 2;
    // The caller passes the head without its final blank line, so the loop usually ends when at
    // passes the end. An empty line met earlier ends it as well.
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) end = head.size();
        std::string_view field = head.substr(at, end - at);
        // When the last line had no "\r\n", at steps two past the end of head, and the while test
        // then ends the loop.
        at = end + 2;
        if (field.empty()) break;
        // The limit counts header lines, repeats included, not distinct names.
        if (++count > MAX_HEADERS) return HttpError{431, "The request has too many headers."};
        if (field.front() == ' ' || field.front() == '\t') return bad("Folded header lines aren’t accepted.");
        std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return bad("A request header has no name.");
        std::string_view name = field.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), isTokenChar)) return bad("A request header’s name isn’t HTTP.");
        std::string_view value = trim(field.substr(colon + 1));
        for (unsigned char c : value)
            if ((c < 0x20 && c != '\t') || c == 0x7f) return bad("A request header has control characters.");
        std::string key = lower(name);
        // try_emplace keeps the first value. fresh is false for any repeat of a name, in whatever
        // case it was written, because the key is already lower-cased.
        auto [it, fresh] = request.headers.try_emplace(key, value);
        if (!fresh) {
            // Two lengths that disagree are how requests get smuggled; one
            // repeated exactly is harmless.
            if (key == "content-length" || key == "host") {
                if (it->second != value) return bad("The request repeats the header “" + key + "”.");
            } else {
                // Any other repeated header is joined into one comma-separated list: "Accept: a"
                // followed by "Accept: b" becomes "a, b".
                it->second += ", ";
                it->second += value;
            }
        }
    }
    // Any Transfer-Encoding is refused, whatever its value, so the body length comes from
    // Content-Length alone.
    if (request.headers.count("transfer-encoding"))
        return HttpError{501, "Chunked request bodies aren’t accepted; send a Content-Length."};
    request.contentLength = 0;
    if (const std::string* length = request.header("content-length")) {
        std::size_t value = 0;
        // from_chars here takes only digits, with no sign and no spaces. The end check below
        // refuses trailing text such as "12abc".
        auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        // A number too big for size_t is answered as too big, not as malformed.
        if (error == std::errc::result_out_of_range) return HttpError{413, "The request is too big."};
        if (error != std::errc() || end != length->data() + length->size() || length->empty())
            return bad("The request’s Content-Length isn’t a number.");
        if (value > MAX_BODY) return HttpError{413, "The request is too big."};
        request.contentLength = value;
    }
    return std::nullopt;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two more characters after it: "%4" at the end fails, while "%41" decodes to
        // one byte.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char c = static_cast<char>(high * 16 + low);
        // An encoded NUL is refused, so decoded text never holds a zero byte.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        // Pairs are split at "&". A pair without "=" is all name and gives an empty value. The
        // first pair with the name wins, and later ones are ignored.
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        std::size_t eq = pair.find('=');
        // Names are compared before decoding, so a percent-encoded name never matches.
        if (pair.substr(0, eq) != name) continue;
        return percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    return std::nullopt;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}

}  // namespace orvelle::host::web
