/*
 * Fetches an Amazon product page or cover picture for the page and registers both fetches as
 * commands that run on pool threads. fetchListing and fetchImage check their input, set Limits and
 * a rule for later addresses, then call get. get makes one curl transfer per hop and follows each
 * redirect itself, only after the rule accepts the new address. onHeader and onBody fill the
 * Transfer that get hands them through curl's user pointer, and the body stops at the cap. A
 * listing cut at the cap loses its split last character before the UTF-8 check.
 */
#include "host/amazon_fetch.h"


#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/text.h"
#include "core/publish/listing_parse.h"
// Last: maps the curl names used below onto the table loaded at run time.
#include "core/base/curl_calls.h"

namespace orvelle::host {

namespace {

using commands::Request;
using commands::Thread;
using json::Json;

struct Answer {
    long status = 0;
    std::string body;
    std::string contentType;
};

// State for one hop, shared by both callbacks; capped tells get that a write error came from its
// own cut.
struct Transfer {
    Answer answer;
    std::size_t cap = 0;
    bool capped = false;
};

// Only A to Z change, so UTF-8 bytes pass through untouched.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A new status line clears the type, so after an interim response only the last response's
    // Content-Type is kept.
    if (line.rfind("HTTP/", 0) == 0) transfer.answer.contentType.clear();
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && lowerAscii(line.substr(0, colon)) == "content-type") {
        std::string value(line.substr(colon + 1));
        // "text/html; charset=utf-8" is kept as "text/html".
        if (std::size_t semi = value.find(';'); semi != std::string::npos) value.resize(semi);
        transfer.answer.contentType = text::trim(value);
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // The body never grows past cap, so room cannot wrap around.
    std::size_t room = transfer.cap - transfer.answer.body.size();
    std::size_t n = size * count;
    if (n > room) {
        // Anything past the cap is ignored: stop the transfer here and keep
        // what came.
        transfer.answer.body.append(data, room);
        transfer.capped = true;
        // Returning less than was given makes curl stop with CURLE_WRITE_ERROR. With 100 bytes of
        // room and a 16384-byte chunk, 100 bytes are kept and the transfer ends.
        return 0;
    }
    transfer.answer.body.append(data, n);
    return n;
}

// One deadline for the whole chain, a redirect count, and a body cap per hop; loopbackHttp swaps
// https for plain http.
struct Limits {
    long timeoutSeconds = 25;
    int maxRedirects = 5;
    std::size_t cap = LISTING_MAX_BYTES;
    bool loopbackHttp = false;  // the tests' server
};

// GET with redirects followed by hand, so that every address on the way is
// checked against `allowed` before it is asked for, and one deadline for the
// whole chain. Fails with the transport's words.
Result<Answer> get(std::string address, const std::vector<std::string>& headers, const Limits& limits,
                   const std::function<bool(std::string_view)>& allowed) {
    // The library must be started before any handle is made.
    if (auto started = curl::start(); !started) return fail(started.error());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    // Freed on every return, after the last handle that uses it.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, curl_slist_free_all);
    for (int redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked before each hop; each hop gets the time that is left as both its total and its
        // connect limit.
        if (left.count() <= 0) return fail("the request took too long");
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) return fail("the network library couldn’t start");
        CURL* c = curl.get();
        Transfer transfer;
        transfer.cap = limits.cap;
        char errorText[CURL_ERROR_SIZE] = {};
        const char* protocols = limits.loopbackHttp ? "http" : "https";
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        // Only one scheme can be asked for at any hop, so a real fetch never goes over plain http.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
        // Redirects come back to this loop, so allowed sees every address before it is asked for.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (headerList) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        // An empty string asks for every encoding curl can decode; the callbacks see decoded
        // bytes, so the cap counts those.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        // No signals are used for timeouts, since these fetches run on pool threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        CURLcode code = curl_easy_perform(c);
        // A write error caused by the cap counts as success, with a shortened body.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.capped))
            return fail(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
        char* next = nullptr;
        // Filled because curl doesn't follow redirects here; it is copied into target below,
        // before the handle is freed.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        long status = transfer.answer.status;
        // A 3xx without a Location is returned as it is.
        if (status >= 300 && status < 400 && next && *next) {
            // With maxRedirects 5, the sixth redirect fails, so there are at most six requests.
            if (redirects + 1 > limits.maxRedirects) return fail("too many redirects");
            std::string target = next;
            if (!allowed(target)) return fail("it was sent on to a site that isn’t Amazon’s");
            address = std::move(target);
            continue;
        }
        // Any other status, 4xx and 5xx included, is returned for the caller to judge.
        return std::move(transfer.answer);
    }
}

// Returns the host between "://" and the first /, ? or #, lower-cased with any port kept. It gives
// an empty string when there is no scheme or when there is user info, so such an address matches
// no store host.
std::string hostOf(std::string_view address) {
    std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return "";
    std::string_view rest = address.substr(scheme + 3);
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = host.rfind('@'); at != std::string_view::npos) return "";  // no user names
    return lowerAscii(host);
}

}  // namespace

