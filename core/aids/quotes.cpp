/*
 * Curls straight quotation marks into the marks of a book's language or chosen quote style, and
 * converts one set of marks into another across a book. The mark sets, style aliases and elision
 * words all come from the quotes.json data table. fixQuotesInBook parses each text element's HTML
 * and groups its text nodes into paragraph-like lines, so that a quotation split across inline
 * tags is judged as one run; each line then goes through fixQuotesText or smartenText, and the
 * node texts are written back. convertQuotesInBook swaps marks by literal replacement in elements
 * and notes. Both passes skip reused and linked elements, and both report counts and a message for
 * the user.
 */
#include "core/aids/quotes.h"

#include <map>
#include <memory>

#include "core/base/data.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::aids {

using json::Json;

// Decodes UTF-8 into code points; text::nextCodePoint advances pos. The byte count is only an
// upper bound for the reserve.
std::u32string toU32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

std::string fromU32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

namespace {

const Json& quoteTable() { return data::table("quotes.json"); }

// Only an array of exactly four entries is read, in the order double open, double close, single
// open, single close; anything else gives a default QuoteMarks.
QuoteMarks marksOf(const Json& list) {
    QuoteMarks m;
    if (!list.is_array() || list.size() != 4) return m;
    m.dOpen = toU32(list[0].get<std::string>());
    m.dClose = toU32(list[1].get<std::string>());
    m.sOpen = toU32(list[2].get<std::string>());
    m.sClose = toU32(list[3].get<std::string>());
    return m;
}

// An alias is resolved to its target key first, then the styles list is searched by key; a name
// found in neither answers null.
const Json* styleRecord(std::string_view style) {
    const Json& table = quoteTable();
    std::string key(style);
    if (table.at("aliases").contains(key)) key = table.at("aliases").at(key).get<std::string>();
    for (const Json& s : table.at("styles"))
        if (s.at("key").get<std::string>() == key) return &s;
    return nullptr;
}

constexpr char32_t APOSTROPHE = U'\u2019';

bool isDash(char32_t c) { return c == U'\u2014' || c == U'\u2013'; }

// Whether a mark after `prev` opens: at the start, after white space, an
// opening bracket, a dash or an opening mark; in sets that open with », also
// after » or › (»›nested‹«). A mark that closes in this set (« and ‹ in
// Danish) closes there even though it opens in others: »›Nej‹« must not end
// in a second ».
bool opensAfter(char32_t prev, const QuoteMarks& m, bool angleCase) {
    // A prev of 0 stands for the start of the text.
    if (prev == 0 || text::isJsWhiteSpace(prev)) return true;
    static const std::u32string OPENERS = U"([{\u2014\u2013\u201C\u2018\u201E\u201A\u00AB\u2039";
    // A mark counts as closing here only when it is a one-character close of this set and not also
    // one of its openers; only then does a preceding mark from OPENERS stop the next mark from
    // opening.
    auto closesHere = [&](char32_t c) {
        auto is = [c](const std::u32string& mark) { return mark.size() == 1 && mark[0] == c; };
        return (is(m.dClose) || is(m.sClose)) && !is(m.dOpen) && !is(m.sOpen);
    };
    if (OPENERS.find(prev) != std::u32string::npos && !closesHere(prev)) return true;
    // The angle case applies only to sets whose double open is »; fixQuotesText passes false when
    // it re-decides curly single marks.
    return angleCase && m.dOpen == U"\u00BB" && (prev == U'\u00BB' || prev == U'\u203A');
}

// Counts non-overlapping matches, so ’ occurs twice in "‘a’ ‘b’"; an empty needle answers 0
// instead of matching at every position.
std::size_t countOf(std::u32string_view hay, std::u32string_view needle) {
    if (needle.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::u32string_view::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// Takes the run of letters that starts at `from` and compares it, lower-cased, with the elision
// list; a non-letter at `from` answers false.
bool isElision(std::u32string_view t, std::size_t from) {
    std::size_t end = from;
    while (end < t.size() && text::isLetter(t[end])) ++end;
    if (end == from) return false;
    const std::string word = text::toLower(fromU32(t.substr(from, end - from)));
    for (const std::string& e : ELISIONS())
        if (e == word) return true;
    return false;
}

// A single quote or single close later in the line that closes a quotation:
// after a non-space character and not followed by a letter or digit.
bool closeFollows(std::u32string_view t, std::size_t i, const QuoteMarks& m) {
    // The search starts two past i, skipping the mark itself and the first letter after it; when
    // the set's single close is not one code point, only straight quotes are looked for.
    const char32_t close = m.sClose.size() == 1 ? m.sClose[0] : U'\'';
    for (std::size_t j = i + 2; j < t.size(); ++j) {
        if (t[j] != U'\'' && t[j] != close) continue;
        if (text::isJsWhiteSpace(t[j - 1])) continue;
        if (j + 1 < t.size() && text::isLetterOrDigit(t[j + 1])) continue;
        return true;
    }
    return false;
}

bool isOneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// The marks the fix pass looks at before touching a line.
bool holdsQuote(std::u32string_view t) {
    for (char32_t c : t)
        if (isOneOf(c, U"\"'\u201C\u201D\u2018\u2019\u201E\u201A\u00AB\u00BB\u2039\u203A")) return true;
    return false;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An element the quote passes leave alone: reused copies and linked pages
// are rewritten from their sources.
bool fromElsewhere(const Json& el) {
    auto has = [&](const char* key) { return el.contains(key) && el.at(key).is_object(); };
    return has("reuse") || has("linked");
}

bool isLineTag(const html::Node& n) {
    static const char* const TAGS[] = {"p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "figcaption", "td", "th", "dt", "dd", "div", "blockquote"};
    if (!n.isElement()) return false;
    for (const char* t : TAGS)
        if (n.name == t) return true;
    return false;
}

// Code, pre, script and style elements, tracked deletions (del.tc) and note references
// (sup.noteref) are never entered, so their text is neither changed nor counted.
bool isSkipped(const html::Node& n) {
    if (!n.isElement()) return false;
    if (n.name == "pre" || n.name == "code" || n.name == "script" || n.name == "style") return true;
    return (n.name == "del" && n.hasClass("tc")) || (n.name == "sup" && n.hasClass("noteref"));
}

// The text nodes of a fragment grouped by the paragraph-like line that owns
// them, in document order, leaving out code, tracked deletions and note
// markers. Iterative, since content may nest deeply.
std::vector<std::vector<html::Node*>> linesOf(html::Node& root) {
    // index maps each line owner to its slot in lines, so text nodes under nested inline elements
    // of one line tag land in one group; text outside any line tag belongs to the root.
    std::map<html::Node*, std::size_t> index;
    std::vector<std::vector<html::Node*>> lines;
    struct Frame { html::Node* node; html::Node* line; std::size_t next; };
    std::vector<Frame> stack{{&root, &root, 0}};
    while (!stack.empty()) {
        // top is read before the push below, since push_back may reallocate the stack and leave
        // the reference dangling.
        Frame& top = stack.back();
        if (top.next >= top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        html::Node* child = top.node->children[top.next++].get();
        html::Node* line = top.line;
        if (child->isText()) {
            auto [it, fresh] = index.try_emplace(line, lines.size());
            if (fresh) lines.emplace_back();
            lines[it->second].push_back(child);
        } else if (child->isElement() && !isSkipped(*child)) {
            stack.push_back({child, isLineTag(*child) ? child : line, 0});
        }
    }
    return lines;
}

// With single-code-point marks every replacement in fixQuotesText is one character for one, so the
// fixed line keeps the offsets of its parts.
bool allOneChar(const QuoteMarks& m) {
    return m.dOpen.size() == 1 && m.dClose.size() == 1 && m.sOpen.size() == 1 && m.sClose.size() == 1;
}

// Fixes one element's HTML; answers the number of changed marks (0 leaves
// `html` as it was).
std::size_t fixHTML(std::string& html, const QuoteMarks& m) {
    auto root = html::parseFragment(html);
    std::size_t changed = 0;
    const bool single = allOneChar(m);
    for (const auto& nodes : linesOf(*root)) {
        std::u32string line;
        std::vector<std::u32string> parts;
        for (html::Node* n : nodes) {
            parts.push_back(toU32(n->text));
            line += parts.back();
        }
        if (!holdsQuote(line)) continue;
        // The whole line is fixed at once and cut back into the node texts by their original
        // lengths: parts of lengths 5 and 7 take fixed[0,5) and fixed[5,12).
        if (single) {
            std::size_t count = 0;
            const std::u32string fixed = fixQuotesText(line, m, &count);
            if (!count) continue;
            changed += count;
            std::size_t at = 0;
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                nodes[k]->text = fromU32(std::u32string_view(fixed).substr(at, parts[k].size()));
                at += parts[k].size();
            }
        } else {
            // Marks that carry spaces change the length, so each node is smartened on its own with
            // the smartened text before it as context; here changed adds every straight quote in
            // the node, whether or not its mark changed.
            std::u32string before;
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                const std::u32string out = smartenText(parts[k], m, before);
                for (char32_t c : parts[k]) changed += (c == U'"' || c == U'\'');
                if (out != parts[k]) nodes[k]->text = fromU32(out);
                before += out;
            }
        }
    }
    // The fragment is serialised again only when something changed; otherwise the element's HTML
    // keeps its exact bytes.
    if (changed) html = html::innerHTML(*root);
    return changed;
}

std::u32string stripSpaces(std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s)
        if (!text::isJsWhiteSpace(c)) out.push_back(c);
    return out;
}

struct Pair {
    std::u32string mark;
    bool spaceAfter = false;   // an optional narrow or no-break space after the mark goes too
    bool spaceBefore = false;  // ... or before it
    std::u32string to;
};

bool isNoBreakSpace(char32_t c) { return c == U'\u202F' || c == U'\u00A0'; }

// Every match of every pair replaced by a placeholder first and the
// placeholders by the new marks after, so no new mark is matched again.
std::u32string convertText(std::u32string_view t, const std::vector<Pair>& pairs, std::size_t& count) {
    std::u32string s(t);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Pair& p = pairs[k];
        // Each pair gets its own private-use code point, U+E000 plus its index, which the last
        // loop maps back to that pair's `to`.
        const char32_t holder = U'\uE000' + static_cast<char32_t>(k);
        std::u32string out;
        for (std::size_t i = 0; i < s.size();) {
            if (s.compare(i, p.mark.size(), p.mark) == 0) {
                if (p.spaceBefore && !out.empty() && isNoBreakSpace(out.back())) out.pop_back();
                i += p.mark.size();
                if (p.spaceAfter && i < s.size() && isNoBreakSpace(s[i])) ++i;
                out.push_back(holder);
                ++count;
                continue;
            }
            out.push_back(s[i++]);
        }
        s = std::move(out);
    }
    std::u32string out;
    for (char32_t c : s) {
        // Every code point in the placeholder range is replaced by its pair's `to`, which may be
        // longer or shorter than the mark it replaced.
        if (c >= U'\uE000' && c < U'\uE000' + pairs.size()) out += pairs[c - U'\uE000'].to;
        else out.push_back(c);
    }
    return out;
}

std::size_t convertHTML(std::string& html, const std::vector<Pair>& pairs) {
    auto root = html::parseFragment(html);
    std::size_t count = 0;
    // Unlike the fix pass, every text node is converted, code and tracked deletions included, and
    // each node on its own.
    root->forEach([&](html::Node& n) {
        if (n.isText()) {
            std::size_t before = count;
            std::u32string out = convertText(toU32(n.text), pairs, count);
            if (count != before) n.text = fromU32(out);
        }
        return true;
    });
    if (count) html = html::innerHTML(*root);
    return count;
}

}  // namespace

// Read from the table on the first call, then shared by every later one.
const std::vector<std::string>& ELISIONS() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const Json& w : quoteTable().at("elisions")) out.push_back(w.get<std::string>());
        return out;
    }();
    return list;
}

