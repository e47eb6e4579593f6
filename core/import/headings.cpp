// The heading vocabulary every converter and the manuscript cutter share:
// chapter, part and stand-alone words in the languages authors write in,
// numbers as digits, Roman numerals or words, the KNOWN whole-text headings,
// and the pass that turns chapter-title paragraphs into level-1 headings.
//
// Matching works on code points with simple lower-casing, so that the title
// cut from the original text keeps its own case and bytes.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

using Points = std::u32string;

// Decodes UTF-8 into one code point per element; nextCodePoint advances pos itself, so the loop
// has no increment of its own.
Points toPoints(std::string_view s) {
    Points out;
    for (std::size_t pos = 0; pos < s.size();) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

// Re-encodes the code points in [from, to) as UTF-8. A `to` past the end is clamped to the size,
// and a `from` at or beyond `to` gives an empty string.
std::string fromPoints(const Points& p, std::size_t from = 0, std::size_t to = std::u32string::npos) {
    std::string out;
    if (to > p.size()) to = p.size();
    for (std::size_t i = from; i < to; ++i) text::appendUtf8(out, p[i]);
    return out;
}

// Lower-cases one code point at a time with ICU's simple mapping, so the result has exactly the
// length of its input. That is why an index found in the lower-cased copy can cut the same span
// from the original and keep its case and bytes.
Points lowerPoints(const Points& p) {
    Points out = p;
    for (char32_t& c : out) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    return out;
}

// Entries are lower case because they are compared with lowerPoints output. Accented and
// unaccented spellings are both listed, since matching compares exact code points.
const std::array<std::u32string_view, 11> CHAPTER_WORDS = {
    U"chapter", U"chapitre", U"kapitel", U"kapittel", U"capítulo", U"capitulo",
    U"capitolo", U"hoofdstuk", U"rozdział", U"rozdzial", U"luku"};
const std::array<std::u32string_view, 8> PART_WORDS = {U"part", U"partie", U"teil", U"parte",
                                                       U"deel", U"del", U"osa", U"część"};
const std::array<std::u32string_view, 11> ALONE_WORDS = {
    U"prologue", U"prolog", U"prólogo", U"epilogue", U"epilog", U"epílogo",
    U"interlude", U"afterword", U"foreword", U"introduction", U"preface"};

// Number words, longest first so "seventeen" is not read as "seven" + "teen".
const std::vector<std::u32string>& numberWords() {
    // Built once, on first use, by a static initializer.
    static const std::vector<std::u32string> words = [] {
        std::vector<std::u32string> w = {
            U"one", U"two", U"three", U"four", U"five", U"six", U"seven", U"eight", U"nine", U"ten",
            U"eleven", U"twelve", U"thirteen", U"fourteen", U"fifteen", U"sixteen", U"seventeen",
            U"eighteen", U"nineteen", U"twenty", U"thirty", U"forty", U"fifty", U"sixty", U"seventy",
            U"eighty", U"ninety", U"hundred",
            U"eins", U"zwei", U"drei", U"vier", U"fünf", U"sechs", U"sieben", U"acht", U"neun", U"zehn",
            U"un", U"une", U"deux", U"trois", U"quatre", U"cinq", U"six", U"sept", U"huit", U"neuf", U"dix",
            U"uno", U"dos", U"tres", U"cuatro", U"cinco", U"seis", U"siete", U"ocho", U"nueve", U"diez",
            U"due", U"tre", U"quattro", U"cinque", U"sei", U"sette", U"otto", U"nove", U"dieci",
            U"een", U"twee", U"drie", U"vijf", U"zes", U"zeven", U"negen", U"tien"};
        // Sorts by length only, longest first; stable_sort keeps the listed order among words of
        // equal length.
        std::stable_sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        return w;
    }();
    return words;
}

bool isWordChar(char32_t c) { return text::isLetterOrDigit(c); }
bool isSpace(char32_t c) { return text::isJsWhiteSpace(c); }

bool startsWith(const Points& s, std::size_t at, std::u32string_view word) {
    return s.size() - at >= word.size() && std::u32string_view(s).substr(at, word.size()) == word;
}

// A word of the list at `at`, not followed by a letter or digit; its length or 0.
template <class List>
std::size_t wordAt(const Points& lower, std::size_t at, const List& list) {
    // Keeps the longest entry that matches and ends at a word boundary. For example, "part" does
    // not match "partie un", because an 'i' follows it, while "partie" does.
    std::size_t best = 0;
    for (std::u32string_view w : list) {
        if (w.size() > best && startsWith(lower, at, w) &&
            (at + w.size() == lower.size() || !isWordChar(lower[at + w.size()])))
            best = w.size();
    }
    return best;
}

// Expects lower-case input. Each decimal place takes its longest canonical form at the current
// position, and the whole string must be consumed. For "xiv", tens take "x" and units take "iv",
// so pos is 3 and equals the size. For "iiii", units stop at "iii", so pos is 3 against a size of
// 4, and the result is false. With thousands capped at "mmm", the largest value read is 3999.
bool isRoman(std::u32string_view r) {
    if (r.empty()) return false;
    // Thousands, hundreds, tens and units, each in its canonical form.
    static const std::array<std::array<std::u32string_view, 10>, 4> digits = {{
        {U"", U"m", U"mm", U"mmm", U"", U"", U"", U"", U"", U""},
        {U"", U"c", U"cc", U"ccc", U"cd", U"d", U"dc", U"dcc", U"dccc", U"cm"},
        {U"", U"x", U"xx", U"xxx", U"xl", U"l", U"lx", U"lxx", U"lxxx", U"xc"},
        {U"", U"i", U"ii", U"iii", U"iv", U"v", U"vi", U"vii", U"viii", U"ix"},
    }};
    std::size_t pos = 0;
    for (const auto& place : digits) {
        std::size_t best = 0;
        for (std::u32string_view d : place)
            if (d.size() > best && r.substr(pos, d.size()) == d) best = d.size();
        pos += best;
    }
    return pos == r.size();
}

// NUMBER_RE at `at` of the lower-cased text: its length, or 0. A number is
// never followed directly by a letter or digit.
std::size_t numberAt(const Points& lower, std::size_t at) {
    // Tries three forms in order: a run of ASCII digits, a whole word that is a valid Roman
    // numeral, then number words.
    std::size_t end = at;
    while (end < lower.size() && lower[end] >= U'0' && lower[end] <= U'9') ++end;
    // Digits glued to a letter, as in "12a", return 0 at once rather than falling through to the
    // other forms.
    if (end > at) return (end < lower.size() && isWordChar(lower[end])) ? 0 : end - at;
    end = at;
    while (end < lower.size() && isWordChar(lower[end])) ++end;
    // The Roman test takes the whole letter-or-digit run, so a word like "mix" is rejected because
    // isRoman leaves "x" unread.
    if (end > at && isRoman(std::u32string_view(lower).substr(at, end - at))) return end - at;
    // Number words joined by hyphens or spaces.
    std::size_t pos = at;
    std::size_t matched = 0;
    // In "twenty-one: dawn", "twenty" matches first because of the longest-first order, the hyphen
    // is skipped, and "one" matches, making matched 10. The ':' stops the loop. Separators after
    // the last word are skipped into pos but never counted in matched.
    while (true) {
        std::size_t len = 0;
        for (const auto& w : numberWords())
            if (startsWith(lower, pos, w) && (pos + w.size() == lower.size() || !isWordChar(lower[pos + w.size()]))) {
                len = w.size();
                break;
            }
        // The first position that starts no number word ends the run. If it is the very first
        // word, the result is 0.
        if (len == 0) break;
        pos += len;
        matched = pos - at;
        std::size_t next = pos;
        while (next < lower.size() && (lower[next] == U'-' || lower[next] == U' ')) ++next;
        // A number word with no hyphen or space after it ends the run.
        if (next == pos) break;
        pos = next;
    }
    return matched;
}

// Colon, period, hyphen, en dash and em dash may stand between a heading's number or word and its
// title.
bool isSeparator(char32_t c) { return c == U':' || c == U'.' || c == U'-' || c == U'\u2013' || c == U'\u2014'; }

// Tests whether the last character is sentence punctuation, a comma, a semicolon, a colon or a
// closing quote. headingLine rejects a title given without a separator when this holds.
bool endsBadly(const Points& title) {
    if (title.empty()) return false;
    char32_t c = title.back();
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U',' || c == U';' || c == U':' ||
           c == U'\u2019' || c == U'\u201D' || c == U'"' || c == U'\'' || c == U'\u00BB';
}

Points collapse(std::string_view s) { return toPoints(collapseSpace(s)); }

// A trailing period is dropped. What remains must be one to three ASCII digits, or one to seven of
// the upper-case letters I, V, X, L and C. Case matters here, and the letters are not checked as a
// valid numeral. So "12." and "XLVIII" pass, "iv" fails, and a lone "." fails because n becomes 0.
bool isShortNumberLine(const Points& p) {
    if (p.empty()) return false;
    std::size_t n = p.size();
    if (p.back() == U'.') --n;
    if (n == 0) return false;
    // Each form starts true only within its length limit and is cleared by the first character
    // outside its set.
    bool digits = n <= 3, roman = n <= 7;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < U'0' || p[i] > U'9') digits = false;
        if (p[i] != U'I' && p[i] != U'V' && p[i] != U'X' && p[i] != U'L' && p[i] != U'C') roman = false;
    }
    return digits || roman;
}

