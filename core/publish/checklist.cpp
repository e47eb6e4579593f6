#include "core/publish/checklist.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "core/base/base64.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/ebook/pictures.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/print/geometry.h"
#include "core/print/print_job.h"
#include "core/print/print_model.h"
#include "core/print/settings.h"
#include "core/render/fonts.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::publish {

namespace {

using json::Json;
using model::str;

// Print resolution in pixels per inch; every print size below is trim or margin inches times this.
constexpr double DPI = 300;
// Narrowest cover, in pixels, that the tolino check accepts.
constexpr int TOLINO_COVER_MIN_W = 1600;

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Inserts a comma before every group of three digits counted from the right: for 1234567 the digit
// string has 7 characters, so commas go before index 1 and index 4, giving "1,234,567"; the sign
// is stripped first and put back in front.
std::string groupedNumber(long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

namespace {

// Returns the value under key, or a shared static null Json when the record isn't an object or
// lacks the key, so callers can chain lookups and iterate the result without checks.
const Json& member(const Json& record, std::string_view key) {
    static const Json none;
    if (!record.is_object()) return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

// The text a reader sees, with a line break after every block and <br>, so
// the copyright holder stops at the end of its line.
std::string plainText(html::Node& root) {
    // Elements that end a line of reader text; closing any of these adds one line break.
    static const std::set<std::string_view> BLOCKS = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li",
                                                      "blockquote", "figure", "figcaption", "pre", "tr",
                                                      "section", "ul", "ol", "table", "hr"};
    std::string out;
    // Depth-first walk without recursion: each entry is a node plus a flag marking the end of a
    // block element.
    std::vector<std::pair<html::Node*, bool>> stack{{&root, false}};
    while (!stack.empty()) {
        auto [node, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            // Adds a break only if the text doesn't already end with one, so nested blocks such as
            // li inside ul give one break, not two.
            if (!out.empty() && out.back() != '\n') out += '\n';
            continue;
        }
        if (node->isText()) {
            out += node->text;
            continue;
        }
        if (node->is("br")) {
            out += '\n';
            continue;
        }
        // The end marker is pushed before the children so it pops after all of them; children go
        // on in reverse so they pop in document order.
        if (node->isElement() && BLOCKS.count(node->name)) stack.push_back({node, true});
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back({it->get(), false});
    }
    return out;
}

// One element's parsed HTML and the reader text plainText draws from it; publishIssues keeps these
// at the same index as the book's elements.
struct ElementView {
    std::unique_ptr<html::Node> dom;
    std::string text;
};

// Picture sizes are read once per picture (`readImageSizes`); pictures that
// can't be read are left out of the size checks.
class PictureSizes {
public:
    // Returns a picture's width and height in pixels, or nothing for an empty address or one whose
    // bytes can't be had or read; failures are cached too, so each address is decoded at most once
    // across all checks.
    std::optional<std::pair<int, int>> of(const std::string& address) {
        if (address.empty()) return std::nullopt;
        auto it = cache_.find(address);
        if (it != cache_.end()) return it->second;
        std::optional<std::pair<int, int>> size;
        if (auto bytes = dataAddressBytes(address)) size = ebook::pictureSize(*bytes);
        cache_.emplace(address, size);
        return size;
    }

private:
    // Keyed by the full picture address, holding the size or the cached failure.
    std::unordered_map<std::string, std::optional<std::pair<int, int>>> cache_;
};

// Builds the action that opens element el by its id; actionRun builds an action with no arguments.
Json openRun(const Json& el) { return {{"action", "open"}, {"element", str(el, "id")}}; }
Json actionRun(std::string_view action) { return {{"action", action}}; }

std::string curly(std::string_view title) { return "“" + std::string(title) + "”"; }

// An empty needle counts as found; both sides are lowered with text::toLower before searching.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return text::toLower(haystack).find(text::toLower(needle)) != std::string::npos;
}

// True when the text holds a standalone run of exactly four digits that is the given year or lies
// in 1900 to 2099. Runs touching a letter or digit don't count: in "©2023 Press" the run "2023" is
// bounded and passes, while "v2023" or the seven-digit run "9781234" are skipped whole, since i
// jumps to the run's end.
bool hasYear(std::string_view pageText, int year) {
    for (std::size_t i = 0; i < pageText.size();) {
        if (!isAsciiDigit(pageText[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < pageText.size() && isAsciiDigit(pageText[end])) ++end;
        bool bounded = (i == 0 || !isAsciiAlnum(pageText[i - 1])) &&
                       (end == pageText.size() || !isAsciiAlnum(pageText[end]));
        if (bounded && end - i == 4) {
            int value = std::stoi(std::string(pageText.substr(i, 4)));
            if (value == year || (value >= 1900 && value <= 2099)) return true;
        }
        i = end;
    }
    return false;
}

// The store ids of a store link, or nothing when they aren't a map.
std::optional<Json> storeIdsOf(const html::Node& link) {
    // A link without data-ids yields an empty map, which emptyIds treats as no store chosen; ids
    // that don't parse to an object give nothing, and both store-link checks skip such links.
    const std::string* ids = link.attr("data-ids");
    if (!ids) return Json::object();
    auto parsed = json::parse(*ids);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

// A store map counts as empty when it has no entries or carries an empty-string key.
bool emptyIds(const Json& ids) { return ids.empty() || ids.contains(""); }

void addCopyrightFindings(const Json& book, const std::vector<ElementView>& views, int year,
                          std::vector<Finding>& out) {
    // views must line up with this array by index, as publishIssues builds them.
    const Json& els = book["elements"];
    int page = -1;
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (str(els[i], "type") != "copyright") continue;
        std::string lower = asciiLower(views[i].text);
        bool marked = lower.find("©") != std::string::npos || lower.find("(c)") != std::string::npos ||
                      lower.find("copyright") != std::string::npos || lower.find("all rights") != std::string::npos;
        if (marked) {
            page = static_cast<int>(i);
            break;
        }
        if (page < 0) page = static_cast<int>(i);
    }
    if (page < 0) {
        out.push_back({"copyright", "The book has no copyright page.", "Add One", actionRun("addCopyright")});
        return;
    }
    const Json& el = els[static_cast<std::size_t>(page)];
    const std::string& pageText = views[static_cast<std::size_t>(page)].text;
    const std::string author = text::trim(str(book, "author"));
    if (!author.empty()) {
        // The holder is only compared when one can be found; the finding is raised only when
        // neither the whole page nor the holder mentions the Title Info author, ignoring case.
        std::string holder = copyrightHolder(pageText);
        if (!holder.empty() && !containsIgnoringCase(pageText, author) && !containsIgnoringCase(holder, author))
            out.push_back({"copyright",
                           "The copyright page names " + curly(holder) + ", but the author in Title Info is " +
                               author + ".",
                           "Open Copyright", openRun(el)});
    }
    const std::string publisher = text::trim(str(book, "publisher"));
    if (!publisher.empty() && !containsIgnoringCase(pageText, publisher))
        out.push_back({"copyright", "The publisher (" + publisher + ") isn’t on the copyright page.",
                       "Open Copyright", openRun(el)});
    // Any year in 1900 to 2099 satisfies this, not only the current one.
    if (!hasYear(pageText, year))
        out.push_back({"copyright", "The copyright page has no year.", "Open Copyright", openRun(el)});
}

std::string isbnText(std::string_view what, std::string_view value) {
    return std::string(what) + " (" + std::string(value) +
           ") isn’t a valid ISBN: an ISBN has 13 digits (or 10, the old kind), and the last one must match the "
           "others. Check it against the one your ISBN agency gave you.";
}

// The store names of the platforms whose links a store link should carry.
const std::vector<std::pair<std::string, std::string>>& STORE_NAMES() {
    // The order here sets the order of store names in the missing-links message; only these five
    // platforms are checked for store ids.
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"kindle", "Kindle"}, {"apple", "Apple Books"}, {"nook", "Nook"}, {"kobo", "Kobo"}, {"google", "Google Play"}};
    return names;
}

std::set<std::string> bookPlatforms(const Json& book) {
    std::set<std::string> out;
    // Non-string entries in the book's platforms list are ignored.
    for (const Json& p : member(book, "platforms"))
        if (p.is_string()) out.insert(p.get<std::string>());
    return out;
}

bool isLinkedOrReused(const Json& el) {
    return member(el, "linked").is_object() || member(el, "reuse").is_object();
}

struct Box {
    double w = 0, h = 0;
};

// `fullImageIdeal`: pixels at 300 per inch for the box a full-page picture fills.
Box fullImageIdeal(const Json& el, const print::Geometry& g, double bleed) {
    const std::string extent = str(el, "extent", "margins");
    const bool spread = str(el, "span") == "spread";
    Box box;
    if (extent == "bleed") {
        box = {g.trim.w + bleed, g.trim.h + 2 * bleed};
    } else if (extent == "safe") {
        box = {g.trim.w - 0.25 - (spread ? 0 : 0.375), g.trim.h - 0.5};
    } else {
        box = {g.trim.w - g.margins.inside - g.margins.outside, g.trim.h - g.margins.top - g.margins.bottom};
    }
    if (spread) box.w *= 2;
    return {std::round(box.w * DPI), std::round(box.h * DPI)};
}

// Builds one sentence per added (user) font that must fake italic or bold, joined with ". ", or an
// empty string when none does; fonts not found for a stack, or not user fonts, are skipped.
std::string fakedStyleSentence(const Json& style, bool bodyItalic) {
    std::vector<std::string> parts;
    auto check = [&](std::string_view role, std::string_view label, bool needItalic, bool needBold) {
        const std::string stack = str(style, role);
        if (stack.empty()) return;
        auto font = render::fontOfStack(stack);
        if (!font || !font->user) return;
        bool noItalic = needItalic && !font->has("italic");
        bool noBold = needBold && !font->has("bold");
        if (!noItalic && !noBold) return;
        std::string lacks = noItalic && noBold ? "italic or bold" : noItalic ? "italic" : "bold";
        std::string how = noItalic && noBold ? "slanting and thickening" : noItalic ? "slanting" : "thickening";
        parts.push_back(std::string(label) + " use " + font->name + ", which has no " + lacks +
                        ": Orvelle makes one up by " + how + " the letters, which some designers don’t like");
    };
    const Json& weight = member(style, "titleWeight");
    // titleWeight may be stored as a number or a numeric string; anything else counts as 0, so no
    // bold is needed.
    double titleWeight = weight.is_number() ? weight.get<double>()
                         : weight.is_string() ? std::atof(weight.get<std::string>().c_str())
                                              : 0;
    // Headings need italic when titleStyle is "italic" and bold at weight 600 or above; body text
    // needs only italic, and only when the book uses it.
    check("head", "Headings", str(style, "titleStyle") == "italic", titleWeight >= 600);
    check("body", "Body text", bodyItalic, false);
    if (parts.empty()) return "";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ". " : "") + parts[i];
    return out + ". Add the font’s other files in Your Fonts for the real ones, or choose another font.";
}

}  // namespace