QuoteMarks quoteMarksOfLanguage(std::string_view language) {
    // Only the first two characters choose the marks, lower-cased, so "de-CH" and "DE" both read
    // the "de" entry; a language the table lacks falls back to "en".
    const std::string key = text::toLower(std::string(language.substr(0, 2)));
    const Json& marks = quoteTable().at("marks");
    return marksOf(marks.contains(key) ? marks.at(key) : marks.at("en"));
}

QuoteMarks quoteMarksFor(std::string_view language, std::string_view style) {
    // A style the table knows overrides the language; an empty or unknown style falls back to the
    // language's marks.
    if (const Json* s = style.empty() ? nullptr : styleRecord(style)) return marksOf(s->at("marks"));
    return quoteMarksOfLanguage(language);
}

QuoteMarks bookQuoteMarks(const Json& book) { return quoteMarksFor(model::str(book, "language", "en"), model::str(book, "quoteStyle")); }

bool isQuoteStyle(std::string_view style) { return styleRecord(style) != nullptr; }

std::u32string curlQuote(char32_t q, char32_t prev, std::u32string_view before, const QuoteMarks& m) {
    // A straight single quote right after a letter or digit is an apostrophe, unless the text
    // before holds more single opens than single closes; then it closes that quotation. With
    // single marks ‚ and ‘, the quote ending "‚Er sagt" becomes ‘.
    if (q == U'\'' && prev != 0 && text::isLetterOrDigit(prev)) {
        if (m.sOpen != m.sClose && countOf(before, m.sOpen) > countOf(before, m.sClose)) return m.sClose;
        return std::u32string(1, APOSTROPHE);
    }
    const bool opens = opensAfter(prev, m, true);
    if (q == U'"') return opens ? m.dOpen : m.dClose;
    return opens ? m.sOpen : m.sClose;
}