// Turns each UTF-8 no-break space (bytes C2 A0) into an ASCII space before collapsing the text,
// and skips the second byte.
std::string paragraphText(const html::Node& p) {
    std::string t = p.textContent();
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // compare clamps its count at the end of the string, so a final single byte is never read
        // past.
        if (t.compare(i, 2, "\xC2\xA0") == 0) {
            out += ' ';
            ++i;
        } else {
            out += t[i];
        }
    }
    return collapseSpace(out);
}

bool isChapterLine(const html::Node& p) {
    std::string t = paragraphText(p);
    return headingLine(t) || isShortNumberLine(toPoints(t));
}

// The paragraph must hold exactly one element, a strong or b, with only whitespace text beside it.
// Any other child, including non-blank text, returns false. Thus "<p><b>Preface</b></p>" passes
// and "<p><b>Preface</b> and more</p>" does not. The text must also be at most 40 UTF-16 units and
// a known heading.
bool isBoldKnown(const html::Node& p) {
    const html::Node* run = nullptr;
    for (const auto& child : p.children) {
        if (child->isText() && text::trim(child->text).empty()) continue;
        if (run || !(child->is("strong") || child->is("b"))) return false;
        run = child.get();
    }
    if (!run) return false;
    std::string t = paragraphText(p);
    return text::utf16Length(t) <= 40 && !knownHeading(t).empty();
}

