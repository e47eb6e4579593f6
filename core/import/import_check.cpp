// The import check, text conversations and imported comments. Every test
// reads the element's parsed content; a fix changes only the places the
// check found and writes back only the elements it changed.
#include "core/import/import_check.h"

#include <algorithm>
#include <set>

#include "core/aids/quotes.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/headings_outline.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::import {

namespace {

using model::str;
using html::Node;

// The icon strings mark each finding's kind in importFindings: warnings, suggestions, and the one
// text-conversation finding.
const char* const WARN = "\u26A0\uFE0F";
const char* const IDEA = "\U0001F4A1";
const char* const CHAT = "\U0001F4AC";

// Only exactly one takes the singular: plural(1, "line", "lines") gives "1 line", while zero gives
// "0 lines".
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// 84210 → "84,210", as the summary line shows counts.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit, except the first, whose count of digits from itself to
        // the end is a multiple of three. For "84210" (size 5) that is only i = 2, where 5 − 2 =
        // 3.
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Elements the checks read: text elements that are not copies of another
// book's pages (those are rewritten from their source).
bool checkedElement(const Json& el) {
    // Only object-valued "reuse" or "linked" keys exclude an element; the same keys holding null
    // or a string leave it checked.
    if (!el.is_object() || model::kindOf(str(el, "type")) != "text") return false;
    auto has = [&](const char* key) { return el.contains(key) && el.at(key).is_object(); };
    return !has("reuse") && !has("linked");
}

// textNodesOf never descends into these elements: tracked deletions (del.tc), note-reference
// superscripts, nested lists, scripts and styles. Their text is therefore invisible to every
// paragraph test and fix.
bool isSkippedInline(const Node& n) {
    return n.isElement() && ((n.name == "del" && n.hasClass("tc")) || (n.name == "sup" && n.hasClass("noteref")) ||
                             n.name == "ul" || n.name == "ol" || n.name == "script" || n.name == "style");
}

// The text nodes of a paragraph in order, tracked deletions, note markers and
// nested lists left out. Iterative: content may nest deeply.
std::vector<Node*> textNodesOf(Node& para) {
    std::vector<Node*> out;
    // Each stack entry pairs a node with the index of its next child to visit. Text nodes
    // therefore come out in document order without recursion.
    std::vector<std::pair<Node*, std::size_t>> stack{{&para, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before any push_back. The push can reallocate the stack and
        // invalidate the node and next references taken from back().
        Node* child = node->children[next++].get();
        if (child->isText()) out.push_back(child);
        else if (child->isElement() && !isSkippedInline(*child)) stack.push_back({child, 0});
    }
    return out;
}

// Text nodes are joined with no separator. A space only appears where a text node holds one, so
// "<em>Chapter</em>One" reads as "ChapterOne".
std::string paraText(Node& para) {
    std::string t;
    for (Node* n : textNodesOf(para)) t += n->text;
    return t;
}

// One paragraph-like node a test examines. pos is shared by every Para from the same top-level
// block, and it becomes the hit's "para" index.
struct Para {
    Node* node;
    int pos;     // top-level block position
    bool plain;  // a top-level paragraph (the line-shaped tests read only these)
};

// One checked element, parsed once. el is its index in the book's whole elements array. root owns
// the tree that tops and paras point into, so those pointers live exactly as long as root. changed
// tells writeBack which elements to serialise.
struct Doc {
    int el = 0;
    std::unique_ptr<Node> root;
    std::vector<Node*> tops;  // top-level element children
    std::vector<Para> paras;
    bool changed = false;
};

// Top-level blocks whose paragraphs the tests leave alone: conversations,
// call-outs, code, tables, quotations and verse.
bool skippedBlock(const Node& n) {
    if (n.name == "blockquote" || n.name == "pre" || n.name == "table" || n.name == "figure") return true;
    return n.name == "div" && (n.hasClass("texts") || n.hasClass("callout"));
}

// Only top-level <p> paragraphs get plain = true. List items, headings and <p> inside a div are
// added with plain = false, under the position of their top-level block.
void collectParas(Doc& doc) {
    doc.tops.clear();
    doc.paras.clear();
    for (auto& child : doc.root->children)
        if (child->isElement()) doc.tops.push_back(child.get());
    for (std::size_t i = 0; i < doc.tops.size(); ++i) {
        Node* top = doc.tops[i];
        const int pos = static_cast<int>(i);
        // hr is skipped here because the two-letter "h" heading test further down would otherwise
        // match it.
        if (skippedBlock(*top) || top->name == "hr") continue;
        if (top->name == "p") doc.paras.push_back({top, pos, true});
        else if (top->name == "ul" || top->name == "ol") {
            // querySelectorAll also reaches items of lists nested inside this one, and each
            // becomes its own Para under the same pos.
            for (Node* li : top->querySelectorAll("li")) doc.paras.push_back({li, pos, false});
        } else if (top->name.size() == 2 && top->name[0] == 'h') doc.paras.push_back({top, pos, false});
        else if (top->name == "div") {
            for (Node* p : top->querySelectorAll("p")) doc.paras.push_back({p, pos, false});
        }
    }
}

// Returning Doc by value moves its unique_ptr. The nodes stay where they are on the heap, so tops
// and paras remain valid in the returned Doc.
Doc parseDoc(const Json& el, int index) {
    Doc doc;
    doc.el = index;
    doc.root = html::parseFragment(str(el, "html"));
    collectParas(doc);
    return doc;
}

// Each Doc keeps its index in the full elements array, not its position among the checked ones, so
// hits point straight at book["elements"].
std::vector<Doc> parseDocs(const Json& book) {
    std::vector<Doc> docs;
    if (!book.contains("elements") || !book["elements"].is_array()) return docs;
    const Json& els = book["elements"];
    for (std::size_t i = 0; i < els.size(); ++i)
        if (checkedElement(els[i])) docs.push_back(parseDoc(els[i], static_cast<int>(i)));
    return docs;
}

// Unchanged elements keep their original HTML string. doc.el indexes the array as it was when
// parsed, so no element may be inserted or removed between parsing and this call.
void writeBack(Json& book, std::vector<Doc>& docs) {
    for (Doc& doc : docs)
        if (doc.changed) book["elements"][doc.el]["html"] = html::innerHTML(*doc.root);
}

// node and doc let a fix edit exactly the node a test found and mark its element for writing back.
// Whole-element hits built from an index and pos alone leave both null.
struct Hit {
    int el;
    int pos;  // -1 when the place is the whole element
    Node* node = nullptr;
    Doc* doc = nullptr;
};

// A hit serialises as {"el": 3, "para": 5}. "para" is omitted when pos is -1, so whole-element
// findings carry only "el".
Json hitsJson(const std::vector<Hit>& hits) {
    Json out = Json::array();
    for (const Hit& h : hits) {
        Json one{{"el", h.el}};
        if (h.pos >= 0) one["para"] = h.pos;
        out.push_back(std::move(one));
    }
    return out;
}

std::u32string u32(std::string_view s) { return aids::toU32(s); }

// Only the ordinary space and the no-break space count for the double-space test and fix; tabs and
// other whitespace do not.
bool isSpaceChar(char32_t c) { return c == U' ' || c == U'\u00A0'; }

// --- the paragraph tests -----------------------------------------------------------

// "1." "12)" "a." "b)" or a bullet with a space.
bool typedListStart(std::string_view textIn) {
    const std::u32string t = u32(text::trim(textIn));
    if (t.empty()) return false;
    // The bullet set includes the ASCII hyphen and the en dash as well as the round and square
    // bullets.
    static const std::u32string BULLETS = U"\u2022\u25CF\u25AA\u25E6-\u2013";
    // A bullet must be followed by whitespace, so "-5" or "•x" is not a list start.
    if (BULLETS.find(t[0]) != std::u32string::npos) return t.size() > 1 && text::isJsWhiteSpace(t[1]);
    std::size_t i = 0;
    // One or two digits are allowed: "12." passes, while "123." fails because its third character
    // is neither '.' nor ')'.
    if (t[0] >= U'0' && t[0] <= U'9') {
        i = 1;
        if (i < t.size() && t[i] >= U'0' && t[i] <= U'9') ++i;
    } else if (text::isLetter(t[0]) && t[0] < 128) {
        i = 1;
    } else {
        return false;
    }
    if (i >= t.size() || (t[i] != U'.' && t[i] != U')')) return false;
    // "A. Smith" or "e.g." is text, not a list: a list mark is followed by a space.
    return i + 1 < t.size() && text::isJsWhiteSpace(t[i + 1]);
}

// Whitespace is removed before comparing, so "* * *" is read as "***". Runs like "xx" or "ooo" and
// the forms "o0o" and "0o0" always count. Otherwise the line must be short, hold no letter or
// digit, and contain at least one character outside SENTENCE: "***" passes, while "..." or "!?"
// fail as plain punctuation.
bool fakeSceneBreak(std::string_view textIn) {
    std::string trimmed = text::trim(textIn);
    std::u32string t;
    for (char32_t c : u32(trimmed))
        if (!text::isJsWhiteSpace(c)) t.push_back(c);
    if (t.empty()) return false;
    std::string lower = text::toLower(aids::fromU32(t));
    if (lower == "o0o" || lower == "0o0") return true;
    auto allOf = [&](char c, std::size_t least) {
        return lower.size() >= least && std::all_of(lower.begin(), lower.end(), [&](char d) { return d == c; });
    };
    if (allOf('x', 2) || allOf('o', 3)) return true;
    // The length is measured on the trimmed text, inner spaces included. "* * * * * * *" is 13
    // units and fails, though its non-space form is only 7.
    if (text::utf16Length(trimmed) > 12) return false;
    static const std::u32string SENTENCE = U".,;:!?\u2026\"'\u201C\u201D\u2018\u2019\u00AB\u00BB\u201E\u201A\u2039\u203A";
    bool onlySentence = true;
    for (char32_t c : t) {
        if (text::isLetterOrDigit(c)) return false;
        if (SENTENCE.find(c) == std::u32string::npos) onlySentence = false;
    }
    return !onlySentence;
}

// Runs of two or more spaces between non-space characters, in the text of one paragraph.
std::size_t doubleSpaceRuns(std::u32string_view t) {
    // Runs touching either end don't count (i > 0 and j < size are required). "a  b   c" gives 2,
    // while "  a  " gives 0.
    std::size_t runs = 0;
    for (std::size_t i = 0; i < t.size();) {
        if (!isSpaceChar(t[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && isSpaceChar(t[j])) ++j;
        if (j - i >= 2 && i > 0 && j < t.size()) ++runs;
        i = j;
    }
    return runs;
}

// A run of two or more hyphens counts when it sits tight between two non-space characters
// ("word--word") or has whitespace on both sides ("a -- b"). It does not count when spaced on one
// side only or at either end of the text, as in "word-- x" or "--word".
bool hasDoubleHyphen(std::u32string_view t) {
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != U'-' || t[i + 1] != U'-') continue;
        std::size_t end = i + 2;
        while (end < t.size() && t[end] == U'-') ++end;
        const char32_t before = i ? t[i - 1] : 0;
        const char32_t after = end < t.size() ? t[end] : 0;
        const bool spaceBefore = before && text::isJsWhiteSpace(before);
        const bool spaceAfter = after && text::isJsWhiteSpace(after);
        if ((before && after && !spaceBefore && !spaceAfter) || (spaceBefore && spaceAfter)) return true;
        // Setting i to end − 1 lets the loop's ++i resume just after the run, so each hyphen run
        // is judged once.
        i = end - 1;
    }
    return false;
}

// The fixer path is used only when all four marks are single code points. curlParagraph slices the
// fixed line back into nodes by their original lengths, which needs that.
bool singleCharMarks(const aids::QuoteMarks& m) {
    return m.dOpen.size() == 1 && m.dClose.size() == 1 && m.sOpen.size() == 1 && m.sClose.size() == 1;
}

bool wrongQuotes(std::u32string_view t, const aids::QuoteMarks& m) {
    // Any ASCII straight quote flags the paragraph at once. With single-character marks, the
    // paragraph is also flagged when the fixer would change anything, such as wrong-way curly
    // marks. With longer marks, only straight quotes are detected.
    if (t.find(U'"') != std::u32string_view::npos || t.find(U'\'') != std::u32string_view::npos) return true;
    if (!singleCharMarks(m)) return false;
    std::size_t changed = 0;
    // The fixed text is thrown away; only the change count is read.
    aids::fixQuotesText(t, m, &changed);
    return changed > 0;
}

// The paragraph's quotes repaired by the book's quote fixer; true when it changed.
bool curlParagraph(Node& para, const aids::QuoteMarks& m) {
    // Fixing the joined line lets a quote opened in one text node pair with one closed inside
    // later formatting.
    std::vector<Node*> nodes = textNodesOf(para);
    std::vector<std::u32string> parts;
    std::u32string line;
    for (Node* n : nodes) {
        parts.push_back(u32(n->text));
        line += parts.back();
    }
    bool changed = false;
    if (singleCharMarks(m)) {
        std::size_t count = 0;
        const std::u32string fixed = aids::fixQuotesText(line, m, &count);
        if (!count) return false;
        std::size_t at = 0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            // Each node takes back a slice as long as the part it contributed. This assumes the
            // fixed line has the same length as the joined parts.
            nodes[k]->text = aids::fromU32(std::u32string_view(fixed).substr(at, parts[k].size()));
            at += parts[k].size();
        }
        return true;
    }
    // With multi-character marks, each node is smartened on its own, passing the text already
    // produced before it as context.
    std::u32string before;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const std::u32string out = aids::smartenText(parts[k], m, before);
        if (out != parts[k]) {
            nodes[k]->text = aids::fromU32(out);
            changed = true;
        }
        before += out;
    }
    return changed;
}