// Uses the singular only for exactly 1, so 0 reads "0 things"; plural defaults to noun plus "s",
// and the number is comma-grouped.
std::string countOf(long n, std::string_view noun, std::string_view plural) {
    std::string many = plural.empty() ? std::string(noun) + "s" : std::string(plural);
    return groupedNumber(n) + " " + (n == 1 ? std::string(noun) : many);
}

// Ignores hyphens and spaces and upper-cases letters so a final x matches X; any other character
// makes the value invalid.
bool validIsbn(std::string_view value) {
    std::string s;
    for (char c : value) {
        if (c == '-' || c == ' ') continue;
        s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // ISBN-13: digits weighted 1, 3, 1, 3, … must sum to a multiple of 10. For 978-0-306-40615-7
    // the sum is 100, so it passes.
    if (s.size() == 13 && std::all_of(s.begin(), s.end(), isAsciiDigit)) {
        int sum = 0;
        for (int i = 0; i < 13; ++i) sum += (s[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 1 : 3);
        return sum % 10 == 0;
    }
    // ISBN-10: only the last character may be X (worth 10); weights run 10 down to 1 and the sum
    // must be a multiple of 11. For 0-306-40615-2 the sum is 132 = 11 × 12.
    if (s.size() == 10 && std::all_of(s.begin(), s.begin() + 9, isAsciiDigit) && (isAsciiDigit(s[9]) || s[9] == 'X')) {
        int sum = 0;
        for (int i = 0; i < 10; ++i) {
            int digit = s[static_cast<std::size_t>(i)] == 'X' ? 10 : s[static_cast<std::size_t>(i)] - '0';
            sum += digit * (10 - i);
        }
        return sum % 11 == 0;
    }
    return false;
}

std::string copyrightHolder(std::string_view pageText) {
    // ASCII lower-casing keeps byte offsets, so positions found in `lower`
    // are positions in the page text.
    const std::string lower = asciiLower(pageText);
    std::size_t at = std::string::npos, length = 0;
    for (std::string_view marker : {std::string_view("©"), std::string_view("(c)"), std::string_view("copyright")}) {
        std::size_t found = lower.find(marker);
        if (found != std::string::npos && found < at) {
            at = found;
            length = marker.size();
        }
    }
    if (at == std::string::npos) return "";
    std::size_t i = at + length;
    auto skipSpaces = [&] {
        // Skips spaces, tabs and the two-byte UTF-8 no-break space.
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower.compare(i, 2, "\xC2\xA0") == 0))
            i += lower[i] == '\xC2' ? 2 : 1;
    };
    skipSpaces();
    if (lower.compare(i, 2, "©") == 0) {
        i += 2;
        skipSpaces();
    }
    // A year is skipped only when it is exactly four digits; a longer number stays as part of the
    // holder.
    if (i + 4 <= lower.size() && std::all_of(lower.begin() + static_cast<long>(i), lower.begin() + static_cast<long>(i) + 4, isAsciiDigit) &&
        (i + 4 == lower.size() || !isAsciiDigit(lower[i + 4]))) {
        i += 4;
        skipSpaces();
    }
    std::size_t end = lower.size();
    // The holder ends at the first full stop, comma, semicolon, line break or "all rights",
    // whichever comes first; the example yields "Example House".
    for (std::string_view stop : {".", ",", ";", "\n", "all rights"}) {
        std::size_t found = lower.find(stop, i);
        if (found != std::string::npos) end = std::min(end, found);
    }
    return text::trim(pageText.substr(i, end - i));
}

