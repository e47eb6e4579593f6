/*
 * Reads store product pages and typed input into plain values: an ASIN from a typed code or a
 * link, a price from shown price text, and a listing object (title, subtitle, series, people,
 * description, details, price, categories, cover address) from a whole product page.
 * parseAmazonListing parses the page once and, for each field, tries a list of selectors in order,
 * keeping the first non-empty text cleaned by amzClean. Descriptions go through kdpHTML, which
 * copies the source tree into a small set of tags with an explicit stack and then strips empty
 * elements. The store and picture-host tables are built once, on first call, and shared by every
 * lookup.
 */
#include "core/publish/listing_parse.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::publish {

namespace {

using json::Json;

// ASCII-only tests: bytes of multi-byte UTF-8 characters are never digits or letters here, so the
// case changes below pass them through untouched and keep byte offsets equal.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only `s` is lowered, so `prefix` must already be in lower case.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == prefix;
}

// Exactly ten ASCII letters or digits in either case; callers upper-case only after this test
// passes.
bool isAsin(std::string_view s) { return s.size() == 10 && std::all_of(s.begin(), s.end(), isAlnum); }

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

const char* const ASIN_SENTENCE = "An ASIN is 10 letters and numbers, like B0ABC12345.";
const char* const INPUT_SENTENCE = "Type the book’s ASIN (10 letters and numbers) or paste its Amazon link.";

// A null node gives an empty string, so querySelector results can be passed straight in.
std::string cleanText(html::Node* node) { return node ? amzClean(node->textContent()) : ""; }

// The cleaned text of the first of the selectors that has any.
std::string firstText(html::Node& doc, std::initializer_list<std::string_view> selectors) {
    // Selectors are tried in the order given and, within one, matches in document order; a match
    // whose cleaned text is empty is skipped.
    for (std::string_view s : selectors)
        for (html::Node* n : doc.querySelectorAll(s))
            if (std::string t = cleanText(n); !t.empty()) return t;
    return "";
}

// A number with optional decimals at the end of `s`; its start, or npos.
std::size_t trailingNumber(std::string_view s) {
    std::size_t end = s.size(), i = end;
    while (i > 0 && isDigit(s[i - 1])) --i;
    if (i == end) return std::string_view::npos;
    // One decimal part is allowed: for "Book 2.5" the digits give i at the "5", the '.' before it
    // has a digit in front, so j walks back and the start of "2.5" is returned; "1.2.3" gives the
    // start of "2.3".
    if (i > 1 && s[i - 1] == '.' && isDigit(s[i - 2])) {
        std::size_t j = i - 1;
        while (j > 0 && isDigit(s[j - 1])) --j;
        return j;
    }
    return i;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// "(Harbour Lights, Book 2.5)" at the end of a full title.
bool cutSeriesNote(std::string& title, std::string& name, std::string& number) {
    // Works on a trimmed copy; `title`, `name` and `number` change only when the whole pattern
    // matches.
    std::string t = text::trim(title);
    if (t.empty() || t.back() != ')') return false;
    std::size_t open = t.rfind('(');
    if (open == std::string::npos) return false;
    // The text between the last '(' and the closing ')'.
    std::string_view inner = std::string_view(t).substr(open + 1, t.size() - open - 2);
    std::size_t at = trailingNumber(inner);
    // The number must follow whitespace: "(Book2)" fails, and a number with nothing before it
    // fails too.
    if (at == std::string_view::npos || at == 0 || !isSpace(inner[at - 1])) return false;
    std::string_view num = inner.substr(at);
    std::size_t i = at;
    while (i > 0 && isSpace(inner[i - 1])) --i;
    // The word before the number must be "book" in any case, itself preceded by whitespace.
    if (i < 4 || lowerAscii(inner.substr(i - 4, 4)) != "book") return false;
    i -= 4;
    if (i == 0 || !isSpace(inner[i - 1])) return false;
    while (i > 0 && isSpace(inner[i - 1])) --i;
    // A single comma between the series name and "Book" is dropped.
    if (i > 0 && inner[i - 1] == ',') --i;
    std::string series = text::trim(inner.substr(0, i));
    if (series.empty()) return false;
    name = series;
    number = std::string(num);
    // For "Tides (Harbour Lights, Book 2.5)" this leaves title "Tides", name "Harbour Lights",
    // number "2.5".
    title = text::trim(std::string_view(t).substr(0, open));
    return true;
}

// "Book 2 of 5: Harbour Lights".
bool readSeriesLine(std::string_view line, std::string& name, std::string& number) {
    // Matching runs on the lowered copy while the number and name are cut from `line` at the same
    // offsets; lowerAscii keeps the byte length, so these line up.
    std::string lower = lowerAscii(line);
    std::size_t i = 0;
    auto spaces = [&] {
        while (i < lower.size() && isSpace(lower[i])) ++i;
    };
    spaces();
    if (lower.compare(i, 4, "book") != 0) return false;
    i += 4;
    spaces();
    std::size_t start = i;
    while (i < lower.size() && isDigit(lower[i])) ++i;
    if (i == start) return false;
    // At most one decimal part, and only when a digit follows the dot.
    if (i + 1 < lower.size() && lower[i] == '.' && isDigit(lower[i + 1])) {
        ++i;
        while (i < lower.size() && isDigit(lower[i])) ++i;
    }
    std::string num(line.substr(start, i - start));
    spaces();
    if (lower.compare(i, 2, "of") != 0) return false;
    i += 2;
    spaces();
    // The series total must be present, but its value is not kept.
    std::size_t digits = i;
    while (i < lower.size() && isDigit(lower[i])) ++i;
    if (i == digits) return false;
    spaces();
    // The colon is optional, so "Book 2 of 5 Harbour Lights" also gives name "Harbour Lights",
    // number "2".
    if (i < lower.size() && lower[i] == ':') ++i;
    std::string rest = text::trim(line.substr(i));
    if (rest.empty()) return false;
    name = rest;
    number = num;
    return true;
}

// Currencies shown without a decimal part; readPrice accepts a price with no cents only when one
// of these marks is in the text.
bool isWholeUnitCurrency(std::string_view text) {
    for (std::string_view mark : {"¥", "￥", "円", "JPY"})
        if (text.find(mark) != std::string_view::npos) return true;
    return false;
}

// Drops the left-to-right and right-to-left marks and the embedding and override controls, copying
// every other code point as its original bytes.
void removeDirectionMarks(std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        char32_t cp = text::nextCodePoint(s, i);
        if (cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)) continue;
        out.append(s, at, i - at);
    }
    s = std::move(out);
}