// Space runs between non-space characters become one space, across the
// paragraph's text nodes.
bool collapseDoubleSpaces(Node& para) {
    // where maps each position of the joined line back to its node and index. A run split across
    // nodes, such as "end. " followed by " Next", keeps its first space in the first node and
    // drops the rest wherever they sit.
    std::vector<Node*> nodes = textNodesOf(para);
    struct At { std::size_t node, index; };
    std::vector<std::u32string> parts;
    std::vector<At> where;
    std::u32string line;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        parts.push_back(u32(nodes[k]->text));
        for (std::size_t i = 0; i < parts.back().size(); ++i) {
            where.push_back({k, i});
            line.push_back(parts.back()[i]);
        }
    }
    // Dropped characters are only flagged during the scan and removed afterwards, so the positions
    // in where stay valid throughout.
    std::vector<std::vector<bool>> drop(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) drop[k].assign(parts[k].size(), false);
    bool changed = false;
    for (std::size_t i = 0; i < line.size();) {
        if (!isSpaceChar(line[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && isSpaceChar(line[j])) ++j;
        if (j - i >= 2 && i > 0 && j < line.size()) {
            // The kept space is written as U' ', so a run starting with a no-break space ends as
            // an ordinary space.
            parts[where[i].node][where[i].index] = U' ';
            for (std::size_t d = i + 1; d < j; ++d) drop[where[d].node][where[d].index] = true;
            changed = true;
        }
        i = j;
    }
    if (!changed) return false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        std::u32string kept;
        for (std::size_t i = 0; i < parts[k].size(); ++i)
            if (!drop[k][i]) kept.push_back(parts[k][i]);
        nodes[k]->text = aids::fromU32(kept);
    }
    return true;
}

