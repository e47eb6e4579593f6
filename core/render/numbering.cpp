/*
 * Implements the shared numbering, labelling, title and inclusion rules over the book's JSON.
 * Every lookup reads `elements` and `numbering` through fallbacks that yield an empty array or
 * object, so a malformed book gives defaults instead of failing. numbering() assigns every
 * element's number in one forward pass with running counters. partIndexOf and volIndexOf find
 * structure by walking backward from an index. includeOf and emptyPage feed inEbook and inPrint,
 * which startIndex uses to skip elements missing from the ebook.
 */
#include "core/render/numbering.h"

#include <cmath>

#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/counters.h"

namespace orvelle::render {

namespace {

using json::Json;
using model::str;

// A missing or non-array `elements` gives a shared static empty array, so callers can loop and
// index without checks and the returned reference never dangles.
const Json& elementsOf(const Json& book) {
    static const Json NONE = Json::array();
    auto it = book.find("elements");
    return it != book.end() && it->is_array() ? *it : NONE;
}

const Json& numberingOf(const Json& book) {
    static const Json NONE = Json::object();
    auto it = book.find("numbering");
    return it != book.end() && it->is_object() ? *it : NONE;
}

bool isNumberedType(std::string_view type) { return type == "chapter" || type == "part" || type == "volume"; }

// The types that can sit inside a part; partIndexOf walks back only through these.
bool isPartMember(std::string_view type) { return type == "chapter" || type == "uncategorized" || type == "fullimage"; }

// Whether the language's primary subtag is English.
bool isEnglish(std::string_view language) { return language.substr(0, language.find('-')) == "en"; }

// Only 0 to 9 gain a leading zero: 5 gives "05", 12 gives "12", and negatives stay unpadded.
std::string padded(long n) { return n >= 0 && n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// Replaces the first occurrence of `placeholder`.
void fillOnce(std::string& text, std::string_view placeholder, const std::string& value) {
    std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// Counts every chapter element, whether numbered or not and whatever edition it is in.
long chapterElementCount(const Json& book) {
    long count = 0;
    for (const Json& el : elementsOf(book))
        if (str(el, "type") == "chapter") ++count;
    return count;
}

}  // namespace

// A number is taken as given. A string is trimmed and must parse completely, so "12abc" reads as 0
// and then falls back to 1. Any other JSON type leaves 0, which also becomes 1.
long initialNumber(const Json& book) {
    const Json& n = numberingOf(book);
    auto it = n.find("initial");
    if (it == n.end()) return 1;
    double value = 0;
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        std::string s = text::trim(it->get<std::string>());
        char* end = nullptr;
        value = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        if (!s.empty() && end != s.c_str() + s.size()) value = 0;
    }
    // The range check maps NaN, infinities, anything below 1 and anything above 1e9 to 1. The
    // floor turns 2.7 into 2.
    if (!std::isfinite(value) || value < 1 || value > 1e9) return 1;
    return static_cast<long>(std::floor(value));
}

std::string partStyleOf(const Json& book) {
    std::string style = str(numberingOf(book), "partStyle");
    if (style == "word" || style == "roman" || style == "numeral") return style;
    // Matches exactly "en", so "en-GB" without a partStyle gets "numeral".
    return bookLanguageOf(book) == "en" ? "word" : "numeral";
}

std::vector<long> numbering(const Json& book) {
    const Json& els = elementsOf(book);
    const long initial = initialNumber(book);
    const bool resetParts = model::isTrue(numberingOf(book), "resetParts");
    std::vector<long> numbers(els.size(), 0);
    // Chapters start one below `initial`, so the first numbered chapter gets `initial` itself. The
    // volume counter never resets.
    long chapter = initial - 1, part = 0, volume = 0;
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        std::string type = str(el, "type");
        // An element is numbered unless it explicitly says false.
        const bool numbered = !model::isFalse(el, "numbered");
        // Trace with initial 1 and resetParts off over [chapter, part, chapter, volume, chapter]:
        // the numbers come out 1, 1, 2, 1, 1. A volume resets chapter and part even when it is
        // unnumbered itself.
        if (type == "volume") {
            chapter = initial - 1;
            part = 0;
            if (numbered) numbers[i] = ++volume;
        } else if (type == "part" && numbered) {
            numbers[i] = ++part;
            if (resetParts) chapter = initial - 1;
        } else if (type == "chapter" && numbered) {
            numbers[i] = ++chapter;
        }
    }
    return numbers;
}

// Only ebook elements are considered. The first opening-type element seen is remembered and wins
// once a chapter, part or volume is reached. For [title, preface, chapter] the result is 1. The
// element's own `numbered` flag plays no part here.
int startIndex(const Json& book) {
    const Json& els = elementsOf(book);
    int firstEbook = -1, opening = -1;
    for (int i = 0; i < static_cast<int>(els.size()); ++i) {
        if (!inEbook(book, i)) continue;
        if (firstEbook < 0) firstEbook = i;
        std::string type = str(els[i], "type");
        if (isNumberedType(type)) return opening >= 0 ? opening : i;
        if (opening < 0 && (type == "foreword" || type == "introduction" || type == "preface" || type == "prologue"))
            opening = i;
    }
    if (opening >= 0) return opening;
    return firstEbook >= 0 ? firstEbook : 0;
}

std::string chapterLabel(const Json& book, const Json& style, long number) {
    std::string format = str(style, "number");
    if (number <= 0 || format == "none") return {};
    // The word form is computed first so that the rule below can replace it with digits before any
    // word format uses it.
    std::string asWord = numberWordIn(book, number);
    // Past 99 chapters only English has words for every number; a book that
    // would switch from words to digits mid-way shows digits throughout.
    if (!isEnglish(bookLanguageOf(book)) && chapterElementCount(book) > 99) asWord = std::to_string(number);
    if (format == "word") return asWord;
    if (format == "chapter-word") return term(book, "chapter") + " " + asWord;
    if (format == "chapter-numeral") return term(book, "chapter") + " " + std::to_string(number);
    if (format == "roman") return roman(number);
    if (format == "padded") return padded(number);
    if (format == "chapter-roman") return term(book, "chapter") + " " + roman(number);
    // Unknown formats, including "numeral", fall through to plain digits.
    return std::to_string(number);
}

// The format is matched by substring: "word" and "chapter-word" give words, "roman" and
// "chapter-roman" give Roman numerals, and everything else gives digits. So "padded" gives
// "Chapter 5", not "05". The >99 rule of chapterLabel is not applied here.
std::string chapterName(const Json& book, const Json& style, long number) {
    std::string format = str(style, "number");
    std::string n;
    if (format.find("word") != std::string::npos) n = numberWordIn(book, number);
    else if (format.find("roman") != std::string::npos) n = roman(number);
    else n = std::to_string(number);
    return term(book, "chapter") + " " + n;
}

std::string partNumberText(const Json& book, long number) {
    std::string style = partStyleOf(book);
    std::string n = style == "roman" ? roman(number) : style == "word" ? numberWordIn(book, number) : std::to_string(number);
    return term(book, "part") + " " + n;
}

std::string volumeLabel(const Json& book, long number) {
    // Only a book whose language is exactly "en" gets English words; every other code, including
    // "en-US", gets digits.
    return term(book, "book") + " " + (bookLanguageOf(book) == "en" ? numberWord(number) : std::to_string(number));
}

std::string fillTitle(const Json& book, std::string_view title) {
    std::string out(title);
    // The "Also by" term replaces the title before the placeholders are filled, so an {author}
    // inside that term is filled as well. An empty term keeps the original title.
    if (out == "Also by {author}") {
        std::string alsoby = term(book, "alsoby");
        if (!alsoby.empty()) out = alsoby;
    }
    std::string bookTitle = str(book, "title");
    std::string author = str(book, "author");
    fillOnce(out, "{book}", bookTitle.empty() ? "this book" : bookTitle);
    fillOnce(out, "{author}", author.empty() ? "the Author" : author);
    fillOnce(out, "{contents}", term(book, "contents"));
    return out;
}

std::string displayTitle(const Json& book, const Json& style, const Json& element, long number) {
    std::string filled = fillTitle(book, str(element, "title"));
    // A title that is empty or only whitespace after filling falls back to a name built from the
    // element's type and number. Number 0 gives the bare term.
    if (!text::trim(filled).empty()) return filled;
    std::string type = str(element, "type");
    if (type == "chapter") return number > 0 ? chapterName(book, style, number) : term(book, "chapter");
    if (type == "part") return number > 0 ? partNumberText(book, number) : term(book, "part");
    if (type == "volume") return number > 0 ? volumeLabel(book, number) : term(book, "book");
    if (type == "title") return titlePageWord(book);
    return std::string(model::labelOf(type));
}

std::string unreadablePictureText(std::string_view title, int position) {
    return "A picture in “" + std::string(title) + "” (element " + std::to_string(position) +
           ") couldn’t be read, so it was left out.";
}

// The element at `index` must itself be a part member. Walking back, the first part found wins.
// Any other type, such as a foreword or volume, ends the search with -1. For [part, chapter,
// fullimage] index 2 gives 0; for [part, foreword, chapter] index 2 gives -1.
int partIndexOf(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size()) || !isPartMember(str(els[index], "type"))) return -1;
    for (int i = index - 1; i >= 0; --i) {
        std::string type = str(els[i], "type");
        if (type == "part") return i;
        if (!isPartMember(type)) return -1;
    }
    return -1;
}