// Moves each child of p, in order, into a new h1 and leaves p empty. The caller puts the h1 where
// p was.
std::unique_ptr<html::Node> asHeading(html::Node& p) {
    auto h1 = html::Node::element("h1");
    while (!p.children.empty()) h1->appendChild(p.children.front()->detach());
    return h1;
}

}  // namespace

// Each whitespace run becomes one space, and leading and trailing whitespace is dropped. For
// example, "  a \t b  " becomes "a b".
std::string collapseSpace(std::string_view s) {
    // Whole books pass through here: ASCII, most of any text, is copied
    // straight; other characters are decoded and written back.
    std::string out;
    out.reserve(s.size());
    bool space = false;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto byte = static_cast<unsigned char>(s[pos]);
        const char32_t c = byte < 0x80 ? (++pos, byte) : text::nextCodePoint(s, pos);
        if (text::isJsWhiteSpace(c)) {
            // The flag is only set once output exists, so leading whitespace is lost. A trailing
            // run sets it but is never written.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        if (c < 0x80) out += static_cast<char>(c);
        else text::appendUtf8(out, c);
    }
    return out;
}

// `out` may be null, in which case the line is only tested. The limit is 90 code points after
// collapsing the text.
bool headingLine(std::string_view textIn, HeadingLine* out) {
    Points original = collapse(textIn);
    if (original.size() > 90 || original.empty()) return false;
    Points lower = lowerPoints(original);
    HeadingLine found;
    std::size_t pos = 0;
    // A stand-alone word needs no number. For example, "Prologue: The Storm" gives the title "The
    // Storm".
    if (std::size_t alone = wordAt(lower, 0, ALONE_WORDS)) {
        found.kind = "alone";
        found.word = fromPoints(original, 0, alone);
        pos = alone;
    } else {
        std::size_t len = wordAt(lower, 0, CHAPTER_WORDS);
        found.kind = "chapter";
        // kind is preset to "chapter" and overwritten only when the part or book list supplies the
        // match. Chapter words are therefore tried first, then part words, then "book".
        if (!len && (len = wordAt(lower, 0, PART_WORDS))) found.kind = "part";
        if (!len && (len = wordAt(lower, 0, std::array<std::u32string_view, 1>{U"book"}))) found.kind = "book";
        if (!len) return false;
        found.word = fromPoints(original, 0, len);
        // After collapseSpace, the only whitespace a word can be followed by is a single space,
        // which is why the number is read at len + 1.
        if (len >= lower.size() || !isSpace(lower[len])) return false;
        std::size_t num = numberAt(lower, len + 1);
        if (!num) return false;
        found.numbered = true;
        pos = len + 1 + num;
    }
    // The rest of the line must be a separator and a title, which may be empty, as in "Chapter 3:"
    // or "Prologue."; or whitespace and a title that does not end badly. Any other character right
    // after the number or word, as in "Chapter 3)", rejects the line.
    if (pos < lower.size()) {
        std::size_t at = pos;
        while (at < lower.size() && isSpace(lower[at])) ++at;
        if (at < lower.size() && isSeparator(lower[at])) {
            ++at;
            while (at < lower.size() && isSpace(lower[at])) ++at;
            found.title = fromPoints(original, at);
        } else if (at > pos) {
            // The title is copied from the original points, so it keeps its own case.
            Points title(original.begin() + static_cast<std::ptrdiff_t>(at), original.end());
            if (endsBadly(title)) return false;
            found.title = fromPoints(title);
        } else {
            return false;
        }
    }
    if (out) *out = std::move(found);
    return true;
}