// Every double hyphen (with the spaces around it) becomes an em dash.
bool makeEmDashes(Node& para) {
    bool changed = false;
    for (Node* n : textNodesOf(para)) {
        const std::u32string t = u32(n->text);
        std::u32string out;
        for (std::size_t i = 0; i < t.size();) {
            if (i + 1 < t.size() && t[i] == U'-' && t[i + 1] == U'-') {
                while (!out.empty() && isSpaceChar(out.back())) out.pop_back();
                std::size_t j = i;
                while (j < t.size() && t[j] == U'-') ++j;
                while (j < t.size() && isSpaceChar(t[j])) ++j;
                out.push_back(U'\u2014');
                i = j;
                changed = true;
                continue;
            }
            out.push_back(t[i++]);
        }
        // A text node is rewritten only when its text actually differs.
        if (out != t) n->text = aids::fromU32(out);
    }
    return changed;
}

// Both <u> elements and span.underline count as underlines; the fix turns each into <em>.
bool isUnderline(const Node& n) { return n.isElement() && ((n.name == "span" && n.hasClass("underline")) || n.name == "u"); }

std::vector<Node*> underlinesIn(Node& para) {
    std::vector<Node*> out;
    // The callback returns true on every node, so the walk continues and collects each underline
    // element it visits.
    para.forEach([&](Node& n) {
        if (isUnderline(n)) out.push_back(&n);
        return true;
    });
    return out;
}

