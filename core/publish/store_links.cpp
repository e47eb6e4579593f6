// Reading store identifiers. Addresses are taken apart by hand (scheme, host,
// path, query) rather than with a pattern engine, since pasted text can be
// anything.
#include "core/publish/store_links.h"

#include <vector>

#include "core/base/text.h"
#include "core/ebook/platforms.h"
#include "core/model/util.h"
#include "core/render/blocks.h"

namespace orvelle::publish {

namespace {

// Parts of a web address as parseUrl splits them; the path starts at the first slash after the
// host, or is empty when a query or nothing follows the host.
struct Url {
    std::string host;   // lower case, without port
    std::string path;
    std::string query;  // without "?"
};

// ASCII only, so every byte of a multi-byte UTF-8 character fails and such characters are refused
// wherever this gates a host or an id.
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool startsWithWeb(std::string_view s) {
    std::string head = text::toLower(s.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// A web address as a browser's URL parser would accept it for our purposes:
// a scheme, a host of letters, digits, dots and hyphens, and no white space.
std::optional<Url> parseUrl(std::string_view s) {
    if (!startsWithWeb(s)) return std::nullopt;
    // Any control byte, space, tab or line break anywhere refuses the whole text, so a pasted
    // address with text around it is never split apart.
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`')
            return std::nullopt;
    // startsWithWeb has already matched "://", so the first "//" is the scheme's and start points
    // at the authority.
    std::size_t start = s.find("//") + 2;
    std::size_t end = s.find_first_of("/?#", start);
    std::string authority(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // A port must be digits and is removed: "kobo.com:443" gives "kobo.com"; an empty port after a
    // bare colon also passes.
    if (auto colon = authority.find(':'); colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        for (char c : port)
            if (!isDigitChar(c)) return std::nullopt;
        authority.erase(colon);
    }
    if (authority.empty()) return std::nullopt;
    for (char c : authority)
        if (!isAlnum(c) && c != '.' && c != '-') return std::nullopt;
    Url url;
    url.host = text::toLower(authority);
    if (end == std::string_view::npos) return url;
    std::string rest(s.substr(end));
    // The fragment goes before the query is split, so "?ean=1#top" yields the query "ean=1".
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    if (auto q = rest.find('?'); q != std::string::npos) {
        url.query = rest.substr(q + 1);
        rest.erase(q);
    }
    url.path = rest;
    return url;
}

// Returns the raw value of the first pair whose key matches exactly, with no percent-decoding; a
// key with no '=' and an absent key both give "". Example: "x=1&ean=9781" with "ean" gives "9781".
std::string queryValue(const std::string& query, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
        pos = amp + 1;
    }
    return {};
}

// Unlike queryValue, this reports a key even when it has no value, so a bare "maas" counts.
bool hasQueryKey(const std::string& query, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        if (pair.substr(0, pair.find('=')) == name) return true;
        pos = amp + 1;
    }
    return false;
}

// Whether the host is the store's own or one of its country sites
// ("amazon.de", "www.amazon.co.uk", "smile.amazon.com").
bool hostHas(const std::string& host, std::string_view word) {
    std::size_t at = host.find(word);
    while (at != std::string::npos) {
        bool startOk = at == 0 || host[at - 1] == '.';
        std::size_t after = at + word.size();
        bool endOk = after < host.size() && host[after] == '.';
        if (startOk && endOk) return true;
        // Each later occurrence is tried too, so an early partial match does not hide a good one.
        at = host.find(word, at + 1);
    }
    return false;
}

// A short-link host is Amazon's here, but without one of asinInPath's segments in its path
// parseRaw turns it into a custom entry.
bool isAmazon(const std::string& host) { return hostHas(host, "amazon") || host == "amzn.to" || host == "a.co"; }
bool isApple(const std::string& host) { return host == "books.apple.com" || host == "itunes.apple.com" || host == "apple.co"; }
bool isNook(const std::string& host) { return host == "barnesandnoble.com" || host == "www.barnesandnoble.com"; }
bool isKobo(const std::string& host) { return host == "kobo.com" || host == "www.kobo.com"; }
bool isGoogle(const std::string& host) { return host == "play.google.com" || host == "books.google.com"; }
bool isReam(const std::string& host) { return host == "reamstories.com" || host == "www.reamstories.com"; }

// ASCII-only case changes that do not depend on the locale.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The ten characters after one of the Amazon product path segments.
std::string asinInPath(const std::string& path) {
    // Segments are tried in this order, and every occurrence of each is checked before the next
    // segment.
    static const char* SEGMENTS[] = {"/dp/", "/gp/product/", "/gp/aw/d/", "/exec/obidos/ASIN/", "/ebook/dp/"};
    for (const char* seg : SEGMENTS) {
        std::size_t at = path.find(seg);
        while (at != std::string::npos) {
            std::size_t from = at + std::string_view(seg).size();
            if (from + 10 <= path.size()) {
                std::string id = path.substr(from, 10);
                bool ok = true;
                for (char c : id) ok = ok && isAlnum(c);
                // The ten characters must end the path or be followed by '/':
                // "/Title/dp/b0abc12345/ref=x" gives "B0ABC12345", while an eleventh letter or
                // digit makes that occurrence fail.
                bool ended = from + 10 == path.size() || path[from + 10] == '/';
                if (ok && ended) return upper(id);
            }
            at = path.find(seg, at + 1);
        }
    }
    return {};
}

// The first "/id" followed by at least six digits, the run stopping at the first non-digit:
// "/us/book/t/id1234567890" gives "1234567890"; "/idea" is passed over.
std::string digitsAfterId(const std::string& path) {
    std::size_t at = path.find("/id");
    while (at != std::string::npos) {
        std::size_t i = at + 3;
        std::string digits;
        while (i < path.size() && isDigitChar(path[i])) digits += path[i++];
        if (digits.size() >= 6) return digits;
        at = path.find("/id", at + 1);
    }
    return {};
}

std::string isbnRun(std::string_view s) {
    for (std::size_t i = 0; i + 13 <= s.size(); ++i) {
        // A start preceded by a digit, or a run followed by a 14th digit, is skipped, so only a
        // run of exactly thirteen digits counts.
        if (i > 0 && isDigitChar(s[i - 1])) continue;
        bool ok = true;
        for (std::size_t k = 0; k < 13 && ok; ++k) ok = isDigitChar(s[i + k]);
        if (!ok || (i + 13 < s.size() && isDigitChar(s[i + 13]))) continue;
        std::string run(s.substr(i, 13));
        if (run.rfind("978", 0) == 0 || run.rfind("979", 0) == 0) return run;
    }
    return {};
}

StoreInput entryOf(Json entry) { return {StoreInput::Kind::Entry, std::move(entry), ""}; }
// An empty message is replaced by the store's general sentence in parseStoreInput.
StoreInput invalid(std::string message = "") { return {StoreInput::Kind::Invalid, nullptr, std::move(message)}; }
// A custom entry keeps the whole trimmed address as pasted.
StoreInput custom(std::string_view address) { return entryOf(Json{{"custom", std::string(address)}}); }

StoreInput parseRaw(std::string_view platform, const std::string& input) {
    // Empty input gives Kind::None, neither an entry nor an error.
    if (input.empty()) return {};
    const bool link = startsWithWeb(input);
    std::optional<Url> url;
    if (link) {
        url = parseUrl(input);
        // Text that starts with a web scheme but fails either check is refused, not read as a bare
        // id.
        if (!url || !render::isLinkAddress(input)) return invalid();
    }
    if (platform == "kindle") {
        if (!link) {
            if (input.size() != 10) return invalid("An ASIN is 10 letters and numbers, like B0ABC12345.");
            for (char c : input)
                if (!isAlnum(c)) return invalid("An ASIN is 10 letters and numbers, like B0ABC12345.");
            return entryOf(Json{{"id", upper(input)}});
        }
        if (isAmazon(url->host)) {
            std::string id = asinInPath(url->path);
            if (!id.empty()) {
                Json entry = {{"id", id}};
                // When any of these keys is present the whole query is kept under "aa", which
                // storeChip shows as "ASIN · AA".
                for (const char* k : {"maas", "aa_campaignid", "aa_adgroupid", "aa_creativeid"})
                    if (hasQueryKey(url->query, k)) {
                        entry["aa"] = url->query;
                        break;
                    }
                return entryOf(std::move(entry));
            }
        }
        // Any Kindle link that yields no ASIN, from whatever host, becomes a custom link.
        return custom(input);
    }
    if (platform == "apple") {
        if (!link) {
            std::string s = input;
            // A leading "id" in any case is dropped, so "id1234567" and "1234567" both give
            // "1234567"; at least six digits must remain.
            if (s.size() > 2 && lower(s.substr(0, 2)) == "id") s.erase(0, 2);
            bool ok = s.size() >= 6;
            for (char c : s) ok = ok && isDigitChar(c);
            if (!ok) return invalid("An Apple Books ID is a long number. Paste the book’s Apple Books link instead.");
            return entryOf(Json{{"id", s}});
        }
        if (isApple(url->host))
            if (std::string id = digitsAfterId(url->path); !id.empty()) return entryOf(Json{{"id", id}});
        return custom(input);
    }
    if (platform == "nook") {
        if (!link) {
            std::string s;
            // Spaces and hyphens are removed first, so "978-1-234-56789-0" passes; only the length
            // and the prefix are checked.
            for (char c : input)
                if (c != ' ' && c != '-') s += c;
            bool ok = s.size() == 13 && (s.rfind("978", 0) == 0 || s.rfind("979", 0) == 0);
            for (char c : s) ok = ok && isDigitChar(c);
            if (!ok) return invalid("Barnes & Noble uses the 13-digit ISBN (starting 978 or 979).");
            return entryOf(Json{{"id", s}});
        }
        if (isNook(url->host)) {
            std::string ean = queryValue(url->query, "ean");
            // Without an ean value, any isolated 13-digit 978 or 979 run anywhere in the address
            // is taken.
            if (ean.empty()) ean = isbnRun(input);
            if (!ean.empty()) return entryOf(Json{{"id", ean}});
        }
        return custom(input);
    }
    if (platform == "kobo") {
        if (!link) {
            // An all-digit input of 10 to 13 characters is refused as an ISBN before the slug
            // check, which would otherwise accept it.
            bool digits = input.size() >= 10 && input.size() <= 13;
            for (char c : input) digits = digits && isDigitChar(c);
            if (digits) return invalid("Kobo links don’t work with an ISBN. Paste the book’s Kobo web address instead.");
            for (char c : input)
                if (!isAlnum(c) && c != '-') return invalid();
            return entryOf(Json{{"id", lower(input)}});
        }
        if (isKobo(url->host)) {
            std::size_t at = url->path.find("/ebook/");
            if (at != std::string::npos) {
                // The slug runs from after "/ebook/" to the next slash: "/us/en/ebook/the-title/x"
                // gives "the-title".
                std::string slug = url->path.substr(at + 7);
                slug = slug.substr(0, slug.find('/'));
                if (!slug.empty()) return entryOf(Json{{"id", lower(slug)}});
            }
        }
        return custom(input);
    }
    if (platform == "google") {
        if (!link) {
            // Google ids keep their case, unlike Kobo slugs, which are lowered.
            bool ok = input.size() >= 6;
            for (char c : input) ok = ok && (isAlnum(c) || c == '_' || c == '-');
            if (!ok) return invalid();
            return entryOf(Json{{"id", input}});
        }
        if (isGoogle(url->host))
            if (std::string id = queryValue(url->query, "id"); !id.empty()) return entryOf(Json{{"id", id}});
        return custom(input);
    }
    // Ream takes only links, and each is stored as a custom link.
    if (platform == "ream") {
        if (link) return custom(input);
        return invalid("Paste the whole Ream link (https://reamstories.com/…) of your book.");
    }
    // Platforms not named above accept only full addresses, each stored as custom.
    if (link) return custom(input);
    return invalid("Enter a full web address that starts with https://");
}

}  // namespace

StoreInput parseStoreInput(std::string_view platform, std::string_view input) {
    // Trimming happens here, so parseRaw and every helper see no surrounding white space.
    StoreInput out = parseRaw(platform, text::trim(input));
    if (out.kind == StoreInput::Kind::Invalid && out.message.empty()) {
        const ebook::Platform* info = ebook::platformInfo(platform);
        // The store name comes from the platform table, or the platform string itself when the
        // table has no entry.
        out.message = "That doesn’t look like a " + (info ? info->store : std::string(platform)) + " ID or link.";
    }
    return out;
}

std::optional<DetectedStore> detectStoreURL(std::string_view input) {
    const std::string s = text::trim(input);
    auto url = parseUrl(s);
    if (!url) return std::nullopt;
    std::string platform;
    // Hosts are tried in this order; the first that matches decides the platform.
    if (isAmazon(url->host)) platform = "kindle";
    else if (isApple(url->host)) platform = "apple";
    else if (isNook(url->host)) platform = "nook";
    else if (isKobo(url->host)) platform = "kobo";
    else if (isGoogle(url->host)) platform = "google";
    else if (isReam(url->host)) platform = "ream";
    else return std::nullopt;
    StoreInput parsed = parseStoreInput(platform, s);
    if (parsed.kind != StoreInput::Kind::Entry) return std::nullopt;
    const ebook::Platform* info = ebook::platformInfo(platform);
    // An address read only as a custom link is not reported unless the platform info marks the
    // platform link-only.
    if (parsed.entry.contains("custom") && !(info && info->linkOnly)) return std::nullopt;
    return DetectedStore{platform, parsed.entry};
}

std::string storeChip(std::string_view platform, const Json& entry) {
    // A custom address outranks an id when an entry has both.
    if (!entry.is_object()) return {};
    if (!model::str(entry, "custom").empty()) return "custom link";
    if (model::str(entry, "id").empty()) return {};
    if (platform == "kindle") return model::str(entry, "aa").empty() ? "ASIN" : "ASIN · AA";
    if (platform == "nook") return "ISBN";
    return "ID";
}

}  // namespace orvelle::publish