// Answers whether text that follows `raw` should begin with a capital: true when raw holds only
// white space, quotes, brackets and dashes; otherwise true only when raw ends with . ! or ?, then
// any closing quotes, then white space, then any opening quotes. "He left. " gives true, "He said
// " gives false.
bool autoCapFor(std::u32string_view raw) {
    std::u32string t(raw);
    for (char32_t& c : t)
        if (c == U'\u00A0' || c == U'\u202F') c = U' ';
    static const std::u32string LEAD = U"\u201C\u2018\"'([\u00AB\u2014\u2013-";
    bool onlyLead = true;
    for (char32_t c : t)
        if (!text::isJsWhiteSpace(c) && !isOneOf(c, LEAD)) onlyLead = false;
    if (onlyLead) return true;

    static const std::u32string OPENING = U"\u201C\u2018\"'([\u00AB";
    static const std::u32string CLOSING = U"\u201D\u2019\"'\u00BB)]";
    std::size_t i = t.size();
    while (i > 0 && isOneOf(t[i - 1], OPENING)) --i;
    const std::size_t spaceEnd = i;
    while (i > 0 && text::isJsWhiteSpace(t[i - 1])) --i;
    if (i == spaceEnd) return false;
    const std::size_t closeEnd = i;
    while (i > 0 && isOneOf(t[i - 1], CLOSING)) --i;
    if (i == 0 || !isOneOf(t[i - 1], U".!?")) return false;
    const std::size_t stop = i - 1;  // the full stop, ! or ?
    const char32_t mark = t[stop];
    // Three full stops in a row are an ellipsis, which does not call for a capital.
    if (mark == U'.' && stop >= 2 && t[stop - 1] == U'.' && t[stop - 2] == U'.') return false;
    // A ! or ? right before a closing quote ends a piece of speech, not the sentence, so in
    // “Stop!” she said the word "she" stays lower case.
    if (mark != U'.' && closeEnd > i && isOneOf(t[i], U"\u201D\u2019\"'\u00BB")) return false;
    if (mark == U'.') {
        static const char* const ABBREVIATIONS[] = {"e.g", "i.e", "etc", "vs", "cf", "approx", "ca"};
        for (const char* a : ABBREVIATIONS) {
            const std::u32string abbr = toU32(a);
            if (stop < abbr.size()) continue;
            const std::size_t from = stop - abbr.size();
            if (text::toLower(fromU32(t.substr(from, abbr.size()))) != a) continue;
            // The abbreviation must stand as a whole word: "etc." counts, "fetc." does not.
            if (from > 0 && text::isLetterOrDigit(t[from - 1])) continue;
            return false;
        }
    }
    return true;
}