// The title as the title-page test compares it: lower case, punctuation as spaces.
std::string comparable(std::string_view s) {
    // space starts true so leading punctuation adds no space. "The Lost  Road!" becomes "the lost
    // road", which lets titles match regardless of case and punctuation.
    std::string out;
    bool space = true;
    for (char32_t c : u32(text::toLower(s))) {
        if (text::isLetterOrDigit(c)) {
            text::appendUtf8(out, c);
            space = false;
        } else if (!space) {
            out.push_back(' ');
            space = true;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Words are counted on the element's plain text, so markup and attributes never add words.
std::size_t wordsOf(const Json& el) { return text::countWords(importPlainText(str(el, "html"))); }

// --- the whole scan ----------------------------------------------------------------

struct Scan {
    // Every Hit's node and doc point into these trees. docs is filled before any hit is taken and
    // never grows afterwards. Moving a Scan moves the vector's buffer, not the Docs, so those
    // pointers survive the return.
    std::vector<Doc> docs;
    std::vector<Hit> titlePages, headingLines, typedLists, fakeBreaks, doubleSpaces, quotes, hyphens, underlines,
        pictures, longChapters, shortChapters;
    // The hit lists hold one entry per paragraph, while doubleSpaceCount and underlineCount count
    // individual runs and underline elements.
    std::size_t doubleSpaceCount = 0, underlineCount = 0;
    std::size_t chapters = 0, parts = 0, words = 0, notes = 0, pictureCount = 0;
    std::size_t breaks = 0, chapterParas = 0;
    bool oneChapterTooLong = false, scrivener = false;
};

Scan scanBook(const Json& book) {
    Scan s;
    s.docs = parseDocs(book);
    const Json empty = Json::array();
    // When elements is missing, els falls back to an empty array, so every loop over it runs zero
    // times.
    const Json& els = book.contains("elements") && book["elements"].is_array() ? book["elements"] : empty;
    const aids::QuoteMarks marks = aids::bookQuoteMarks(book);
    s.scrivener = book.contains("importSource") && str(book["importSource"], "ext") == "scriv";
    // Notes are counted as the members of the book's notes object.
    if (book.contains("notes") && book["notes"].is_object()) s.notes = book["notes"].size();

    std::vector<std::pair<int, std::size_t>> chapterWords;
    for (std::size_t i = 0; i < els.size(); ++i) {
        const std::string type = str(els[i], "type");
        if (type == "part") ++s.parts;
        if (type == "chapter") {
            ++s.chapters;
            chapterWords.push_back({static_cast<int>(i), wordsOf(els[i])});
        }
    }
    // Total words include only checked elements (text kinds, not reused or linked) of any type.
    // chapterWords covers chapter elements alone.
    for (const Doc& doc : s.docs) s.words += text::countWords(importPlainText(str(els[doc.el], "html")));

    // Chapter lengths.
    if (s.chapters <= 1 && s.words > 8000) s.oneChapterTooLong = true;
    else if (!chapterWords.empty()) {
        std::vector<std::size_t> sizes;
        for (auto& [i, w] : chapterWords) sizes.push_back(w);
        std::sort(sizes.begin(), sizes.end());
        // With sizes {3000, 3200, 12000}, the median is 3200. 12000 is over 9000 and over 3 × 3200
        // = 9600, so that chapter is long. With an even count, the two middle sizes are averaged.
        const double median = sizes.size() % 2 ? static_cast<double>(sizes[sizes.size() / 2])
                                                : (sizes[sizes.size() / 2 - 1] + sizes[sizes.size() / 2]) / 2.0;
        for (auto& [i, w] : chapterWords)
            if (w > 9000 && w > 3 * median) s.longChapters.push_back({i, -1});
        std::vector<Hit> shortOnes;
        for (auto& [i, w] : chapterWords)
            if (w >= 1 && w <= 39) shortOnes.push_back({i, -1});
        // Chapters of 1 to 39 words count as short; empty ones don't. They are reported only in
        // books with more than two chapters and more than 3000 words, and only when at least one
        // chapter is not short.
        if (s.chapters > 2 && s.words > 3000 && shortOnes.size() < chapterWords.size()) s.shortChapters = shortOnes;
    }

    // A second title page: short elements ahead of the first real chapter
    // (one with a title, or any chapter that is not short) that repeat the
    // book's title.
    const std::string title = comparable(str(book, "title"));
    // A title that compares as "untitled" is ignored, so placeholder titles never flag pages.
    if (!title.empty() && title != "untitled") {
        for (std::size_t i = 0; i < els.size(); ++i) {
            const std::string type = str(els[i], "type");
            // A chapter with a title of its own is the story starting, never a title page.
            const bool titled = type == "chapter" && !text::trim(str(els[i], "title")).empty();
            if (titled) break;
            const bool candidate = type == "uncategorized" || type == "chapter" || type == "halftitle";
            if (!candidate) continue;
            const std::size_t w = wordsOf(els[i]);
            const std::string textOf = comparable(importPlainText(str(els[i], "html")));
            // Padding both sides with spaces makes the title match whole words only: "sea" does
            // not match "season". Only elements under 60 words can qualify.
            const bool repeats = w < 60 && (" " + textOf + " ").find(" " + title + " ") != std::string::npos;
            // A chapter that doesn't repeat the title ends the search. Uncategorized and
            // half-title elements that don't repeat it are passed over.
            if (repeats) s.titlePages.push_back({static_cast<int>(i), -1});
            else if (type == "chapter") break;
        }
    }

    for (Doc& doc : s.docs) {
        const std::string type = str(els[doc.el], "type");
        const bool inChapter = type == "chapter";
        if (inChapter)
            for (Node* top : doc.tops) {
                // Only chapters feed these counts. Page-break rules are excluded, and top-level
                // paragraphs are counted for the breaks-per-paragraph ratio used later.
                if (top->name == "hr" && !top->hasClass("page-break")) ++s.breaks;
                if (top->name == "p") ++s.chapterParas;
            }
        for (Node* img : doc.root->querySelectorAll("img")) {
            // Emoji images are neither counted as pictures nor flagged for a missing description.
            if (img->hasClass("emoji") || img->hasAttr("data-emoji")) continue;
            ++s.pictureCount;
            if (text::trim(img->attrOr("alt")).empty()) {
                int pos = -1;
                Node* top = img;
                while (top->parent && top->parent != doc.root.get()) top = top->parent;
                for (std::size_t k = 0; k < doc.tops.size(); ++k)
                    if (doc.tops[k] == top) pos = static_cast<int>(k);
                s.pictures.push_back({doc.el, pos, img, &doc});
            }
        }
        // Consecutive plain paragraphs that look like typed list lines are gathered here. A run is
        // reported only with two or more, so a lone "1. " line is not flagged. A non-list or
        // non-plain paragraph ends the run.
        std::vector<Hit> listRun;
        auto endListRun = [&] {
            if (listRun.size() >= 2) s.typedLists.insert(s.typedLists.end(), listRun.begin(), listRun.end());
            listRun.clear();
        };
        for (Para& p : doc.paras) {
            const std::string t = paraText(*p.node);
            const std::u32string t32 = u32(t);
            Hit hit{doc.el, p.pos, p.node, &doc};
            if (p.plain) {
                if (headingLine(text::trim(t))) s.headingLines.push_back(hit);
                if (typedListStart(t)) listRun.push_back(hit);
                else endListRun();
                if (fakeSceneBreak(t)) s.fakeBreaks.push_back(hit);
            } else {
                endListRun();
            }
            if (std::size_t runs = doubleSpaceRuns(t32)) {
                s.doubleSpaces.push_back(hit);
                s.doubleSpaceCount += runs;
            }
            if (wrongQuotes(t32, marks)) s.quotes.push_back(hit);
            if (hasDoubleHyphen(t32)) s.hyphens.push_back(hit);
            if (std::size_t n = underlinesIn(*p.node).size()) {
                s.underlines.push_back(hit);
                s.underlineCount += n;
            }
        }
        // The run is flushed at the end of each element, so a run never spans two elements.
        endListRun();
    }
    return s;
}

// Every finding has the same fields. Callers then add "fix", "fixes" or "act" to name the action
// that repairs it.
Json finding(const char* icon, std::string key, std::string text, std::string more, const std::vector<Hit>& hits) {
    return Json{{"key", std::move(key)}, {"icon", icon}, {"text", std::move(text)}, {"more", std::move(more)},
                {"hits", hitsJson(hits)}};
}

Json fixOf(std::string label, std::string action) { return Json{{"label", std::move(label)}, {"action", std::move(action)}}; }

// The four marks are shown in order, separated by spaces: double open, double close, single open,
// single close.
std::string quoteMarksText(const aids::QuoteMarks& m) {
    return aids::fromU32(m.dOpen) + " " + aids::fromU32(m.dClose) + " " + aids::fromU32(m.sOpen) + " " +
           aids::fromU32(m.sClose);
}

// The heading level chapters were taken from, and the others that could
// divide the book, each a fix of its own.
std::optional<Json> chapterLevelFinding(const Json& book) {
    const Json* record = book.contains("chapterLevel") ? &book["chapterLevel"] : nullptr;
    // The finding needs a chapterLevel object with an integer level. Without one, no chapter-level
    // finding is made.
    if (!record || !record->is_object() || !(*record)["level"].is_number_integer()) return std::nullopt;
    const int level = (*record)["level"].get<int>();
    const std::string name = "Heading " + std::to_string(level);
    Json f = finding(IDEA, "chapter-level", "Chapters were taken from " + name + ".",
                     "Each " + name + " in your manuscript started a chapter; headings above it became parts and "
                     "headings below it stay inside the chapters. If your chapters use another level, choose it.",
                     {});
    Json fixes = Json::array();
    // Each other integer in "levels" becomes the action "chapter-level-N". The first is also
    // stored as the single "fix".
    if ((*record)["levels"].is_array())
        for (const Json& other : (*record)["levels"])
            if (other.is_number_integer() && other.get<int>() != level)
                fixes.push_back(fixOf("Use Heading " + std::to_string(other.get<int>()),
                                      "chapter-level-" + std::to_string(other.get<int>())));
    if (!fixes.empty()) {
        f["fix"] = fixes[0];
        f["fixes"] = std::move(fixes);
    }
    return f;
}

}  // namespace

// Findings are ordered: chapter level, import notes, chapter lengths, title pages, heading lines,
// typed lists, fake breaks, many breaks, double spaces, quotes, double hyphens, underlines,
// pictures, then conversations. Each appears only when it found something.
Json importFindings(const Json& book, const CheckOptions& options) {
    Scan s = scanBook(book);
    Json out = Json::array();
    if (auto levelFinding = chapterLevelFinding(book)) out.push_back(std::move(*levelFinding));
    if (auto notes = book.find("importNotes"); notes != book.end() && notes->is_array())
        for (const Json& note : *notes)
            if (note.is_string() && !note.get<std::string>().empty())
                out.push_back(finding(WARN, "import-note", note.get<std::string>(),
                                      "Orvelle couldn\u2019t bring this over exactly as your manuscript had it; "
                                      "everything else came over.",
                                      {}));
    if (s.oneChapterTooLong) {
        out.push_back(finding(WARN, "no-chapters", "No chapter breaks were found.",
                              "The whole manuscript is in one chapter. Give chapter titles the Heading 1 style, or start "
                              "each with a line like \u201CChapter 3\u201D, and reimport. You can also split it here: "
                              "click where a chapter starts and choose Chapter \u25B8 Split Chapter at Cursor.",
                              s.longChapters.empty() && s.chapters == 1 ? std::vector<Hit>{} : s.longChapters));
    } else if (!s.longChapters.empty()) {
        out.push_back(finding(WARN, "long-chapters",
                              std::to_string(s.longChapters.size()) + " much longer than the rest.",
                              s.scrivener ? "A Scrivener folder may hold two chapters. Split it where the next one starts "
                                            "with Chapter \u25B8 Split Chapter at Cursor."
                                          : "A chapter title may be missing its Heading 1 style, so two chapters ran "
                                            "together.",
                              s.longChapters));
    }
    if (!s.shortChapters.empty()) {
        const std::size_t n = s.shortChapters.size();
        out.push_back(finding(WARN, "short-chapters", plural(n, "very short chapter", "very short chapters") + ".",
                              s.scrivener ? "Each folder in Scrivener\u2019s Draft became a chapter. If a short one "
                                            "belongs with the chapter after it, open it and choose Chapter \u25B8 "
                                            "Merge with Next Chapter."
                                          : "A heading inside a chapter may have used Heading 1 by mistake. If so, open "
                                            "the chapter before it and choose Chapter \u25B8 Merge with Next Chapter.",
                              s.shortChapters));
    }
    if (!s.titlePages.empty()) {
        const std::size_t n = s.titlePages.size();
        Json f = finding(WARN, "title-pages", n == 1 ? "A second title page." : std::to_string(n) + " extra title pages.",
                         "Your manuscript had its own title page. Orvelle already makes the Title Page from Title Info, "
                         "so the title appears twice.",
                         s.titlePages);
        f["fix"] = fixOf("Remove", "remove-title-pages");
        out.push_back(std::move(f));
    }
    if (!s.headingLines.empty()) {
        const std::size_t n = s.headingLines.size();
        Json f = finding(WARN, "heading-lines",
                         plural(n, "line", "lines") + " that " +
                             (n == 1 ? "looks like a chapter title" : "look like chapter titles") + " inside the text.",
                         "These didn\u2019t start new chapters. Orvelle can start a chapter at each one (the line "
                         "becomes its title).",
                         s.headingLines);
        f["fix"] = fixOf("Start Chapters There", "split-at-lines");
        out.push_back(std::move(f));
    }
    if (!s.typedLists.empty())
        out.push_back(finding(IDEA, "typed-lists",
                              plural(s.typedLists.size(), "paragraph", "paragraphs") + " with typed list numbers or bullets.",
                              "Select them and use Text \u25B8 List so the numbers line up and stay right in every format.",
                              s.typedLists));
    if (!s.fakeBreaks.empty()) {
        Json f = finding(WARN, "fake-breaks",
                         plural(s.fakeBreaks.size(), "line", "lines") + " of symbols that may be meant as scene breaks.",
                         "Orvelle didn\u2019t recognise them. Replace each with Text \u25B8 Ornamental Break to get the "
                         "style\u2019s ornament.",
                         s.fakeBreaks);
        f["fix"] = fixOf("Make Scene Breaks", "scene-breaks");
        out.push_back(std::move(f));
    }
    // The breaks must number more than 20 and more than a quarter of chapter paragraphs. 30 breaks
    // against 100 paragraphs flags (120 > 100); against 200 paragraphs it does not.
    if (s.breaks > 20 && s.breaks * 4 > s.chapterParas)
        out.push_back(finding(WARN, "many-breaks", plural(s.breaks, "scene break", "scene breaks") + ": far more than usual.",
                              "Your manuscript probably has an empty line between paragraphs, and Orvelle reads empty "
                              "lines as scene breaks. Remove the empty lines in Word (Find and Replace ^p^p with ^p) and "
                              "reimport.",
                              {}));
    if (!s.doubleSpaces.empty()) {
        Json f = finding(IDEA, "double-spaces", plural(s.doubleSpaceCount, "double space", "double spaces") +
                                                    " between words or sentences.",
                         "Books use one space after a full stop.", s.doubleSpaces);
        f["fix"] = fixOf("Fix All", "double-spaces");
        out.push_back(std::move(f));
    }
    if (!s.quotes.empty()) {
        Json f = finding(IDEA, "quotes",
                         "Straight or wrong-way quotes in " + plural(s.quotes.size(), "paragraph", "paragraphs") + ".",
                         "Books use curly quotes: " + quoteMarksText(aids::bookQuoteMarks(book)) +
                             " in this book\u2019s language.",
                         s.quotes);
        f["fix"] = fixOf("Make Curly", "curly-quotes");
        out.push_back(std::move(f));
    }
    if (!s.hyphens.empty()) {
        Json f = finding(IDEA, "double-hyphens",
                         "Double hyphens (--) in " + plural(s.hyphens.size(), "paragraph", "paragraphs") + ".",
                         "These are usually meant as dashes.", s.hyphens);
        f["fix"] = fixOf("Make Em Dashes", "em-dashes");
        out.push_back(std::move(f));
    }
    if (!s.underlines.empty()) {
        Json f = finding(IDEA, "underline", "Underlined text in " + plural(s.underlineCount, "place", "places") + ".",
                         "In ebooks underlined words look like links. Italic is the usual way to emphasise.",
                         s.underlines);
        f["fix"] = fixOf("Make Italic", "underline-italic");
        out.push_back(std::move(f));
    }
    if (!s.pictures.empty())
        out.push_back(finding(IDEA, "pictures", plural(s.pictures.size(), "picture", "pictures") + " without a description.",
                              "Screen readers read the description aloud, and some stores ask for one. Click a picture "
                              "and choose Description.",
                              s.pictures));
    // Conversation detection runs only when options.chatTool is set. detectChats parses the
    // elements again itself.
    if (options.chatTool) {
        const std::vector<ChatRun> runs = detectChats(book);
        if (!runs.empty()) {
            std::vector<Hit> hits;
            // Each conversation's hit uses its first top-level position as "para".
            for (const ChatRun& r : runs) hits.push_back({r.el, r.first});
            Json f = finding(CHAT, "chats", plural(runs.size(), "text conversation", "text conversations") + " found.",
                             "Lines like \u201CSteph: r u serious\u201D can become chat bubbles.", hits);
            f["act"] = Json{{"label", "Make Chat Bubbles\u2026"}, {"action", "find-chats"}};
            out.push_back(std::move(f));
        }
    }

    // Chapters and words always appear; parts, notes and pictures only when non-zero. For example:
    // "12 chapters · 2 parts · 84,210 words".
    std::vector<std::string> head{plural(s.chapters, "chapter", "chapters")};
    if (s.parts) head.push_back(plural(s.parts, "part", "parts"));
    head.push_back(grouped(s.words) + (s.words == 1 ? " word" : " words"));
    if (s.notes) head.push_back(plural(s.notes, "note", "notes"));
    if (s.pictureCount) head.push_back(plural(s.pictureCount, "picture", "pictures"));
    std::string line;
    for (const std::string& part : head) line += (line.empty() ? "" : " \u00B7 ") + part;
    return Json{{"head", line}, {"findings", std::move(out)}};
}

// marks maps an element index to top-level positions to cut at. Elements are handled from the
// highest index down, so pieces inserted after one element never shift the indices still to be
// handled.
int splitAtLines(Json& book, const std::map<int, std::vector<int>>& marks) {
    int made = 0;
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        const int index = it->first;
        if (index < 0 || index >= static_cast<int>(book["elements"].size())) continue;
        Json& el = book["elements"][index];
        Doc doc = parseDoc(el, index);
        std::vector<Node*> cuts;
        for (int pos : it->second)
            if (pos >= 0 && pos < static_cast<int>(doc.tops.size()) && doc.tops[pos]->is("p")) cuts.push_back(doc.tops[pos]);
        if (cuts.empty()) continue;
        const std::string elType = str(el, "type");
        // Pieces from the last cut to the first, each becoming the element after this one.
        std::vector<Json> pieces;
        // Cutting from the last line backwards means each cut takes everything after it, up to
        // where a later cut already ended the element.
        for (auto c = cuts.rbegin(); c != cuts.rend(); ++c) {
            Node* cut = *c;
            const std::string line = text::trim(paraText(*cut));
            HeadingLine hl;
            headingLine(line, &hl);
            // A cut inside a chapter starts a chapter, and anywhere else an uncategorized element.
            // A part heading makes a part, and a lone recognised heading of text kind takes its
            // own type.
            std::string type = elType == "chapter" ? "chapter" : "uncategorized";
            if (hl.kind == "part") type = "part";
            else if (hl.kind == "alone") {
                const std::string known = knownHeading(hl.word.empty() ? line : hl.word);
                if (!known.empty() && model::kindOf(known) == "text") type = known;
            }
            Json piece = model::newElement(type);
            // A numbered heading line keeps only its parsed title; any other line becomes the
            // whole title.
            piece["title"] = hl.numbered ? hl.title : line;
            std::string body;
            const std::size_t at = cut->indexInParent();
            // Every top-level node after the cut moves into the new piece. The cut line itself is
            // then removed, since it lives on as the title.
            while (doc.root->children.size() > at + 1) {
                std::unique_ptr<Node> next = doc.root->children[at + 1]->detach();
                body += html::outerHTML(*next);
            }
            cut->detach();
            // Only text-kind pieces get html, and an empty body becomes an empty paragraph.
            if (model::kindOf(type) == "text") piece["html"] = body.empty() ? "<p><br></p>" : body;
            pieces.push_back(std::move(piece));
            ++made;
        }
        std::string rest = html::innerHTML(*doc.root);
        // What remains before the first cut stays in the original element, as an empty paragraph
        // if nothing is left.
        el["html"] = rest.empty() ? "<p><br></p>" : rest;
        Json& els = book["elements"];
        // pieces are last-first; inserting each right after the element keeps document order.
        for (Json& piece : pieces) els.insert(els.begin() + index + 1, std::move(piece));
    }
    return made;
}

Result<std::string> applyImportFix(Json& book, std::string_view action) {
    if (!book.contains("elements") || !book["elements"].is_array()) return fail("That book couldn\u2019t be read.");
    // The book is rescanned here, so the fix acts on the places the check finds now, not on hits
    // the caller kept.
    Scan s = scanBook(book);
    if (action == "remove-title-pages") {
        std::vector<int> indices;
        for (const Hit& h : s.titlePages) indices.push_back(h.el);
        if (indices.empty()) return std::string("Nothing left to fix.");
        const std::size_t n = indices.size();
        // Erasing from the highest index down keeps the lower indices still valid.
        std::sort(indices.rbegin(), indices.rend());
        for (int i : indices) book["elements"].erase(book["elements"].begin() + i);
        return std::string(n == 1 ? "Removed the second title page." : "Removed the extra title pages.");
    }
    if (action.starts_with("chapter-level-")) {
        const std::string_view digits = action.substr(std::string_view("chapter-level-").size());
        // Only a single digit from 1 to 6 is accepted. "chapter-level-7" or "chapter-level-12"
        // gives level 0 and fails without calling relevelBook.
        const int level = digits.size() == 1 && digits[0] >= '1' && digits[0] <= '6' ? digits[0] - '0' : 0;
        const int chapters = level ? relevelBook(book, level) : -1;
        if (chapters < 0) return fail("This book has no chapters at that heading level.");
        return "Took chapters from Heading " + std::to_string(level) + ": " +
               plural(static_cast<std::size_t>(chapters), "chapter", "chapters") + ".";
    }
    if (action == "split-at-lines") {
        std::map<int, std::vector<int>> marks;
        // Heading-line hits are grouped by element in document order, which is the order
        // splitAtLines expects for each element.
        for (const Hit& h : s.headingLines) marks[h.el].push_back(h.pos);
        const int made = splitAtLines(book, marks);
        return "Started " + plural(made, "chapter", "chapters");
    }
    // fn edits a hit's node in place and reports whether it changed it. Hits in one element share
    // a Doc, so their edits collect in one tree. writeBack then serialises each changed element
    // once, after all hits have run. The count returned is the number of changed paragraphs.
    auto eachHit = [&](std::vector<Hit>& hits, auto&& fn) {
        std::size_t n = 0;
        for (Hit& h : hits)
            if (fn(*h.node)) {
                h.doc->changed = true;
                ++n;
            }
        writeBack(book, s.docs);
        return n;
    };
    if (action == "scene-breaks") {
        std::size_t n = eachHit(s.fakeBreaks, [](Node& p) {
            // Each suspected break paragraph is replaced by an hr and always counts as changed.
            p.replaceWith(Node::element("hr"));
            return true;
        });
        return "Made " + plural(n, "scene break", "scene breaks");
    }
    if (action == "double-spaces") {
        eachHit(s.doubleSpaces, [](Node& p) { return collapseDoubleSpaces(p); });
        return std::string("Removed the double spaces");
    }
    if (action == "curly-quotes") {
        const aids::QuoteMarks m = aids::bookQuoteMarks(book);
        eachHit(s.quotes, [&](Node& p) { return curlParagraph(p, m); });
        return std::string("Changed straight quotes to curly ones");
    }
    if (action == "em-dashes") {
        eachHit(s.hyphens, [](Node& p) { return makeEmDashes(p); });
        return std::string("Changed -- to em dashes");
    }
    if (action == "underline-italic") {
        // All underlines inside the hit paragraph are converted. Their children move into a new
        // <em>, which takes the underline's place, so inner formatting is kept.
        eachHit(s.underlines, [](Node& p) {
            bool any = false;
            for (Node* u : underlinesIn(p)) {
                auto em = Node::element("em");
                while (!u->children.empty()) em->appendChild(u->children.front()->detach());
                u->replaceWith(std::move(em));
                any = true;
            }
            return any;
        });
        return std::string("Changed underlining to italics");
    }
    return fail("Orvelle doesn\u2019t know that fix.");
}

// --- text conversations ---------------------------------------------------------------

std::optional<std::string> senderOf(std::string_view lineIn) {
    // "Steph: r u serious" gives "Steph". The name before the first colon must be 1 to 25
    // characters, start with a letter, use only letters, digits, spaces, apostrophes, dots and
    // hyphens, and hold one to three words.
    const std::u32string line = u32(text::trim(lineIn));
    const std::size_t colon = line.find(U':');
    if (colon == std::u32string::npos || colon == 0) return std::nullopt;
    std::u32string name = line.substr(0, colon);
    while (!name.empty() && name.back() == U' ') name.pop_back();
    if (name.empty() || name.size() > 25 || !text::isLetter(name[0])) return std::nullopt;
    for (char32_t c : name)
        if (!text::isLetterOrDigit(c) && c != U' ' && c != U'\'' && c != U'\u2019' && c != U'.' && c != U'-')
            return std::nullopt;
    // A name ends in a letter or dot, not in one or two digits ("Step 2:").
    if (text::isDigit(name.back())) return std::nullopt;
    static const std::set<std::u32string> PARTICLES = {U"de", U"van", U"von", U"da", U"le", U"la"};
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : name) {
        if (c == U' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    if (words.empty() || words.size() > 3) return std::nullopt;
    for (const std::u32string& w : words) {
        if (PARTICLES.count(w)) continue;
        const std::string first = aids::fromU32(w.substr(0, 1));
        // Each word other than a particle must begin with a letter that is upper case and has a
        // lower-case form: "Steph" passes, while "steph" fails. "Mary de Santos" passes because
        // "de" is a particle.
        if (text::toUpper(first) != first || text::toLower(first) == first) return std::nullopt;
    }
    std::string lower = text::toLower(aids::fromU32(name));
    // A trailing dot is removed before the stop-list check, so "P.S." becomes "p.s" and is
    // rejected.
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    static const std::set<std::string> NOT_NAMES = {
        "note", "notes", "ps", "p.s", "pps", "nb", "chapter", "part", "book", "warning", "update", "subject", "from",
        "to", "date", "re", "cc", "bcc", "time", "location", "day", "week", "step", "tip", "question", "answer", "q",
        "a", "summary", "ingredients", "method", "address", "tel", "phone", "email", "rule", "rules", "act", "scene",
        "prologue", "epilogue"};
    if (NOT_NAMES.count(lower)) return std::nullopt;
    // The name is returned without the colon and any spaces before it.
    return aids::fromU32(name);
}

namespace {

// The paragraph's inline HTML without everything up to its first colon.
std::string messageAfterColon(const Node& p) {
    // The work is done on a clone, so the paragraph itself stays untouched. Text nodes before the
    // colon are emptied, the one holding it keeps the trimmed text after it, and later nodes are
    // left alone. With no colon anywhere, every text node is emptied.
    std::unique_ptr<Node> copy = p.clone();
    bool found = false;
    std::vector<Node*> emptied;
    for (Node* n : textNodesOf(*copy)) {
        if (found) break;
        const std::size_t colon = n->text.find(':');
        if (colon == std::string::npos) {
            n->text.clear();
            emptied.push_back(n);
            continue;
        }
        n->text = text::trim(n->text.substr(colon + 1));
        if (n->text.empty()) emptied.push_back(n);
        found = true;
    }
    // Formatting that held only the name ("<strong>Steph:</strong>") goes with it.
    for (Node* n : emptied) {
        Node* at = n;
        while (at->parent && at->parent != copy.get() && at->parent->textContent().empty()) at = at->parent;
        at->detach();
    }
    std::string out = html::innerHTML(*copy);
    return text::trim(out);
}

bool allCapitals(std::string_view name) {
    bool letter = false;
    for (char32_t c : u32(name))
        if (text::isLetter(c)) letter = true;
    // There must be at least one letter, upper-casing must change nothing, and lower-casing must
    // change something: "MOM" passes, while "Mom" and "42" fail.
    return letter && text::toUpper(name) == name && text::toLower(name) != name;
}

}  // namespace

Json ChatRun::toJson() const {
    Json msgs = Json::array();
    for (const ChatMessage& m : messages) msgs.push_back(Json{{"sender", m.sender}, {"html", m.html}});
    return Json{{"el", el}, {"first", first}, {"last", last}, {"messages", msgs}, {"capitals", capitals}};
}

// Each checked element's top-level blocks are scanned in order. A block that isn't a <p>, or a
// paragraph without a sender, ends the current run. A run is kept when it has two or more
// messages, or a single message whose sender is all capitals.
std::vector<ChatRun> detectChats(const Json& book) {
    std::vector<ChatRun> runs;
    for (Doc& doc : parseDocs(book)) {
        ChatRun run;
        auto end = [&] {
            if (!run.messages.empty() && (run.messages.size() >= 2 || run.capitals)) runs.push_back(run);
            run = ChatRun{};
        };
        for (std::size_t i = 0; i < doc.tops.size(); ++i) {
            Node* top = doc.tops[i];
            if (!top->is("p")) {
                end();
                continue;
            }
            const std::string t = text::trim(top->textContent());
            // Paragraphs of 400 or more UTF-16 units are never read as chat lines.
            std::optional<std::string> sender = text::utf16Length(t) < 400 ? senderOf(t) : std::nullopt;
            if (!sender) {
                end();
                continue;
            }
            std::string message = messageAfterColon(*top);
            std::size_t last = i;
            // A line holding only a name, such as "Steph:", takes the next paragraph as its
            // message. That paragraph must be a non-empty <p> of at most 300 units that is not
            // itself a sender line; otherwise the run ends. Setting i to last then skips the
            // paragraph used.
            if (importPlainText(message).empty()) {
                Node* next = i + 1 < doc.tops.size() ? doc.tops[i + 1] : nullptr;
                const std::string nt = next ? text::trim(next->textContent()) : "";
                if (!next || !next->is("p") || nt.empty() || text::utf16Length(nt) > 300 || senderOf(nt)) {
                    end();
                    continue;
                }
                message = text::trim(html::innerHTML(*next));
                last = i + 1;
            }
            // The first message of a run records its element and starting position.
            if (run.messages.empty()) {
                run.el = doc.el;
                run.first = static_cast<int>(i);
            }
            run.last = static_cast<int>(last);
            if (allCapitals(*sender)) run.capitals = true;
            run.messages.push_back({*sender, message});
            i = last;
        }
        end();
    }
    return runs;
}

namespace {
std::string senderKey(std::string_view name) {
    // Names compare without case, surrounding spaces or trailing colons and dots: "Steph:" and "
    // steph." both give "steph".
    std::string k = text::toLower(text::trim(name));
    while (!k.empty() && (k.back() == ':' || k.back() == '.')) k.pop_back();
    return k;
}
}  // namespace

Json chatSenders(const std::vector<ChatRun>& runs) {
    // Messages are counted per sender across all runs, merged by senderKey, keeping the spelling
    // seen first. The stable sort puts the busiest senders first, and ties keep first-seen order.
    std::vector<std::pair<std::string, int>> counts;
    for (const ChatRun& r : runs)
        for (const ChatMessage& m : r.messages) {
            std::string name = m.sender;
            while (!name.empty() && name.back() == ':') name.pop_back();
            auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return senderKey(c.first) == senderKey(name); });
            if (it == counts.end()) counts.push_back({name, 1});
            else ++it->second;
        }
    std::stable_sort(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second > b.second; });
    Json out = Json::array();
    for (auto& [name, n] : counts) out.push_back(Json{{"name", name}, {"count", n}});
    return out;
}