// Maps a figure's data-size to 1 to 4, the 1-based index into the column shares of the
// portrait-photo check: small, medium and large give 2, 3 and 4; "2.6" rounds to 3, "9" clamps to
// 4; empty or unparseable text gives 2.
int figureSizeNumber(std::string_view dataSize) {
    if (dataSize == "small") return 2;
    if (dataSize == "medium") return 3;
    if (dataSize == "large") return 4;
    std::string trimmed = text::trim(dataSize);
    if (trimmed.empty()) return 2;
    char* end = nullptr;
    double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return 2;
    // Only 1 to 4 have a share of the column; a number from an older book or
    // another program prints at the nearest size there is.
    return static_cast<int>(std::clamp(std::round(value), 1.0, 4.0));
}

// Does nothing when missing letters are already known or the book isn't being printed; otherwise
// lays the book out once and records the letters the print fonts lack, and the page count when the
// book has no numeric one. publishIssues reads both, so this runs before it to give the page-count
// and missing-letter checks their data.
void addPrintLayout(Json& book, ChecklistOptions& options) {
    if (options.missing || !options.printing.value_or(printingNow(book))) return;
    const Json style = render::currentStyle(book, Json::array());
    auto job = print::layoutForBook(book, style, print::bookFaces());
    if (!job) return;
    options.missing = (*job)->layout.missing;
    if (!book.contains("printPageCount") || !book["printPageCount"].is_number())
        book["printPageCount"] = (*job)->layout.pages.size();
}

