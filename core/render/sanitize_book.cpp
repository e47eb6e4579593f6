// sanitizeBook: the safety check for a whole book record from outside. The
// record is walked once with an explicit stack (a hostile file can nest lists
// a hundred thousand deep), carrying a settings flag that is set below the
// keys whose values are options rather than the author's words. Each text
// value is judged by its key: content HTML goes through safeHTML, pictures
// must be data addresses of pictures, numbers stored as text must read as
// numbers, addresses shown as links must be web or mail addresses, and short
// tokens that renderers put into attributes, class names or stylesheets are
// tamed. Titles, names and descriptions stay as they are: they are escaped
// wherever they are shown.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/data.h"
#include "core/base/text.h"
#include "core/render/sanitize.h"

namespace orvelle::render {
namespace {

using json::Json;

bool oneOf(std::string_view s, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

bool isSettingsKey(std::string_view key) {
    return oneOf(key, {"opts", "styleMods", "savedStyle", "fonts", "backgrounds", "stats", "print", "platforms",
                       "store", "numbering", "noteFormats", "storeIds"});
}

bool isPictureKey(std::string_view key) {
    return oneOf(key, {"src", "image", "cover", "ornamentImg", "photo", "thumb"});
}

bool isNumberKey(std::string_view key) {
    return oneOf(key, {"printPageCount", "seriesNumber", "ebookPrice", "printPrice", "printCost", "fileMB", "pages",
                       "outside", "inside", "fontAdj", "leadAdj"});
}

// Fields whose text becomes a clickable link somewhere: store entries
// (custom), addresses (url), an author's website and newsletter (web, news)
// and every ...Link field such as publisherLink. The one exception is the
// wording map `terms`, whose joinLink is the words of a link, not its address.
bool isLinkKey(std::string_view key, std::string_view parentKey) {
    if (oneOf(key, {"custom", "url", "web", "news"})) return true;
    return key.size() > 4 && key.ends_with("Link") && parentKey != "terms";
}

bool isTokenKey(std::string_view key) {
    if (oneOf(key, {"id", "uid", "pid", "vol", "el", "bg", "tc", "status", "includeIn", "presence", "color", "lang",
                    "language", "role", "kind", "type", "heading", "ornament", "opener", "deadline", "styleId",
                    "profileId", "headImage", "headImagePos", "headImageExtent", "minutes", "words", "align"})) {
        return true;
    }
    for (std::string_view suffix : {"Id", "Color", "Align", "Weight", "Track", "Size", "Style", "Adj"}) {
        if (key.ends_with(suffix)) return true;
    }
    return false;
}

bool isBlank(std::string_view s) { return text::trim(s).empty(); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allDigitsOfBase(std::string_view s, int base) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [base](char c) {
        if (base == 16) return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        return c >= '0' && c < static_cast<char>('0' + base);
    });
}

// Number(text) is finite, as the page reads numbers typed as text: white
// space around it, an optional sign, a decimal with optional exponent, or a
// 0x / 0o / 0b integer; "Infinity", NaN and values past the largest double
// are not finite.
bool readsAsFiniteNumber(std::string_view raw) {
    const std::string t = text::trim(raw);
    std::string_view s = t;
    if (s.size() > 2 && s[0] == '0') {
        char k = s[1];
        if (k == 'x' || k == 'X') return allDigitsOfBase(s.substr(2), 16);
        if (k == 'o' || k == 'O') return allDigitsOfBase(s.substr(2), 8);
        if (k == 'b' || k == 'B') return allDigitsOfBase(s.substr(2), 2);
    }
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    std::size_t i = 0;
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    while (i < body.size() && isAsciiDigit(body[i])) ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && isAsciiDigit(body[i])) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t expStart = j;
        while (j < body.size() && isAsciiDigit(body[j])) ++j;
        if (j == expStart) return false;
        i = j;
    }
    if (i != body.size()) return false;
    // The grammar is right; only the size can still make it infinite.
    // from_chars needs no leading '+' and reports too-large and too-small
    // values alike, so the sign of the decimal exponent tells them apart.
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc()) return std::isfinite(value);
    if (ec != std::errc::result_out_of_range) return false;
    std::string_view mantissa = body.substr(0, body.find_first_of("eE"));
    long long exponent = 0;
    if (mantissa.size() < body.size()) {
        std::string_view e = body.substr(mantissa.size() + 1);
        bool negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    std::size_t dot = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, dot);
    std::size_t firstNonZero = whole.find_first_not_of('0');
    long long magnitude;
    if (firstNonZero != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - firstNonZero) - 1 + exponent;
    } else {
        std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
        std::size_t lead = fraction.find_first_not_of('0');
        if (lead == std::string_view::npos) return true;  // zero with a huge exponent is zero
        magnitude = -static_cast<long long>(lead) - 1 + exponent;
    }
    return magnitude < 0;
}