// ---- kdpHTML ----------------------------------------------------------------

bool boldStyle(std::string_view style) {
    // Reads the value after the first "font-weight" up to the next ';' or the end of the style.
    std::string s = lowerAscii(style);
    std::size_t at = s.find("font-weight");
    if (at == std::string::npos) return false;
    std::size_t colon = s.find(':', at);
    if (colon == std::string::npos) return false;
    std::string value = text::trim(std::string_view(s).substr(colon + 1, s.find(';', colon) - colon - 1));
    if (value.rfind("bold", 0) == 0 || value.rfind("bolder", 0) == 0) return true;
    // A word such as "normal" gives 0 from atoi and so is not bold; only numeric weights 600 to
    // 900 count.
    int weight = std::atoi(value.c_str());
    return weight >= 600 && weight <= 900;
}

// Any "italic" anywhere in the style counts, whatever property it belongs to.
bool italicStyle(std::string_view style) { return lowerAscii(style).find("italic") != std::string::npos; }

// Each run of whitespace becomes one space; leading and trailing spaces are kept, and trimming is
// left to callers.
std::string collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        char32_t cp = text::nextCodePoint(s, i);
        if (text::isJsWhiteSpace(cp)) {
            if (!space) out += ' ';
            space = true;
            continue;
        }
        space = false;
        out.append(s, at, i - at);
    }
    return out;
}

// True when any list, heading, p or div lies inside the node.
bool holdsBlocks(html::Node& node) {
    return node.querySelector("ul, ol, h1, h2, h3, h4, h5, h6, p, div") != nullptr;
}

