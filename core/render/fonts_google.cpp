// Fonts added from the Google Fonts catalogue: the catalogue that ships with
// Orvelle, the id rule, and the download of a family's files.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/text.h"
#include "core/model/store.h"
#include "core/model/util.h"
#include "core/render/fonts.h"
// Last: maps the curl names used below onto the table loaded at run time.
#include "core/base/curl_calls.h"

namespace orvelle::render {

using json::Json;

namespace {

// A font family's four files together stay far below this; anything larger
// is not a font file the catalogue serves.
constexpr std::size_t MAX_DOWNLOAD = 32u << 20;

// Write callback for libcurl: appends each chunk to the std::string given as write data. Returning
// a count other than size * count makes libcurl end the transfer with a write error, so a body
// that would pass MAX_DOWNLOAD (32 MiB) ends as a failed download instead of growing further.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    auto* body = static_cast<std::string*>(out);
    if (body->size() + size * count > MAX_DOWNLOAD) return 0;  // stops the transfer
    body->append(data, size * count);
    return size * count;
}

}  // namespace

Result<GoogleCatalogue> parseGoogleCatalogue(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value that is not an object,
    // so the check below turns any syntax error into CATALOGUE_UNREADABLE.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("base") || !parsed["base"].is_string() || !parsed.contains("fonts") ||
        !parsed["fonts"].is_array())
        return fail(CATALOGUE_UNREADABLE);
    GoogleCatalogue catalogue;
    catalogue.base = parsed["base"].get<std::string>();
    // Only an HTTPS server may be named: the files end up in every book.
    if (!catalogue.base.starts_with("https://")) return fail(CATALOGUE_UNREADABLE);
    // Entries that aren't objects are skipped. An entry is kept only with a non-empty family and a
    // "regular" path. Only variants named in FONT_VARIANT_ORDER that have a non-empty path are
    // recorded.
    for (const Json& entry : parsed["fonts"]) {
        if (!entry.is_object()) continue;
        GoogleFont font;
        font.family = model::str(entry, "family");
        font.category = model::str(entry, "category");
        for (std::string_view v : FONT_VARIANT_ORDER) {
            std::string path = model::str(entry, v);
            if (!path.empty()) font.paths.emplace(std::string(v), path);
        }
        if (!font.family.empty() && font.paths.contains("regular")) catalogue.fonts.push_back(std::move(font));
    }
    return catalogue;
}

Result<GoogleCatalogue> googleCatalogue() {
    auto dir = assetsDir();
    if (!dir) return fail(CATALOGUE_UNREADABLE);
    std::ifstream file(std::filesystem::path(*dir) / "vendor/google-fonts.json", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // Reading through rdbuf leaves the file stream's own state alone, so this check catches a file
    // that couldn't be opened.
    if (!file) return fail(CATALOGUE_UNREADABLE);
    return parseGoogleCatalogue(bytes.str());
}

// Lowers the family and keeps only the code points a–z and 0–9. Each run of anything else,
// accented letters included, becomes one dash before the next kept character, and a run at the end
// leaves a trailing dash: "Playfair Display" gives "g-playfair-display", and "Foo!" gives
// "g-foo-".
std::string googleFontId(std::string_view family) {
    std::string lowered = text::toLower(family), id = "g-";
    bool gap = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        char32_t c = text::nextCodePoint(lowered, pos);
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            if (gap) id += '-';
            gap = false;
            id += static_cast<char>(c);
        } else {
            gap = true;
        }
    }
    if (gap) id += '-';
    return id;
}

Result<std::string> httpsGet(const std::string& url) {
    // Anything but https is refused before curl::start, so no other scheme ever reaches libcurl.
    if (!url.starts_with("https://")) return fail("Only secure (https) addresses can be fetched.");
    if (auto started = curl::start(); !started) return fail(started.error());
    CURL* curl = curl_easy_init();
    if (!curl) return fail("The download couldn’t be started.");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Both the first request and every redirect are limited to https, with at most 5 redirects.
    // FAILONERROR turns an HTTP status of 400 or more into an error instead of a body, and
    // NOSIGNAL keeps libcurl's timeouts from using signals.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(curl);
    // The handle is released before the result is checked, so it is freed on both paths.
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return body;
}

Result<Json> addGoogleFont(model::Store& store, const GoogleCatalogue& catalogue, std::string_view family,
                           const Download& download, std::int64_t now) {
    // The family is matched regardless of case. An unknown family and any failed file both get the
    // same message.
    auto font = std::find_if(catalogue.fonts.begin(), catalogue.fonts.end(),
                             [&](const GoogleFont& f) { return text::toLower(f.family) == text::toLower(family); });
    std::string failed = std::string(family) + " couldn’t be downloaded. Check the internet connection and try again.";
    if (font == catalogue.fonts.end()) return fail(failed);
    std::map<std::string, std::string> files;
    // Every variant must arrive and parse as a font. The first failure returns before
    // saveUserFont, so a family is never saved with only some of its files.
    for (const auto& [variant, path] : font->paths) {
        auto bytes = download(catalogue.base + path);
        // What came back must be a font file, not an error page.
        if (!bytes || !readFontInfo(*bytes)) return fail(failed);
        files[variant] = std::move(*bytes);
    }
    std::string cat = font->category;
    // Any category other than the four accepted here is stored as "serif".
    if (cat != "serif" && cat != "sans" && cat != "display" && cat != "script") cat = "serif";
    Json record = {{"id", googleFontId(font->family)},
                   {"name", font->family},
                   {"cat", cat},
                   {"addedAt", now},
                   {"rights", true},
                   {"source", "google"}};
    if (auto saved = saveUserFont(store, record, files); !saved) return fail(saved.error());
    return record;
}

}  // namespace orvelle::render