int volIndexOf(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size())) return -1;
    std::string vol = str(els[index], "vol");
    // Only the nearest preceding volume is checked. If its id differs from the element's `vol`,
    // the result is -1 with no further search.
    if (vol.empty() || str(els[index], "type") == "volume") return -1;
    for (int i = index - 1; i >= 0; --i)
        if (str(els[i], "type") == "volume") return str(els[i], "id") == vol ? i : -1;
    return -1;
}

// At most 2: a chapter inside a part inside a volume. A part inside a volume is 1.
int outlineLevel(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size())) return 0;
    std::string type = str(els[index], "type");
    int level = volIndexOf(book, index) >= 0 ? 1 : 0;
    if (type != "part" && type != "volume" && partIndexOf(book, index) >= 0) ++level;
    return level;
}

std::string includeOf(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size())) return "all";
    int vol = volIndexOf(book, index);
    if (vol >= 0) {
        std::string volInclude = str(els[vol], "includeIn");
        // A volume limited to one edition overrides its members. A volume set to "print" keeps a
        // child marked "ebook" out of the ebook.
        if (!volInclude.empty() && volInclude != "all") return volInclude;
    }
    std::string own = str(els[index], "includeIn");
    if (!own.empty()) return own;
    if (const Json* info = model::typeInfo(str(els[index], "type"))) {
        std::string byType = str(*info, "include");
        if (!byType.empty()) return byType;
    }
    return "all";
}