int applyChats(Json& book, const std::vector<int>& chosen, std::string_view me) {
    // chosen holds indices into the runs detectChats finds now. They must come from a detection of
    // the same book content, and out-of-range indices are ignored.
    const std::vector<ChatRun> runs = detectChats(book);
    std::map<int, std::vector<const ChatRun*>> byElement;
    for (int i : chosen)
        if (i >= 0 && i < static_cast<int>(runs.size())) byElement[runs[i].el].push_back(&runs[i]);
    const std::string meKey = senderKey(me);
    int made = 0;
    for (auto& [index, list] : byElement) {
        Json& el = book["elements"][index];
        Doc doc = parseDoc(el, index);
        // Runs in one element are taken from the last position back. Sorting puts duplicate
        // choices next to each other, so unique drops them and each run is applied once.
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->first > b->first; });
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (const ChatRun* run : list) {
            std::string inner;
            std::string previous;
            bool firstMessage = true;
            for (const ChatMessage& m : run->messages) {
                const std::string key = senderKey(m.sender);
                // A contact line is written at the first message and whenever the sender key
                // changes, so "Steph" followed by "steph:" shares one contact line.
                if (firstMessage || key != previous) {
                    std::string shown = m.sender;
                    while (!shown.empty() && shown.back() == ':') shown.pop_back();
                    inner += "<p class=\"contact\">" + html::escapeText(shown) + "</p>";
                }
                firstMessage = false;
                previous = key;
                // A message whose key equals the chosen "me" key gets the class "me", and every
                // other message gets "them". An empty message becomes a line break so the bubble
                // still shows.
                inner += std::string("<p class=\"") + (key == meKey ? "me" : "them") + "\">" +
                         (m.html.empty() ? "<br>" : m.html) + "</p>";
            }
            auto block = html::parseFragment("<div class=\"texts\">" + inner + "</div>");
            Node* at = doc.tops[run->first];
            // The run's other paragraphs are detached from the last down. The first is then
            // replaced by the conversation block.
            for (int k = run->last; k > run->first; --k) doc.tops[k]->detach();
            at->replaceWith(std::move(block));
            ++made;
        }
        el["html"] = html::innerHTML(*doc.root);
    }
    // The chosen sender is stored on the book only when at least one conversation was made.
    if (made) book["chatMe"] = std::string(me);
    return made;
}