// For a body ending in E2 82: back 1 is a continuation byte and back 2 is a lead that needs 3
// bytes, so 2 bytes go. A complete last character is kept, and an invalid lead is left for the
// UTF-8 check.
std::string withoutSplitCharacter(std::string body) {
    // Walk back over at most three continuation bytes to the lead byte; drop
    // the sequence when it is shorter than its lead byte says.
    std::size_t n = body.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(body[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        std::size_t need = (c & 0x80) == 0 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (need > back) body.resize(n - back);
        break;
    }
    return body;
}

Result<std::string> AmazonFetcher::fetchListing(std::string_view typedAsin, std::string_view storeCode) const {
    auto asin = publish::hostAsin(typedAsin);
    if (!asin) return fail(asin.error());
    const publish::AmazonStore* store = publish::amazonStore(storeCode);
    if (!store) return fail("That Amazon store isn’t one Orvelle knows.");
    // Test mode applies only when testBase is set; the registered commands use a default config,
    // where it is empty.
    const bool test = !config_.testBase.empty();
    const std::string base = test ? config_.testBase : "https://" + store->host;
    // Five redirects, the listing cap, and plain http only in tests.
    Limits limits{config_.listingTimeout, 5, LISTING_MAX_BYTES, test};
    auto allowed = [&](std::string_view next) {
        if (test) return next.rfind(config_.testBase + "/", 0) == 0;
        if (next.rfind("https://", 0) != 0) return false;
        std::string host = hostOf(next);
        for (const publish::AmazonStore& s : publish::AMAZON_STORES())
            if (s.host == host) return true;
        return false;
    };
    // Browser-like headers for the /dp/ product page.
    auto answer = get(base + "/dp/" + *asin,
                      {"User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
                       "Gecko) Version/17.5 Safari/605.1.15",
                       "Accept: text/html,application/xhtml+xml", "Accept-Language: en-US,en;q=0.9"},
                      limits, allowed);
    if (!answer) return fail("Couldn’t reach Amazon: " + answer.error());
    if (answer->status == 404) return fail("Amazon has no book with that ASIN in this store.");
    if (answer->status >= 400)
        return fail("Amazon didn’t answer (error " + std::to_string(answer->status) + "). Try again in a while.");
    // The split character is trimmed before the check, so a capped page isn't rejected for its
    // cut.
    std::string page = withoutSplitCharacter(std::move(answer->body));
    if (!text::isValidUtf8(page)) return fail("Couldn’t reach Amazon: the page isn’t readable text.");
    return page;
}

Result<Picture> AmazonFetcher::fetchImage(std::string_view address) const {
    if (!publish::isAmazonPictureAddress(address)) return fail("That picture isn’t on Amazon’s image servers.");
    const bool test = !config_.testBase.empty();
    std::string path(address.substr(address.find('/', 8)));
    // Three redirects, the picture cap, and its own time limit.
    Limits limits{config_.pictureTimeout, 3, PICTURE_MAX_BYTES, test};
    auto allowed = [&](std::string_view next) {
        // Rejecting ".." keeps a test path from climbing out of /images/.
        if (test) return next.rfind(config_.testBase + "/images/", 0) == 0 && next.find("..") == std::string_view::npos;
        return publish::isAmazonPictureAddress(next);
    };
    auto answer = get(test ? config_.testBase + path : std::string(address), {}, limits, allowed);
    if (!answer) return fail("Couldn’t fetch the cover: " + answer.error());
    if (answer->status >= 400)
        return fail("Couldn’t fetch the cover: the server answered with error " + std::to_string(answer->status) + ".");
    // "Image/PNG" passes; the type is returned as it was sent.
    if (lowerAscii(answer->contentType).rfind("image", 0) != 0) return fail("Amazon didn’t send a picture.");
    return Picture{std::move(answer->body), answer->contentType};
}

void addAmazonCommands(commands::Registry& registry) {
    // One fetcher with the real hosts; it holds no state between requests.
    static const AmazonFetcher fetcher;
    // The argument must be present and must be a JSON string.
    auto textArg = [](const Request& r, std::string_view name) -> Result<std::string> {
        auto value = commands::requireArg(r, name);
        if (!value) return fail(value.error());
        if (!(*value)->is_string()) return fail("The argument “" + std::string(name) + "” must be text.");
        return (*value)->get<std::string>();
    };
    registry.add("ov_fetch_listing", Thread::Pool, [textArg](const Request& r) -> Result<commands::Reply> {
        auto asin = textArg(r, "asin");
        if (!asin) return fail(asin.error());
        auto store = textArg(r, "store");
        if (!store) return fail(store.error());
        auto page = fetcher.fetchListing(*asin, *store);
        if (!page) return fail(page.error());
        // The page goes back as a JSON string.
        return commands::Reply(Json(std::move(*page)));
    });
    registry.add("ov_fetch_image", Thread::Pool, [textArg](const Request& r) -> Result<commands::Reply> {
        auto url = textArg(r, "url");
        if (!url) return fail(url.error());
        auto picture = fetcher.fetchImage(*url);
        if (!picture) return fail(picture.error());
        // The picture goes back as raw bytes with its content type.
        return commands::Reply(commands::Bytes{std::move(picture->bytes), picture->type});
    });
}

}  // namespace orvelle::host