bool emptyPage(const Json& book, const Json& element) {
    std::string type = str(element, "type");
    if (type == "fullimage") return str(element, "image").empty();
    // Types other than fullimage and endnotes never count as empty.
    if (type != "endnotes") return false;
    auto notes = book.find("notes");
    if (notes == book.end() || !notes->is_object()) return true;
    // A single note of kind "end" is enough to make the Endnotes page non-empty.
    for (const Json& note : *notes)
        if (str(note, "kind") == "end") return false;
    return true;
}

bool inEbook(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size())) return false;
    // Unrecognised include values count as in both editions, since only "print" excludes an
    // element here.
    return includeOf(book, index) != "print" && !emptyPage(book, els[index]);
}

bool inPrint(const Json& book, int index) {
    const Json& els = elementsOf(book);
    if (index < 0 || index >= static_cast<int>(els.size())) return false;
    return includeOf(book, index) != "ebook" && !emptyPage(book, els[index]);
}

bool showsHeading(const Json& element) {
    auto own = element.find("showHeading");
    // A non-boolean showHeading is ignored. An unknown type without type info gives false.
    if (own != element.end() && own->is_boolean()) return own->get<bool>();
    const Json* info = model::typeInfo(str(element, "type"));
    return info && model::isTrue(*info, "heading");
}

}  // namespace orvelle::render