std::u32string fixQuotesText(std::u32string_view t, const QuoteMarks& m, std::size_t* changed) {
    std::u32string out;
    out.reserve(t.size());
    const char32_t dOpen = m.dOpen.empty() ? 0 : m.dOpen[0];
    const char32_t dClose = m.dClose.empty() ? 0 : m.dClose[0];
    const char32_t sOpen = m.sOpen.empty() ? 0 : m.sOpen[0];
    const char32_t sClose = m.sClose.empty() ? 0 : m.sClose[0];
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t c = t[i];
        const char32_t prev = out.empty() ? 0 : out.back();
        // Only letters that are not digits count as the start of a following word.
        const bool letterNext = i + 1 < t.size() && text::isLetter(t[i + 1]) && !text::isDigit(t[i + 1]);
        if (c == U'"') {
            out += curlQuote(c, prev, out, m);
        } else if (c == U'\'') {
            // A straight quote in opening position before a word is an elision
            // ('tis) unless the word could open a quotation that closes later.
            std::u32string r = curlQuote(c, prev, out, m);
            if (r == m.sOpen && opensAfter(prev, m, true) && letterNext && (isElision(t, i + 1) || !closeFollows(t, i, m)))
                r = std::u32string(1, APOSTROPHE);
            out += r;
        } else if (isDash(prev)) {
            out.push_back(c);
        } else if (dOpen != dClose && (c == dOpen || c == dClose)) {
            out += curlQuote(U'"', prev, out, m);
        } else if (sOpen != sClose && (c == sOpen || c == sClose)) {
            // In a closing position a single open is curled again, which gives a close or an
            // apostrophe, while a single close stays as it is.
            if (!opensAfter(prev, m, false)) {
                if (c == sOpen) out += curlQuote(U'\'', prev, out, m);
                else out.push_back(c);
            } else if (c == sClose && letterNext && !isElision(t, i + 1) && closeFollows(t, i, m)) {
                out.push_back(sOpen);
            } else {
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
    }
    if (changed) {
        std::size_t n = 0;
        // Positions where output and input differ are counted; fixHTML calls this only with
        // one-character marks, where the two line up one for one.
        for (std::size_t i = 0; i < t.size() && i < out.size(); ++i) n += t[i] != out[i];
        *changed = n;
    }
    return out;
}

std::u32string smartenText(std::u32string_view t, const QuoteMarks& m, std::u32string_view before) {
    // The line starts with the earlier text, so curlQuote sees the true previous character and the
    // counts of opens and closes; only the part after `start` is returned.
    std::u32string line(before);
    const std::size_t start = line.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t c = t[i];
        if (c != U'"' && c != U'\'') {
            line.push_back(c);
            continue;
        }
        const char32_t prev = line.empty() ? 0 : line.back();
        const std::u32string mark = curlQuote(c, prev, line, m);
        // A mark that brings its own narrow space takes the place of a space
        // typed beside it, so « word » does not get two.
        if (mark.size() > 1 && text::isJsWhiteSpace(mark.back()) && i + 1 < t.size() && text::isJsWhiteSpace(t[i + 1])) ++i;
        if (mark.size() > 1 && text::isJsWhiteSpace(mark.front()) && line.size() > start && text::isJsWhiteSpace(line.back()))
            line.pop_back();
        line += mark;
    }
    return line.substr(start);
}