// Printing is on when print is enabled, the edition is a print edition, or a paperback ISBN is
// filled in.
bool printingNow(const Json& book) {
    if (model::isTrue(book, "printEnabled")) return true;
    if (model::editionKind(book) == "print") return true;
    return !text::trim(str(member(book, "kdp"), "printIsbn")).empty();
}

// Runs the numbered checks below in order and returns their findings in that same order;
// options.printing, when set, overrides printingNow, and options.year of 0 means the current local
// year.
std::vector<Finding> publishIssues(const Json& book, const ChecklistOptions& options) {
    std::vector<Finding> out;
    const Json& els = book.contains("elements") && book["elements"].is_array() ? book["elements"] : Json::array();
    const bool printing = options.printing.value_or(printingNow(book));
    const bool printEdition = model::editionKind(book) == "print";
    int year = options.year;
    if (year == 0) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        year = local.tm_year + 1900;
    }

    // Each element is parsed and flattened once here; every later check reads these views instead
    // of the raw HTML.
    std::vector<ElementView> views(els.size());
    for (std::size_t i = 0; i < els.size(); ++i) {
        views[i].dom = html::parseFragment(str(els[i], "html"));
        views[i].text = plainText(*views[i].dom);
    }
    const Json style = render::currentStyle(book, Json::array());
    const std::vector<long> numbers = render::numbering(book);
    auto titleOf = [&](std::size_t i) {
        // Elements past the end of the numbering get number 0.
        return render::displayTitle(book, style, els[i], i < numbers.size() ? numbers[i] : 0);
    };
    PictureSizes sizes;

    // 1. The cover.
    const std::string cover = str(book, "cover");
    if (cover.empty())
        out.push_back({"cover",
                       printEdition ? "There’s no front cover yet. The print cover template and the ebooks are made from it."
                                    : "There’s no cover yet. Stores need one for the ebook.",
                       "Add Cover", Json{{"action", "titleInfo"}, {"tab", "cover"}}});

    // 2. The copyright page.
    addCopyrightFindings(book, views, year, out);

    // 3. Empty pages and store links without a store.
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        const std::string type = str(el, "type");
        // Only text elements count, not the table of contents, and not linked or reused ones,
        // whose content comes from elsewhere.
        if (model::kindOf(type) != "text" || type == "toc" || isLinkedOrReused(el)) continue;
        html::Node& dom = *views[i].dom;
        // A page with only a picture is not empty.
        if (text::trim(views[i].text).empty() && !dom.querySelector("img")) {
            out.push_back({"empty", curly(titleOf(i)) + " is empty.", "Open", openRun(el)});
            continue;
        }
        long bare = 0;
        // Counts links with no store at all; links whose ids don't parse are left out here and in
        // step 9.
        for (html::Node* link : dom.querySelectorAll("a.store-link")) {
            auto ids = storeIdsOf(*link);
            if (ids && emptyIds(*ids)) ++bare;
        }
        if (bare > 0)
            out.push_back({"storeLinks",
                           curly(titleOf(i)) + " has " + countOf(bare, "store link") +
                               " with no store chosen: click the link to add its store IDs.",
                           "Open", openRun(el)});
    }

    // 4 and 5. The paperback's page count.
    const Json& pageCount = member(book, "printPageCount");
    if (printing && pageCount.is_number() && pageCount.get<double>() > 0) {
        // The count is rounded to a whole page before it is compared with the paperback limits.
        long pages = std::lround(pageCount.get<double>());
        if (pages < PAPERBACK_MIN_PAGES)
            out.push_back({"pages",
                           "The paperback has " + countOf(pages, "page") +
                               ". KDP prints paperbacks of 24 pages or more, and IngramSpark of 18 or more.",
                           "Print Settings", actionRun("printSettings")});
        else if (pages > PAPERBACK_MAX_PAGES) {
            // printPrefs is given a copy, so nothing it does to its argument reaches the const
            // book.
            Json copy = book;
            const Json& settings = print::printPrefs(copy);
            std::string text = "The paperback has " + groupedNumber(pages) + " pages, but KDP prints paperbacks of at most " +
                               groupedNumber(PAPERBACK_MAX_PAGES) + ". To make it fit: ";
            if (str(settings, "chapterBegin") == "right")
                text += "every chapter now starts on a right-hand page, which adds blank pages, so choose “First chapter "
                        "begins on right side” in Print Settings first; or ";
            text += "a slightly smaller text size or a larger trim size in Print Settings, or chapters that start on any "
                    "page rather than a new or right-hand one.";
            out.push_back({"pages", text, "Print Settings", actionRun("printSettings")});
        }
    }

    // 6. ISBNs.
    const std::string isbn = text::trim(str(book, "isbn"));
    if (!isbn.empty() && !validIsbn(isbn))
        out.push_back({"isbn", isbnText(printEdition ? "The ISBN of this edition" : "The ebook ISBN", isbn),
                       "Title Info", actionRun("titleInfo")});
    const std::string printIsbn = text::trim(str(member(book, "kdp"), "printIsbn"));
    if (!printIsbn.empty() && !validIsbn(printIsbn))
        out.push_back({"isbn", isbnText("The paperback ISBN", printIsbn), "Title Info", actionRun("titleInfo")});

    // 7. Letters no print font has.
    if (printing && options.missing && !options.missing->empty()) {
        const auto& missing = *options.missing;
        std::string like;
        // Quotes at most the first five missing letters, separated by spaces.
        for (std::size_t k = 0; k < missing.size() && k < 5; ++k) like += (k ? " " : "") + curly(missing[k]);
        out.push_back({"letters",
                       "The paperback can’t print " + countOf(static_cast<long>(missing.size()), "letter") +
                           " in this book, like " + like +
                           ": they show as boxes (□) in the print preview and the PDF. Orvelle’s print fonts have "
                           "Latin, Greek and Cyrillic letters, but not yet Hebrew, Arabic, Chinese, Japanese or Korean. "
                           "The ebooks show them, as the reader’s own fonts do.",
                       "Print Preview", actionRun("printPreview")});
    }

    // 8. Italic and bold the added fonts don't have.
    bool bodyItalic = false;
    // Stops at the first element holding em or i; one is enough to require an italic body face.
    for (std::size_t i = 0; i < els.size() && !bodyItalic; ++i)
        bodyItalic = views[i].dom->querySelector("em, i") != nullptr;
    if (std::string faked = fakedStyleSentence(style, bodyItalic); !faked.empty())
        out.push_back({"fonts", faked, "Your Fonts", actionRun("yourFonts")});

    // 9. Store links missing some of the book's stores.
    const std::set<std::string> platforms = bookPlatforms(book);
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        // Only elements in the ebook and not linked are checked; reused ones are included.
        if (!render::inEbook(book, static_cast<int>(i)) || member(el, "linked").is_object()) continue;
        std::set<std::string> lacking;
        for (html::Node* link : views[i].dom->querySelectorAll("a.store-link")) {
            auto ids = storeIdsOf(*link);
            // Links with no store or unreadable ids were already reported in step 3, so only
            // partly filled maps count here.
            if (!ids || emptyIds(*ids)) continue;
            for (const auto& [key, name] : STORE_NAMES())
                if (platforms.count(key) && !ids->contains(key)) lacking.insert(key);
        }
        if (lacking.empty()) continue;
        std::string names;
        for (const auto& [key, name] : STORE_NAMES())
            if (lacking.count(key)) names += (names.empty() ? "" : ", ") + name;
        out.push_back({"storeLinks",
                       "A store link on " + curly(titleOf(i)) + " has no link for " + names + ": in " +
                           (lacking.size() == 1 ? "that ebook" : "those ebooks") +
                           " it is plain words. Click the link to add them.",
                       "Open", openRun(el)});
    }

    // 10. Pictures without a description.
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        if (!render::inEbook(book, static_cast<int>(i)) || isLinkedOrReused(el)) continue;
        long bare = 0;
        for (html::Node* img : views[i].dom->querySelectorAll("img")) {
            // Ornaments and emoji, whether marked on the picture or an ancestor, need no
            // description.
            if (img->closest(".ornament, .emoji") || img->hasClass("ornament") || img->hasClass("emoji")) continue;
            if (text::trim(img->attrOr("alt")).empty()) ++bare;
        }
        // A full-page picture element also counts as bare when it has an image but neither an alt
        // text nor a title.
        if (str(el, "type") == "fullimage" && !str(el, "image").empty() && text::trim(str(el, "alt")).empty() &&
            text::trim(str(el, "title")).empty())
            ++bare;
        if (bare == 0) continue;
        out.push_back({"alt",
                       std::string(bare == 1 ? "A picture" : countOf(bare, "picture")) + " on " + curly(titleOf(i)) +
                           (bare == 1 ? " has" : " have") + " no description for readers who can’t see " +
                           (bare == 1 ? "it" : "them") + ". Add one in the picture’s ⚙ › Image Properties.",
                       "Open", openRun(el)});
    }

    // 11 to 13 need the print geometry.
    Json copy = book;
    const Json settings = print::printPrefs(copy);
    const print::Geometry geometry = print::printGeometry(settings, print::bodyFontOf(book, style));
    const double bleed = print::bleedIn(settings);

    // 11. Full-page pictures too small to print sharply.
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        // Pictures only in the ebook aren't printed, and pictures whose size can't be read are
        // skipped.
        if (str(el, "type") != "fullimage" || render::includeOf(book, static_cast<int>(i)) == "ebook") continue;
        auto size = sizes.of(str(el, "image"));
        if (!size) continue;
        Box ideal = fullImageIdeal(el, geometry, bleed);
        // A bleed picture must cover both dimensions; other extents are flagged only when both
        // width and height fall short, since the picture can scale to fit one side.
        bool small = str(el, "extent") == "bleed" ? (size->first < ideal.w || size->second < ideal.h)
                                                  : (size->first < ideal.w && size->second < ideal.h);
        if (!small) continue;
        out.push_back({"pictureSize",
                       "The picture on " + curly(titleOf(i)) + " is " + groupedNumber(size->first) + " × " +
                           groupedNumber(size->second) + " px; about " + groupedNumber(static_cast<long>(ideal.w)) +
                           " × " + groupedNumber(static_cast<long>(ideal.h)) + " are needed to print sharply at this size.",
                       "Open", openRun(el)});
    }

    // 12. Portrait photos too narrow for their share of the column.
    if (printing) {
        static constexpr double SHARE[] = {0.25, 0.45, 0.7, 1};
        // Text column width in inches. With a 6 in trim and 0.75 and 0.5 in margins it is 4.75; a
        // "medium" photo (number 3, share 0.7) needs lround(4.75 × 0.7 × 300) = 998 px and is
        // reported as about 3.3 in.
        const double column = geometry.trim.w - geometry.margins.inside - geometry.margins.outside;
        for (std::size_t i = 0; i < els.size(); ++i) {
            const Json& el = els[i];
            if (render::includeOf(book, static_cast<int>(i)) == "ebook") continue;
            for (html::Node* figure : views[i].dom->querySelectorAll("[data-kind=portrait]")) {
                // The portrait marker may sit on the img itself or on a wrapper around it; only
                // the width is compared.
                html::Node* img = figure->is("img") ? figure : figure->querySelector("img");
                if (!img) continue;
                auto size = sizes.of(img->attrOr("src"));
                if (!size) continue;
                int number = figureSizeNumber(figure->attrOr("data-size"));
                long needed = std::lround(column * SHARE[number - 1] * DPI);
                if (size->first >= needed) continue;
                char inches[32];
                std::snprintf(inches, sizeof inches, "%.1f", static_cast<double>(needed) / DPI);
                out.push_back({"photoSize",
                               "The photo on " + curly(titleOf(i)) + " is " + groupedNumber(size->first) +
                                   " px wide. In the paperback it prints about " + inches +
                                   " in wide, so it may look soft: " + groupedNumber(needed) +
                                   " px or more prints sharply.",
                               "Open", openRun(el)});
            }
        }
    }

    // 13. The cover as the paperback's front.
    std::optional<std::pair<int, int>> coverSize = sizes.of(cover);
    if (printing && coverSize) {
        // The front needs the trim plus 0.25 in of height and 0.125 in of width; a 6 × 9 trim
        // needs 1838 × 2775 px.
        long needH = std::lround((geometry.trim.h + 0.25) * DPI);
        long needW = std::lround((geometry.trim.w + 0.125) * DPI);
        if (coverSize->first < needW || coverSize->second < needH) {
            const bool mm = print::usesMillimetres(settings);
            // Metric books name the trim in millimetres; otherwise the trim's label is used,
            // falling back to inches when it has none.
            std::string trim = mm ? print::trimShort(geometry.trim, true) + " mm" : geometry.trim.label;
            if (trim.empty()) trim = print::trimShort(geometry.trim, false) + " in";
            out.push_back({"coverSize",
                           "The cover picture is " + groupedNumber(coverSize->first) + " × " +
                               groupedNumber(coverSize->second) +
                               " px: right for ebooks, but too small for the front of the paperback at " + trim +
                               ", which needs about " + groupedNumber(needW) + " × " + groupedNumber(needH) +
                               " px. If you use it in Publish › Print Cover Template, ask your designer for a larger copy.",
                           "Ebook Cover", Json{{"action", "titleInfo"}, {"tab", "cover"}}});
        }
    }

    // 14. Open comments and tracked changes.
    long comments = 0, changes = 0;
    // Only comment objects not marked resolved are counted.
    for (const Json& c : member(book, "comments"))
        if (c.is_object() && !model::isTrue(c, "resolved")) ++comments;
    // Every ins.tc and del.tc element in any element counts as one tracked change.
    for (const ElementView& view : views) changes += static_cast<long>(view.dom->querySelectorAll("ins.tc, del.tc").size());
    if (comments || changes) {
        std::string text;
        if (comments) text = countOf(comments, "open comment");
        if (changes) text += (text.empty() ? "" : " and ") + countOf(changes, "tracked change");
        out.push_back({"review", text + " left. Comments never print; tracked changes print as if accepted.", "Review",
                       actionRun("review")});
    }

    // 15. The store description.
    if (text::trim(str(member(book, "listing"), "description")).empty())
        out.push_back({"description", "No store description written yet (the text readers see on the store page).",
                       "Write It", actionRun("storeListing")});

    // 16. tolino's cover rules.
    if (platforms.count("tolino") && coverSize) {
        Json run = {{"action", "titleInfo"}, {"tab", "cover"}};
        if (coverSize->first >= coverSize->second)
            out.push_back({"tolino", "tolino needs a portrait cover (taller than it is wide). Square or wide covers are refused.",
                           "Open Ebook Cover", run});
        if (coverSize->first < TOLINO_COVER_MIN_W)
            out.push_back({"tolino",
                           "tolino needs a cover at least " + std::to_string(TOLINO_COVER_MIN_W) + " pixels wide; yours is " +
                               std::to_string(coverSize->first) + ". 1600 × 2400 is a good size.",
                           "Open Ebook Cover", run});
    }
    return out;
}

// Copies each finding into a JSON object, leaving out an empty fix or run and writing note only
// when it is true.
Json findingsJson(const std::vector<Finding>& findings) {
    Json out = Json::array();
    for (const Finding& f : findings) {
        Json item = {{"check", f.check}, {"text", f.text}};
        if (!f.fix.empty()) item["fix"] = f.fix;
        if (!f.run.empty()) item["run"] = f.run;
        if (f.note) item["note"] = true;
        out.push_back(std::move(item));
    }
    return out;
}

std::size_t blockingCount(const std::vector<Finding>& findings) {
    // Findings marked as notes don't count.
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return !f.note; }));
}

// Gives, for example, "3 things to look at before you upload:" when three findings are not notes.
std::string checklistHeadline(const std::vector<Finding>& findings) {
    std::size_t n = blockingCount(findings);
    if (n == 0) return "Nothing to fix that Orvelle can see.";
    return countOf(static_cast<long>(n), "thing") + " to look at before you upload:";
}

}  // namespace orvelle::publish