// Like headingLine, but it uses only one word list, chosen by `part`, and has no length limit, no
// endsBadly check and no rejection of glued text. The title may come back empty. For example,
// "Part Two — The Return" skips "Two", the spaces and the em dash, and gives "The Return".
std::optional<std::string> numberedHeadingTitle(std::string_view textIn, bool part) {
    Points original = collapse(textIn);
    Points lower = lowerPoints(original);
    std::size_t len = part ? wordAt(lower, 0, PART_WORDS) : wordAt(lower, 0, CHAPTER_WORDS);
    if (!len || len >= lower.size() || !isSpace(lower[len])) return std::nullopt;
    std::size_t num = numberAt(lower, len + 1);
    if (!num) return std::nullopt;
    std::size_t at = len + 1 + num;
    while (at < lower.size() && isSpace(lower[at])) ++at;
    if (at < lower.size() && isSeparator(lower[at])) ++at;
    while (at < lower.size() && isSpace(lower[at])) ++at;
    return fromPoints(original, at);
}

// Needs a chapter word, at most one space, then "::", then a non-empty title. "Chapter :: Dawn"
// gives "Dawn", and "Chapter ::" gives nullopt.
std::optional<std::string> unnumberedChapterTitle(std::string_view textIn) {
    Points original = collapse(textIn);
    Points lower = lowerPoints(original);
    std::size_t len = wordAt(lower, 0, CHAPTER_WORDS);
    if (!len) return std::nullopt;
    std::size_t at = len;
    if (at < lower.size() && isSpace(lower[at])) ++at;
    if (!startsWith(lower, at, U"::")) return std::nullopt;
    at += 2;
    while (at < lower.size() && isSpace(lower[at])) ++at;
    if (at >= lower.size()) return std::nullopt;
    return fromPoints(original, at);
}

bool isBreakText(std::string_view textIn) { return render::isBreakText(textIn); }

// Whole-line matches only, after collapsing and lower-casing, with the exact spellings listed. The
// types it returns group their variants: "references" gives bibliography, "notes" gives endnotes
// and "contents" gives toc. Only the "also by" family is matched as a prefix.
std::string knownHeading(std::string_view textIn) {
    std::string t = text::toLower(collapseSpace(textIn));
    static const std::array<std::pair<std::string_view, std::string_view>, 25> exact = {{
        {"prologue", "prologue"}, {"epilogue", "epilogue"}, {"foreword", "foreword"},
        {"preface", "preface"}, {"introduction", "introduction"}, {"afterword", "afterword"},
        {"acknowledgment", "acknowledgments"}, {"acknowledgments", "acknowledgments"},
        {"acknowledgement", "acknowledgments"}, {"acknowledgements", "acknowledgments"},
        {"about the author", "about"}, {"about the authors", "about"}, {"about the contributors", "about"},
        {"notes on contributors", "about"}, {"notes on the contributors", "about"},
        {"the contributors", "about"}, {"dedication", "dedication"}, {"epigraph", "epigraph"},
        {"bibliography", "bibliography"}, {"references", "bibliography"}, {"notes", "endnotes"},
        {"endnotes", "endnotes"}, {"copyright", "copyright"}, {"contents", "toc"},
        {"table of contents", "toc"}}};
    if (t.empty()) return "";
    for (const auto& [words, type] : exact)
        if (t == words) return std::string(type);
    for (std::string_view start : {"also by", "books by", "other books by"})
        if (t.compare(0, start.size(), start) == 0) return "alsoby";
    return "";
}