// Whether a value is meant as a picture address at all: a scheme ("data:",
// "https:", anything of the form "name:") or a protocol-relative "//host".
// Settings reuse the key `photo` for the photo frame of a style ("double",
// "polaroid"), and such a word must not be taken for a broken picture.
bool looksLikeAddress(std::string_view raw) {
    const std::string t = text::trim(raw);
    if (t.starts_with("//") || t.starts_with("\\\\")) return true;
    if (t.empty() || !isAsciiLetter(t[0])) return false;
    for (char c : t) {
        if (c == ':') return true;
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '.' || c == '-')) return false;
    }
    return false;
}

enum class Fate { Keep, Delete };

// Rules for one text value under its key; may rewrite the value in place.
Fate judgeText(std::string_view key, std::string_view parentKey, bool settings, std::string& value) {
    if (key == "html") {
        value = safeHTML(value);
        return Fate::Keep;
    }
    const bool photoSetting = key == "photo" && settings && !looksLikeAddress(value);
    if (isPictureKey(key) && !photoSetting) return SAFE_IMG.test(value) ? Fate::Keep : Fate::Delete;
    if (isNumberKey(key)) return (isBlank(value) || readsAsFiniteNumber(value)) ? Fate::Keep : Fate::Delete;
    // An empty address links nowhere; the forms keep it as the field's value.
    if (isLinkKey(key, parentKey)) return (isBlank(value) || isSafeLink(value)) ? Fate::Keep : Fate::Delete;
    if (settings || isTokenKey(key)) value = tame(value);
    return Fate::Keep;
}

bool isNonFiniteNumber(const Json& v) { return v.is_number_float() && !std::isfinite(v.get<double>()); }

struct Pending {
    Json* value;
    bool settings;
    std::string key;  // the key this value sits under; empty inside lists
};

void sanitizeObject(Pending& item, std::vector<Pending>& stack) {
    Json::object_t& object = item.value->get_ref<Json::object_t&>();
    std::vector<bool> doomed(object.size(), false);
    bool anyDoomed = false;
    std::size_t index = 0;
    for (auto& [key, value] : object) {
        const std::size_t at = index++;
        bool drop = unsafeKey(key);
        if (!drop && value.is_string()) {
            const bool settings = item.settings || isSettingsKey(key);
            drop = judgeText(key, item.key, settings, value.get_ref<std::string&>()) == Fate::Delete;
        } else if (!drop) {
            drop = isNonFiniteNumber(value);
        }
        doomed[at] = drop;
        anyDoomed = anyDoomed || drop;
    }
    if (anyDoomed) {
        // Rebuilt in one pass: erasing keys one by one from an ordered object
        // costs a shift each time, which a record with many bad keys would
        // turn into quadratic work.
        Json::object_t kept;
        auto& keptItems = static_cast<Json::object_t::Container&>(kept);
        keptItems.reserve(object.size());
        index = 0;
        for (auto& [key, value] : object) {
            if (!doomed[index++]) keptItems.emplace_back(key, std::move(value));
        }
        object = std::move(kept);
    }
    for (auto& [key, value] : object) {
        if (value.is_structured()) stack.push_back({&value, item.settings || isSettingsKey(key), key});
    }
}