std::string chatsMessage(int count) {
    return "Formatted " + plural(count, "conversation", "conversations") + " as chat bubbles";
}

// --- comments ------------------------------------------------------------------------

int linkImportedComments(Json& book, const std::map<std::string, Json>& comments) {
    // Comment ids already in the book's comments map are left as they are, and the count returned
    // covers only new ids.
    if (comments.empty() || !book.contains("elements")) return 0;
    Json map = book.contains("comments") && book["comments"].is_object() ? book["comments"] : Json::object();
    std::map<std::string, std::pair<std::string, std::string>> found;  // id → element id, words
    for (const Json& el : book["elements"]) {
        const std::string h = str(el, "html");
        // A substring test avoids parsing elements that hold no comment marks.
        if (h.find("data-cmt") == std::string::npos) continue;
        auto root = html::parseFragment(h);
        for (Node* mark : root->querySelectorAll("span.cmt[data-cmt]")) {
            const std::string id = mark->attrOr("data-cmt");
            auto& slot = found[id];
            // The first element holding an id becomes its element. The text of every mark with
            // that id, in any element, is joined with spaces.
            if (slot.first.empty()) slot.first = str(el, "id");
            for (Node* n : textNodesOf(*mark)) slot.second += n->text;
            slot.second += " ";
        }
    }
    int added = 0;
    for (const auto& [id, record] : comments) {
        if (map.contains(id)) continue;
        // A record that is not an object is replaced by an empty object, so el and quote can still
        // be set.
        Json c = record.is_object() ? record : Json::object();
        auto it = found.find(id);
        if (it != found.end()) {
            c["el"] = it->second.first;
            std::string words = collapseSpace(it->second.second);
            // The quote is the marked text with its spacing collapsed, cut to the first 240 UTF-16
            // units.
            c["quote"] = text::utf16Slice(words, 0, 240);
        }
        map[id] = std::move(c);
        ++added;
    }
    book["comments"] = std::move(map);
    return added;
}

}  // namespace orvelle::import