bool isBareNumber(std::string_view textIn) { return isShortNumberLine(collapse(textIn)); }

// Returns 0 both for a line that is not a short number and for letters that are not a canonical
// Roman numeral.
int bareNumberValue(std::string_view textIn) {
    Points p = collapse(textIn);
    if (!isShortNumberLine(p)) return 0;
    if (p.back() == U'.') p.pop_back();
    int value = 0;
    // If the first character is a digit, isShortNumberLine can only have passed on its digits
    // test, so every character is a digit.
    if (p[0] >= U'0' && p[0] <= U'9') {
        for (char32_t c : p) value = value * 10 + static_cast<int>(c - U'0');
        return value;
    }
    if (!isRoman(lowerPoints(p))) return 0;
    // Only I, V, X, L and C reach this point, so anything else here is C.
    auto digit = [](char32_t c) { return c == U'I' ? 1 : c == U'V' ? 5 : c == U'X' ? 10 : c == U'L' ? 50 : 100; };
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int d = digit(p[i]);
        // A letter smaller than the one after it is subtracted. For "XIV", that is +10, −1 and +5,
        // which gives 14.
        value += i + 1 < p.size() && digit(p[i + 1]) > d ? -d : d;
    }
    return value;
}

bool isEditionHeading(std::string_view textIn) {
    const std::string t = text::toLower(collapseSpace(textIn));
    for (std::string_view page : {"imprint", "colophon", "licence", "license", "uncopyright"})
        if (t == page) return true;
    return false;
}

std::string promoteChapterLines(std::string_view htmlText) {
    auto root = html::parseFragment(htmlText);
    // Any existing h1 leaves the text untouched.
    if (root->querySelector("h1")) return std::string(htmlText);
    std::vector<html::Node*> top;
    for (const auto& child : root->children) top.push_back(child.get());
    // Headings of a lower level already dividing the book (Word's Heading 2
    // chapters) win over a few lines that read like chapter titles: a
    // dictionary's entry "Introduction" or a "2" standing alone in the text.
    std::array<std::size_t, 7> headings{};
    std::size_t lines = 0;
    for (html::Node* node : top) {
        if (node->name.size() == 2 && node->name[0] == 'h' && node->name[1] >= '2' && node->name[1] <= '6')
            ++headings[static_cast<std::size_t>(node->name[1] - '0')];
        if (node->is("p") && (isChapterLine(*node) || isBoldKnown(*node))) ++lines;
    }
    // Only the highest level with at least two top-level headings is compared. For example, 12 h2
    // headings against 3 chapter-like paragraphs leave the text unchanged, while 3 h2 headings
    // against 20 such lines let promotion go on.
    for (std::size_t level = 2; level <= 6; ++level)
        if (headings[level] >= 2) {
            if (lines < headings[level]) return std::string(htmlText);
            break;
        }
    for (html::Node* node : top) {
        if (node->is("p")) {
            if (isChapterLine(*node) || isBoldKnown(*node)) node->replaceWith(asHeading(*node));
            continue;
        }
        // A centred div with one to three paragraphs yields its first paragraph as an h1 before
        // the div. The paragraph must be a chapter line, or, only when it stands alone, a known
        // heading. Bold-only known headings count only outside such divs.
        if (!node->is("div") || !node->hasClass("center")) continue;
        std::vector<html::Node*> paragraphs;
        for (const auto& child : node->children)
            if (child->is("p")) paragraphs.push_back(child.get());
        if (paragraphs.empty() || paragraphs.size() > 3) continue;
        html::Node* first = paragraphs.front();
        bool known = paragraphs.size() == 1 && !knownHeading(paragraphText(*first)).empty();
        if (!isChapterLine(*first) && !known) continue;
        // asHeading has already emptied `first`, so detaching it removes only the bare p.
        root->insertBefore(asHeading(*first), node);
        first->detach();
        bool empty = true;
        for (const auto& child : node->children)
            if (!child->isText() || !text::trim(child->text).empty()) empty = false;
        // The div is removed when nothing but whitespace text is left in it.
        if (empty) node->detach();
    }
    return html::innerHTML(*root);
}

}  // namespace orvelle::import