void sanitizeList(Pending& item, std::vector<Pending>& stack) {
    for (Json& value : *item.value) {
        if (value.is_string()) {
            if (item.settings) value = tame(value.get_ref<const std::string&>());
        } else if (isNonFiniteNumber(value)) {
            // A hole in a list would shift every later entry; JSON writes a
            // non-finite number as null, so null it is.
            value = nullptr;
        } else if (value.is_structured()) {
            stack.push_back({&value, item.settings, std::string()});
        }
    }
}

bool isLanguageTag(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isAsciiLetter(s[i])) ++i;
    if (i < 2 || i > 3) return false;
    while (i < s.size()) {
        if (s[i] != '-') return false;
        std::size_t start = ++i;
        while (i < s.size() && (isAsciiLetter(s[i]) || isAsciiDigit(s[i]))) ++i;
        if (i - start < 2 || i - start > 8) return false;
    }
    return true;
}

bool isAmazonStore(std::string_view s) {
    auto letters = [&](std::size_t from) {
        std::size_t i = from;
        while (i < s.size() && isAsciiLetter(s[i])) ++i;
        return i - from;
    };
    std::size_t first = letters(0);
    if (first < 2 || first > 3) return false;
    if (first == s.size()) return true;
    if (s[first] != '.') return false;
    std::size_t second = letters(first + 1);
    return second >= 2 && second <= 3 && first + 1 + second == s.size();
}

// The store platforms the program builds for, from the shared platform table.
bool isKnownPlatform(const Json& order, std::string_view name) {
    for (const Json& known : order) {
        if (known.is_string() && known.get_ref<const std::string&>() == name) return true;
    }
    return false;
}

void fixBookFields(Json& book) {
    if (auto listing = book.find("listing"); listing != book.end() && listing->is_object()) {
        if (auto description = listing->find("description");
            description != listing->end() && description->is_string()) {
            *description = safeHTML(description->get_ref<const std::string&>());
        }
    }
    if (auto language = book.find("language"); language != book.end()) {
        if (!language->is_string() || !isLanguageTag(language->get_ref<const std::string&>())) *language = "en";
    }
    if (auto isbn = book.find("isbn"); isbn != book.end() && !isbn->is_string()) {
        // A number typed into an old file keeps its digits; anything else is
        // no ISBN at all.
        *isbn = isbn->is_number() ? json::formatNumber(isbn->get<double>()) : std::string();
    }
    if (auto platforms = book.find("platforms"); platforms != book.end()) {
        if (platforms->is_array()) {
            const Json& table = data::table("platforms.json");
            const Json order = table.is_object() ? table.value("order", Json::array()) : Json::array();
            Json known = Json::array();
            for (Json& entry : *platforms) {
                if (entry.is_string() && isKnownPlatform(order, entry.get_ref<const std::string&>())) {
                    known.push_back(std::move(entry));
                }
            }
            *platforms = std::move(known);
        } else {
            book.erase(platforms);
        }
    }
    if (auto store = book.find("store"); store != book.end() && store->is_object()) {
        if (auto amazon = store->find("amazonStore"); amazon != store->end()) {
            if (!amazon->is_string() || !isAmazonStore(amazon->get_ref<const std::string&>())) *amazon = "com";
        }
    }
}

}  // namespace

Json& sanitizeBook(Json& book) {
    std::vector<Pending> stack;
    if (book.is_structured()) stack.push_back({&book, false, std::string()});
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        if (item.value->is_object()) {
            sanitizeObject(item, stack);
        } else {
            sanitizeList(item, stack);
        }
    }
    if (book.is_object()) fixBookFields(book);
    return book;
}

}  // namespace orvelle::render