QuotePassResult fixQuotesInBook(Json& book) {
    QuotePassResult result;
    const QuoteMarks m = bookQuoteMarks(book);
    if (!book.contains("elements") || !book["elements"].is_array()) return result;
    for (Json& el : book["elements"]) {
        // Only text-kind elements with string HTML are fixed; notes are not passed here, unlike in
        // convertQuotesInBook.
        if (!el.is_object() || fromElsewhere(el)) continue;
        if (model::kindOf(model::str(el, "type")) != "text") continue;
        if (!el.contains("html") || !el["html"].is_string()) continue;
        std::string html = el["html"].get<std::string>();
        const std::size_t n = fixHTML(html, m);
        if (!n) continue;
        el["html"] = html;
        result.marks += n;
        result.elements += 1;
    }
    // The counts cover only elements whose HTML changed, and the message picks singular or plural
    // wording from them.
    if (!result.marks) result.message = "Every quotation mark in the book is already right.";
    else
        result.message = "Fixed " + plural(result.marks, "quotation mark", "quotation marks") + " in " +
                         plural(result.elements, "chapter or page", "chapters and pages") + ". Undo puts them back.";
    return result;
}

QuotePassResult convertQuotesInBook(Json& book, const QuoteMarks& from, const QuoteMarks& to) {
    QuotePassResult result;
    std::vector<Pair> pairs;
    // Spaces are stripped from the old double marks, so a set written with its own narrow space
    // still matches the bare mark; the flags then remove a narrow or no-break space after the old
    // open and before the old close.
    const std::u32string oldOpen = stripSpaces(from.dOpen), oldClose = stripSpaces(from.dClose);
    // Open and close marks that are the same, such as straight quotes, cannot be told apart, so
    // those marks are not converted.
    if (oldOpen != oldClose && !oldOpen.empty() && !oldClose.empty()) {
        pairs.push_back({oldOpen, true, false, to.dOpen});
        pairs.push_back({oldClose, false, true, to.dClose});
    }
    // Single marks are also left alone when the old close is ’, the same character used as the
    // apostrophe, so apostrophes do not turn into closing marks.
    if (from.sOpen != from.sClose && from.sClose != U"\u2019" && !from.sOpen.empty() && !from.sClose.empty()) {
        pairs.push_back({from.sOpen, false, false, to.sOpen});
        pairs.push_back({from.sClose, false, false, to.sClose});
    }
    if (!pairs.empty()) {
        if (book.contains("elements") && book["elements"].is_array())
            for (Json& el : book["elements"]) {
                if (!el.is_object() || fromElsewhere(el) || !el.contains("html") || !el["html"].is_string()) continue;
                std::string html = el["html"].get<std::string>();
                if (const std::size_t n = convertHTML(html, pairs)) {
                    el["html"] = html;
                    result.marks += n;
                    result.elements += 1;
                }
            }
        // Notes are converted too; their marks add to the count, but notes do not add to the
        // element count.
        if (book.contains("notes") && book["notes"].is_object())
            for (auto& item : book["notes"].items()) {
                Json& note = item.value();
                if (!note.is_object() || !note.contains("html") || !note["html"].is_string()) continue;
                std::string html = note["html"].get<std::string>();
                if (const std::size_t n = convertHTML(html, pairs)) {
                    note["html"] = html;
                    result.marks += n;
                }
            }
    }
    result.message = result.marks ? "Changed " + plural(result.marks, "quotation mark", "quotation marks") + ". Undo puts them back."
                                   : "There were no quotation marks to change.";
    return result;
}

}  // namespace orvelle::aids