// Copies `from`'s children into `to`, keeping only b, i, u, h4, ul, ol, li, p and br; any other
// element is unwrapped, its children going to the current target.
void convert(html::Node& from, html::Node& to, bool inBlock) {
    // An explicit stack: store pages nest deeply enough to matter.
    struct Step {
        html::Node* from;
        html::Node* to;
        bool inBlock;
    };
    std::vector<Step> stack;
    for (auto it = from.children.rbegin(); it != from.children.rend(); ++it) stack.push_back({it->get(), &to, inBlock});
    while (!stack.empty()) {
        Step s = stack.back();
        stack.pop_back();
        html::Node& n = *s.from;
        if (n.isText()) {
            s.to->appendChild(html::Node::textNode(collapse(n.text)));
            continue;
        }
        if (!n.isElement()) continue;
        // These are dropped together with everything inside them.
        if (n.name == "script" || n.name == "style" || n.name == "template") continue;
        if (n.name == "br") {
            s.to->appendChild(html::Node::element("br"));
            continue;
        }
        std::string tag;
        bool block = s.inBlock;
        const std::string& name = n.name;
        if (name == "b" || name == "strong") tag = "b";
        else if (name == "i" || name == "em") tag = "i";
        else if (name == "u") tag = "u";
        else if (name == "h1" || name == "h2" || name == "h3" || name == "h4") tag = "h4", block = true;
        else if (name == "ul" || name == "ol") tag = name;
        else if (name == "li") tag = "li", block = true;
        else if (name == "p" || name == "div") {
            // A p or div becomes p only outside another block and when it holds no blocks itself;
            // otherwise it is unwrapped, so p elements never nest.
            if (!s.inBlock && !holdsBlocks(n)) tag = "p", block = true;
        } else if (boldStyle(n.attrOr("style"))) tag = "b";
        else if (italicStyle(n.attrOr("style"))) tag = "i";
        // An empty tag means the element is unwrapped: its children are appended to the same
        // target as its siblings.
        html::Node* target = tag.empty() ? s.to : s.to->appendChild(html::Node::element(tag));
        // Children are pushed in reverse so that the stack pops them in document order, and
        // appendChild keeps that order in the output.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back({it->get(), target, block});
    }
}

// An element counts as empty when it has no non-whitespace text and no br; returns whether
// anything was removed, so the caller can repeat passes.
bool removeEmpty(html::Node& root) {
    bool changed = false;
    // Innermost first: taking out an empty element frees what it holds, so
    // its descendants are never visited after it.
    auto found = root.querySelectorAll("b, i, u, p, h4, li");
    // Reverse document order visits descendants before their ancestors.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        html::Node* n = *it;
        if (!text::trim(n->textContent()).empty() || n->querySelector("br")) continue;
        n->detach();
        changed = true;
    }
    return changed;
}

}  // namespace

// Each storefront as code, the name shown to the user, and host.
const std::vector<AmazonStore>& AMAZON_STORES() {
    static const std::vector<AmazonStore> stores = {
        {"com", "United States (amazon.com)", "www.amazon.com"}, {"co.uk", "United Kingdom", "www.amazon.co.uk"},
        {"ca", "Canada", "www.amazon.ca"},                       {"com.au", "Australia", "www.amazon.com.au"},
        {"de", "Germany", "www.amazon.de"},                      {"fr", "France", "www.amazon.fr"},
        {"es", "Spain", "www.amazon.es"},                        {"it", "Italy", "www.amazon.it"},
        {"nl", "Netherlands", "www.amazon.nl"},                  {"se", "Sweden", "www.amazon.se"},
        {"pl", "Poland", "www.amazon.pl"},                       {"co.jp", "Japan", "www.amazon.co.jp"},
        {"in", "India", "www.amazon.in"},                        {"com.br", "Brazil", "www.amazon.com.br"},
        {"com.mx", "Mexico", "www.amazon.com.mx"}};
    return stores;
}

// Exact match on the code; an unknown code gives nullptr.
const AmazonStore* amazonStore(std::string_view code) {
    for (const AmazonStore& s : AMAZON_STORES())
        if (s.code == code) return &s;
    return nullptr;
}

// Hosts from which isAmazonPictureAddress accepts picture addresses.
const std::vector<std::string>& AMAZON_PICTURE_HOSTS() {
    static const std::vector<std::string> hosts = {"m.media-amazon.com", "images-na.ssl-images-amazon.com",
                                                   "images-eu.ssl-images-amazon.com",
                                                   "images-fe.ssl-images-amazon.com"};
    return hosts;
}

// Takes no link: the trimmed text, upper-cased, must be an ASIN itself.
Result<std::string> hostAsin(std::string_view typed) {
    std::string asin = upperAscii(text::trim(typed));
    if (!isAsin(asin)) return fail("An ASIN is 10 letters and numbers, like B0D1QZ8Z2Y.");
    return asin;
}

Result<std::string> asinFromInput(std::string_view typed) {
    std::string input = text::trim(typed);
    if (input.empty()) return fail(INPUT_SENTENCE);
    // The scheme is matched in any case; anything else is read as a bare ASIN.
    const bool link = startsWithIgnoringCase(input, "http://") || startsWithIgnoringCase(input, "https://");
    if (!link) {
        if (isAsin(input)) return upperAscii(input);
        // Text with a dot or a slash was meant as a link, not an ASIN.
        if (input.find('.') != std::string::npos || input.find('/') != std::string::npos) return fail(INPUT_SENTENCE);
        return fail(ASIN_SENTENCE);
    }
    // The host runs from after "://" to the first '/', '?' or '#'.
    std::size_t hostStart = input.find("://") + 3;
    std::size_t hostEnd = input.find_first_of("/?#", hostStart);
    std::string host = lowerAscii(input.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart));
    if (std::size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (std::size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
    // The host must start with "amazon." or contain ".amazon.".
    if (!(host.rfind("amazon.", 0) == 0 || host.find(".amazon.") != std::string::npos)) return fail(INPUT_SENTENCE);
    if (hostEnd == std::string::npos) return fail(INPUT_SENTENCE);
    // The path runs up to any query or fragment, so an ASIN in the query string is never read.
    std::string path = input.substr(hostEnd, input.find_first_of("?#", hostEnd) - hostEnd);
    // Every place each segment occurs is tried; the ten characters after it must be an ASIN
    // followed by '/' or the end, so "/Some-Title/dp/b0abc12345/ref=x" gives "B0ABC12345".
    for (std::string_view segment : {"/dp/", "/gp/product/", "/gp/aw/d/", "/exec/obidos/ASIN/", "/ebook/dp/"}) {
        for (std::size_t at = path.find(segment); at != std::string::npos; at = path.find(segment, at + 1)) {
            std::string_view rest = std::string_view(path).substr(at + segment.size());
            if (rest.size() < 10 || !isAsin(rest.substr(0, 10))) continue;
            if (rest.size() > 10 && rest[10] != '/') continue;
            return upperAscii(rest.substr(0, 10));
        }
    }
    return fail(INPUT_SENTENCE);
}

std::string amzClean(std::string_view s) {
    std::string out(s);
    // Marks go before whitespace is collapsed, so a mark between two spaces cannot keep them from
    // merging.
    removeDirectionMarks(out);
    return text::trim(collapse(out));
}

std::optional<std::string> readPrice(std::string_view priceText) {
    std::string s(priceText);
    // The first run of digits with the separators stores put between them.
    std::size_t start = 0;
    while (start < s.size() && !isDigit(s[start])) ++start;
    if (start == s.size()) return std::nullopt;
    std::size_t end = start;
    std::string digits;  // the run without separators
    std::vector<std::size_t> separatorAt;  // positions in `digits` after which a separator stood
    std::vector<char> separators;
    while (end < s.size()) {
        if (isDigit(s[end])) {
            digits += s[end++];
            continue;
        }
        std::size_t width = 0;
        if (s[end] == '.' || s[end] == ',' || s[end] == '\'' || s[end] == ' ') width = 1;
        else if (s.compare(end, 2, "\xC2\xA0") == 0) width = 2;         // no-break space
        else if (s.compare(end, 3, "\xE2\x80\xAF") == 0) width = 3;     // narrow no-break space
        // A separator counts only when a digit follows it; otherwise the run ends before it.
        if (width == 0 || end + width >= s.size() || !isDigit(s[end + width])) break;
        separatorAt.push_back(digits.size());
        // Only the first byte is kept, which for either no-break space is never '.' or ',', so
        // those can never mark decimals.
        separators.push_back(s[end]);
        end += width;
    }
    // Two decimals after a full stop or comma, with no digit after them.
    bool decimals = !separatorAt.empty() && digits.size() - separatorAt.back() == 2 &&
                    (separators.back() == '.' || separators.back() == ',');
    // "$1,234.56" gives digits "123456" with separators after positions 1 and 4; the last is '.',
    // with two digits after it, so the result is "1234.56"; "€12,99" gives "12.99".
    if (decimals) {
        std::string whole = digits.substr(0, separatorAt.back());
        std::string cents = digits.substr(separatorAt.back());
        // Leading zeros go but one digit is always kept: "00.99" becomes "0.99".
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
        return whole + "." + cents;
    }
    // Without a two-digit decimal part, the price is read only in a whole-unit currency: "¥1,500"
    // gives "1500", while "$1,500" gives nothing.
    if (!isWholeUnitCurrency(priceText)) return std::nullopt;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits;
}

std::optional<double> readTypedPrice(std::string_view typed) {
    std::string t = text::trim(typed);
    if (t.empty()) return std::nullopt;
    std::optional<std::string> price = readPrice(t);
    // Bare digits with no currency mark are accepted here, though readPrice turns them down.
    if (!price && std::all_of(t.begin(), t.end(), isDigit)) price = t;
    if (!price) return std::nullopt;
    double value = std::strtod(price->c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string kdpHTML(std::string_view html) {
    auto source = html::parseFragment(html);
    auto out = html::Node::fragment();
    convert(*source, *out, false);
    // Passes repeat until one removes nothing.
    while (removeEmpty(*out)) {
    }
    std::string result = html::innerHTML(*out);
    // Line breaks directly before the end of a paragraph show as blank lines.
    for (std::size_t at = result.find("</p>"); at != std::string::npos; at = result.find("</p>", at + 1)) {
        std::size_t from = at;
        while (true) {
            std::size_t back = from;
            while (back > 0 && result[back - 1] == ' ') --back;
            if (back >= 4 && result.compare(back - 4, 4, "<br>") == 0) from = back - 4;
            else break;
        }
        if (from != at) {
            result.erase(from, at - from);
            // The search resumes from the shortened position, as the text after it has moved back.
            at = from;
        }
    }
    return text::trim(result);
}

bool isAmazonPictureAddress(std::string_view address) {
    // Only https, a host exactly equal to one in the list (so no port or user part), and a path
    // under /images/ with no "..".
    if (address.rfind("https://", 0) != 0) return false;
    std::string_view rest = address.substr(8);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view host = rest.substr(0, slash);
    const auto& hosts = AMAZON_PICTURE_HOSTS();
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return false;
    std::string_view path = rest.substr(slash);
    return path.rfind("/images/", 0) == 0 && path.find("..") == std::string_view::npos;
}

namespace {

// The full-size picture: "._SY466_.jpg" and the like ask for a smaller copy.
std::string fullSizeAddress(std::string address) {
    // For ".../I/abc._SY466_.jpg" the "._" after the last slash starts the size code, and the '_'
    // before the extension ends it, giving ".../I/abc.jpg".
    std::string lower = lowerAscii(address);
    std::size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return address;
    std::string ext = lower.substr(dot + 1);
    if (ext != "jpg" && ext != "jpeg" && ext != "png") return address;
    std::size_t lastSlash = address.rfind('/');
    std::size_t from = address.find("._", lastSlash == std::string::npos ? 0 : lastSlash);
    if (from == std::string::npos || from + 2 >= dot || address[dot - 1] != '_') return address;
    return address.substr(0, from) + address.substr(dot);
}

// Takes the first matching image element and prefers data-old-hires, then the largest width times
// height in data-a-dynamic-image (address keys mapped to [width, height]), then src; an address
// that fails isAmazonPictureAddress gives an empty string.
std::string coverAddress(html::Node& doc) {
    html::Node* img = doc.querySelector("#ebooksImgBlkFront, #imgBlkFront, #landingImage, #main-image");
    if (!img) return "";
    std::string address = img->attrOr("data-old-hires");
    if (address.empty()) {
        if (auto dynamic = json::parse(img->attrOr("data-a-dynamic-image")); dynamic && dynamic->is_object()) {
            double best = -1;
            for (const auto& [key, size] : dynamic->items()) {
                if (!size.is_array() || size.size() < 2 || !size[0].is_number() || !size[1].is_number()) continue;
                double area = size[0].get<double>() * size[1].get<double>();
                if (area > best) best = area, address = key;
            }
        }
    }
    if (address.empty()) address = img->attrOr("src");
    if (!isAmazonPictureAddress(address)) return "";
    return fullSizeAddress(address);
}

// Cuts "(ending)" from the end, matched in any case, and trims what is left; `ending` must be in
// lower case.
std::string bracketCut(std::string s, std::string_view ending) {
    std::string lower = lowerAscii(s);
    std::string bracketed = "(" + std::string(ending) + ")";
    if (lower.size() >= bracketed.size() && lower.compare(lower.size() - bracketed.size(), bracketed.size(), bracketed) == 0)
        s = text::trim(std::string_view(s).substr(0, s.size() - bracketed.size()));
    return s;
}

std::string categoryText(html::Node& n) {
    std::string t = cleanText(&n);
    // "#12 in Cozy Mystery (Kindle Store)"
    if (t.size() > 1 && t[0] == '#' && isDigit(t[1])) {
        std::size_t at = t.find(" in ");
        std::size_t i = 1;
        while (i < t.size() && (isDigit(t[i]) || t[i] == ',' || t[i] == '.')) ++i;
        if (at != std::string::npos && at == i) t = t.substr(at + 4);
    }
    if (std::size_t see = lowerAscii(t).find("(see top 100"); see != std::string::npos) t = text::trim(t.substr(0, see));
    t = bracketCut(bracketCut(t, "kindle store"), "books");
    return text::trim(t);
}

}  // namespace

Json parseAmazonListing(std::string_view page) {
    auto doc = html::parseDocument(page);
    Json out = Json::object();
    // The robot test runs only when no title element exists, so a real product page mentioning
    // these words is still read; a robot page gives only {robot: true}.
    if (!doc->querySelector("#productTitle, #ebooksProductTitle")) {
        std::string lower = lowerAscii(page);
        for (std::string_view sign : {"captcha", "robot check", "enter the characters you see"})
            if (lower.find(sign) != std::string::npos) return Json{{"robot", true}};
    }
    std::string full = firstText(*doc, {"#productTitle", "#ebooksProductTitle"});
    std::string seriesName, seriesNumber;
    // The series note comes off the full title before the split at ": ", so the subtitle never
    // carries it.
    cutSeriesNote(full, seriesName, seriesNumber);
    if (std::size_t colon = full.find(": "); colon != std::string::npos) {
        out["title"] = text::trim(full.substr(0, colon));
        if (std::string sub = text::trim(full.substr(colon + 2)); !sub.empty()) out["subtitle"] = sub;
    } else if (!full.empty()) {
        out["title"] = full;
    }
    std::string line = firstText(*doc, {"#rpi-attribute-book_details-series .rpi-attribute-value",
                                        "#seriesBulletWidget_feature_div", "#seriesTitle_feature_div"});
    std::string lineName, lineNumber;
    // The series line only fills what the title note left empty.
    if (!line.empty() && readSeriesLine(line, lineName, lineNumber)) {
        if (seriesName.empty()) seriesName = lineName;
        if (seriesNumber.empty()) seriesNumber = lineNumber;
    }
    if (!seriesName.empty()) out["seriesName"] = seriesName;
    if (!seriesNumber.empty()) out["seriesNumber"] = seriesNumber;

    Json people = Json::array();
    // The name comes from the link inside the byline entry, else from the entry's whole text; the
    // role is the .contribution text without brackets and commas, "Author" when none.
    for (html::Node* author : doc->querySelectorAll("#bylineInfo .author")) {
        html::Node* link = author->querySelector("a");
        std::string name = cleanText(link ? link : author);
        if (name.empty()) continue;
        std::string role;
        if (html::Node* c = author->querySelector(".contribution")) {
            for (char ch : c->textContent())
                if (ch != '(' && ch != ')' && ch != ',') role += ch;
            role = amzClean(role);
        }
        people.push_back({{"name", name}, {"role", role.empty() ? "Author" : role}});
    }
    if (!people.empty()) out["people"] = people;

    // Sources are tried in order; the first whose reduced markup still has visible text wins.
    for (std::string_view s : {"#bookDescription_feature_div .a-expander-content",
                               "[data-a-expander-name='book_description_expander'] .a-expander-content",
                               "#bookDescription_feature_div noscript", "#productDescription"}) {
        html::Node* d = doc->querySelector(s);
        if (!d) continue;
        // For a noscript, its text content is the markup; for anything else, the inner markup.
        std::string inner = d->is("noscript") ? d->textContent() : html::innerHTML(*d);
        // Parsed with scripting off, a noscript's content is already markup.
        if (d->is("noscript") && inner.find('<') == std::string::npos) inner = html::innerHTML(*d);
        std::string reduced = kdpHTML(inner);
        auto check = html::parseFragment(reduced);
        if (text::trim(check->textContent()).empty()) continue;
        out["description"] = reduced;
        break;
    }

    // Detail bullets split at the first colon, labels lower-cased; the first bullet with a given
    // label is the one used.
    std::vector<std::pair<std::string, std::string>> bullets;
    for (html::Node* li : doc->querySelectorAll("#detailBullets_feature_div li, #detailBulletsWrapper_feature_div li, "
                                                "#productDetailsTable li")) {
        std::string t = cleanText(li);
        std::size_t colon = t.find(':');
        if (colon == std::string::npos) continue;
        std::string label = lowerAscii(text::trim(t.substr(0, colon)));
        std::string value = text::trim(t.substr(colon + 1));
        if (!label.empty() && !value.empty()) bullets.emplace_back(label, value);
    }
    auto bullet = [&](std::string_view label) -> std::string {
        for (const auto& [l, v] : bullets)
            if (l == label) return v;
        return "";
    };
    // The rpi-attribute blocks for the keys are tried first, then the bullet with that label.
    auto detail = [&](std::initializer_list<std::string_view> keys, std::string_view label) {
        for (std::string_view key : keys)
            if (std::string v = cleanText(doc->querySelector("#rpi-attribute-" + std::string(key) + " .rpi-attribute-value"));
                !v.empty())
                return v;
        return bullet(label);
    };
    if (auto v = detail({"language"}, "language"); !v.empty()) out["language"] = v;
    if (auto v = detail({"book_details-publisher"}, "publisher"); !v.empty()) {
        // A bracketed part at the end is removed, unless the bracket opens at the very start.
        if (v.back() == ')')
            if (std::size_t open = v.rfind('('); open != std::string::npos && open > 0) v = text::trim(v.substr(0, open));
        if (!v.empty()) out["publisher"] = v;
    }
    if (auto v = detail({"book_details-publication_date"}, "publication date"); !v.empty()) out["published"] = v;
    if (auto v = detail({"book_details-ebook_pages", "book_details-fiona_pages"}, "print length"); !v.empty())
        out["pages"] = v;
    if (auto v = detail({"book_details-isbn13"}, "isbn-13"); !v.empty()) out["isbn"] = v;

    std::string priceText = firstText(*doc, {"#kindle-price", ".kindle-price", "#tmm-grid-swatch-KINDLE .slot-price",
                                             "#corePrice_feature_div .a-offscreen", ".a-price .a-offscreen"});
    if (auto price = readPrice(priceText)) out["price"] = *price;

    Json categories = Json::array();
    std::set<std::string> seen;
    // A holder counts only when its text has "best sellers rank" or a '#' followed by a digit.
    for (html::Node* holder : doc->querySelectorAll(
             "#detailBulletsWrapper_feature_div li, #detailBullets_feature_div li, "
             "#productDetails_detailBullets_sections1 tr, .zg_hrsr li, #rpi-attribute-book_details-best_sellers_rank")) {
        std::string t = lowerAscii(holder->textContent());
        bool ranked = t.find("best sellers rank") != std::string::npos;
        for (std::size_t at = t.find('#'); !ranked && at != std::string::npos; at = t.find('#', at + 1))
            ranked = at + 1 < t.size() && isDigit(t[at + 1]);
        if (!ranked) continue;
        // Each li and link inside is a candidate; empty ones, "see top" and "best sellers" heads,
        // those of 90 or more UTF-16 units and repeats across all holders are skipped, and only
        // the first three are kept.
        for (html::Node* n : holder->querySelectorAll("li, a")) {
            std::string c = categoryText(*n);
            std::string lower = lowerAscii(c);
            if (c.empty() || lower.rfind("see top", 0) == 0 || lower.rfind("best sellers", 0) == 0 ||
                text::utf16Length(c) >= 90 || !seen.insert(c).second)
                continue;
            if (categories.size() < 3) categories.push_back(c);
        }
    }
    if (!categories.empty()) out["categories"] = categories;

    // Left out when no acceptable picture address was found.
    if (std::string cover = coverAddress(*doc); !cover.empty()) out["coverUrl"] = cover;
    return out;
}

}  // namespace orvelle::publish
