// Markdown manuscripts. Authors' Markdown is mostly paragraphs, headings,
// emphasis, quotes and notes, so this reads its own small subset line by line
// rather than CommonMark: front matter, footnotes, fenced code, tables,
// headings, scene breaks, quotes and call-outs, one-line list items, and the
// inline forms below. The title block (a "#" title over "##" chapters, or a
// title with a by-line) becomes the book's title and author.
//
// Inline scanning searches for closing marks; once a mark has no closer
// after some position it has none after any later one, which keeps a line of
// thousands of unmatched marks linear instead of quadratic.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/render/blocks.h"
#include "core/render/sanitize.h"

namespace orvelle::import {

namespace {

using Lines = std::vector<std::string>;

// Compares the prefix through substr, so a string shorter than p just fails the test.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Bytes of 0x80 and above count as word characters, so an underscore next to any non-ASCII letter
// is inside a word.
bool isAsciiWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Trims, then removes one pair of matching quotes. Example: ' "Emma" ' gives Emma, while "Emma' is
// kept as written.
std::string unquote(std::string v) {
    v = text::trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

// senderOf of text conversations: a short capitalised name, a colon, a message.
bool isChatLine(std::string_view line) {
    // A colon at position 0 leaves no name, so the line is not a chat line.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string name = text::trim(line.substr(0, colon));
    if (name.empty() || text::utf16Length(name) > 25) return false;
    std::size_t pos = 0;
    if (!text::isLetter(text::nextCodePoint(name, pos))) return false;
    for (std::size_t p = 0; p < name.size();) {
        char32_t c = text::nextCodePoint(name, p);
        if (!(text::isLetterOrDigit(c) || c == U' ' || c == U'\'' || c == U'.' || c == U'-' || c == U'\u2019')) return false;
    }
    // A name ending in a digit ("Step 2") is refused.
    if (name.back() >= '0' && name.back() <= '9') return false;
    std::string lower = text::toLower(name);
    // One trailing dot is dropped before the lookup, so "P.S.:" matches "p.s".
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    static const std::set<std::string> refused = {
        "note", "notes", "ps", "p.s", "pps", "nb", "chapter", "part", "book", "warning", "update", "subject",
        "from", "to", "date", "re", "cc", "bcc", "time", "location", "day", "week", "step", "tip", "question",
        "answer", "q", "a", "summary", "ingredients", "method", "address", "tel", "phone", "email", "rule",
        "rules", "act", "scene", "prologue", "epilogue"};
    if (refused.count(lower)) return false;
    // The name may have at most three words, and each must begin with a capital unless it is a
    // listed particle. Example: "Anna de Witt: hi" passes, but "the boss: hi" does not.
    int words = 0;
    for (std::size_t start = 0; start < name.size();) {
        std::size_t end = name.find(' ', start);
        if (end == std::string::npos) end = name.size();
        std::string word = name.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (++words > 3) return false;
        static const std::set<std::string> particles = {"de", "van", "von", "da", "le", "la"};
        std::size_t p = 0;
        text::nextCodePoint(word, p);
        if (!particles.count(word) && text::toUpper(word.substr(0, p)) != word.substr(0, p)) return false;
    }
    return words > 0;
}

struct Block {
    std::string tag;   // "h1".."h6", "p", or "" for other blocks
    std::string html;  // the whole block's HTML
    std::string inner; // the content of a heading or paragraph
};

class Converter {
public:
    // Footnote id to its definition lines, gathered before the body is converted.
    std::map<std::string, Lines> definitions;
    // Caches the reference per id, so a note cited twice is converted once.
    std::map<std::string, std::string> referenced;  // note id -> its reference HTML
    // Ids whose definitions are being converted; a note citing itself stays text.
    std::set<std::string> converting;
    NoteList notes;
    // Quotes inside quotes and notes citing notes are read recursively; past
    // this depth the lines stay plain paragraphs.
    static constexpr int MAX_NESTING = 16;
    // Raised while a quote body or a note body is converted; it is shared by both kinds of
    // recursion.
    int nesting = 0;

    std::vector<Block> blocks(const Lines& lines);
    std::string inlineHTML(std::string_view escaped, int depth = 0);

private:
    std::string noteReference(const std::string& id);
};

// --- inline ------------------------------------------------------------------

// Position of `mark` at or after `from` (with the optional word-boundary rule
// for underscores), or npos; `none` remembers marks already known to be absent.
struct CloserSearch {
    std::string_view s;
    std::map<std::string, std::size_t> noneAfter;

    // A search from a later position only sees part of what an earlier one saw, so a recorded miss
    // at `from` answers every search at or after it.
    std::size_t find(const std::string& mark, std::size_t from, bool wordEdge) {
        auto known = noneAfter.find(mark);
        if (known != noneAfter.end() && from >= known->second) return std::string::npos;
        for (std::size_t at = s.find(mark, from); at != std::string::npos; at = s.find(mark, at + 1)) {
            // A closer right after the opener would wrap nothing, so it is skipped.
            if (at == from) continue;
            // from is at least the opener's length, so s[at - 1] is always in range.
            if (s[at - 1] == ' ') continue;  // a closer follows text
            // A word-edge closer followed by a word character is mid-word ("snake_case") and does
            // not close.
            if (wordEdge && at + mark.size() < s.size() && isAsciiWordChar(s[at + mark.size()])) continue;
            return at;
        }
        noneAfter[mark] = from;
        return std::string::npos;
    }
};

// The first `needle` at or after `from`. The text is read left to right, so
// an answer serves every later question until reading passes it: a line of
// thousands of unclosed "[a]" costs one scan for "](", not one per bracket.
struct Ahead {
    std::string_view s;
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> seen;  // needle -> (asked from, found)

    std::size_t find(std::string_view needle, std::size_t from) {
        auto known = seen.find(needle);
        // Reuses the answer when the new start is at or after the old one and the found position
        // is not behind it; a miss is reused for every later start.
        if (known != seen.end() && known->second.first <= from &&
            (known->second.second == std::string::npos || known->second.second >= from))
            return known->second.second;
        const std::size_t at = s.find(needle, from);
        seen[std::string(needle)] = {from, at};
        return at;
    }
};

// The web address schemes a link may keep.
bool isWebLink(std::string_view href) {
    std::string lower = text::toLower(href);
    return startsWith(lower, "http://") || startsWith(lower, "https://") || startsWith(lower, "mailto:");
}

// The input is already HTML-escaped by every caller, so text copied out of code spans and image
// parts needs no further escaping.
std::string Converter::inlineHTML(std::string_view s, int depth) {
    // Nesting beyond this is not emphasis an author meant; it stays text.
    constexpr int MAX_DEPTH = 24;
    std::string out;
    CloserSearch closers{s, {}};
    Ahead ahead{s, {}};
    std::size_t i = 0;
    auto wrap = [&](const std::string& mark, const std::string& open, const std::string& close, bool wordEdge) {
        if (depth >= MAX_DEPTH) return false;
        // An underscore opener right after a word character is inside a word, not emphasis.
        if (wordEdge && i > 0 && isAsciiWordChar(s[i - 1])) return false;
        // An opener at the end of the text, or followed by a space, opens nothing.
        if (i + mark.size() >= s.size() || s[i + mark.size()] == ' ') return false;
        std::size_t end = closers.find(mark, i + mark.size(), wordEdge);
        if (end == std::string::npos) return false;
        out += open + inlineHTML(s.substr(i + mark.size(), end - i - mark.size()), depth + 1) + close;
        i = end + mark.size();
        return true;
    };
    while (i < s.size()) {
        char c = s[i];
        // A backslash before one of the listed marks prints the mark itself, so it opens nothing.
        if (c == '\\' && i + 1 < s.size() && std::string_view("\\`*_{}[]()#+-.!|~").find(s[i + 1]) != std::string_view::npos) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        if (c == '`') {
            std::size_t end = ahead.find("`", i + 1);
            // An empty pair of backticks is not a code span.
            if (end != std::string::npos && end > i + 1) {
                out += "<span class=\"mono\">" + std::string(s.substr(i + 1, end - i - 1)) + "</span>";
                i = end + 1;
                continue;
            }
        }
        if (c == '!' && s.substr(i, 2) == "![") {
            std::size_t close = ahead.find("](", i + 2);
            std::size_t end = close == std::string::npos ? close : ahead.find(")", close + 2);
            if (end != std::string::npos) {
                std::string src(s.substr(close + 2, end - close - 2));
                // An image is made only when render::SAFE_IMG accepts the source; otherwise "!" is
                // copied and the "[" after it is read again on the next pass.
                if (render::SAFE_IMG.test(src)) {
                    out += "<img src=\"" + src + "\" alt=\"" + std::string(s.substr(i + 2, close - i - 2)) + "\">";
                    i = end + 1;
                    continue;
                }
            }
        }
        if (c == '[' && s.substr(i, 2) == "[^") {
            std::size_t end = ahead.find("]", i + 2);
            if (end != std::string::npos) {
                std::string id(s.substr(i + 2, end - i - 2));
                // A reference becomes a note only for a defined id that is not being converted,
                // within the nesting limit; otherwise the "[" is handled as other brackets.
                if (definitions.count(id) && !converting.count(id) && nesting < MAX_NESTING) {
                    out += noteReference(id);
                    i = end + 1;
                    continue;
                }
            }
        }
        if (c == '[' && depth < MAX_DEPTH) {
            // A bracketed span with attributes ("[Mr. Darcy]{.smallcaps}"):
            // its words, in small capitals when it says so.
            std::size_t shut = ahead.find("]", i + 1);
            std::size_t attrsEnd = shut != std::string::npos && shut + 1 < s.size() && s[shut + 1] == '{'
                                       ? ahead.find("}", shut + 2)
                                       : std::string::npos;
            // A "[" inside the span would make it ambiguous with a link, so such spans are not
            // taken.
            if (attrsEnd != std::string::npos && s.substr(i + 1, shut - i - 1).find('[') == std::string::npos) {
                const std::string inner = inlineHTML(s.substr(i + 1, shut - i - 1), depth + 1);
                // Attributes other than .smallcaps are dropped, and only the words stay.
                const bool smallcaps = s.substr(shut + 2, attrsEnd - shut - 2).find(".smallcaps") != std::string::npos;
                out += smallcaps ? "<span class=\"smallcaps\">" + inner + "</span>" : inner;
                i = attrsEnd + 1;
                continue;
            }
            std::size_t close = ahead.find("](", i + 1);
            std::size_t end = close == std::string::npos ? close : ahead.find(")", close + 2);
            if (end != std::string::npos) {
                std::string href(s.substr(close + 2, end - close - 2));
                // Only http, https and mailto addresses without spaces become links; other
                // bracketed text stays literal.
                if (isWebLink(href) && href.find(' ') == std::string::npos) {
                    out += "<a href=\"" + href + "\">" + inlineHTML(s.substr(i + 1, close - i - 1), depth + 1) + "</a>";
                    i = end + 1;
                    continue;
                }
            }
        }
        // The double marks are tried before the single ones, so "**a**" is strong rather than
        // emphasis around "*a*".
        if (c == '*' && s.substr(i, 2) == "**" && wrap("**", "<strong>", "</strong>", false)) continue;
        if (c == '_' && s.substr(i, 2) == "__" && wrap("__", "<strong>", "</strong>", true)) continue;
        if (c == '~' && s.substr(i, 2) == "~~" && wrap("~~", "<span class=\"strike\">", "</span>", false)) continue;
        if (c == '*' && wrap("*", "<em>", "</em>", false)) continue;
        if (c == '_' && wrap("_", "<em>", "</em>", true)) continue;
        // Any character that opened nothing is copied as it is.
        out += c;
        ++i;
    }
    return out;
}

std::string Converter::noteReference(const std::string& id) {
    auto known = referenced.find(id);
    if (known != referenced.end()) return known->second;
    // converting and nesting are raised around the conversion of the body, so a note cannot cite
    // itself and chains of notes stop at MAX_NESTING.
    converting.insert(id);
    ++nesting;
    std::string body;
    for (const Block& b : blocks(definitions[id])) body += b.html;
    --nesting;
    converting.erase(id);
    // Notes are added in the order they are first cited, and the returned reference HTML is reused
    // for later citations.
    std::string ref = notes.add(NoteList::Kind::Foot, body);
    referenced[id] = ref;
    return ref;
}

// --- blocks ------------------------------------------------------------------

bool isRuleLine(const std::string& t) {
    // Example: "- - -" and "***" are rules, "-*-" is not. This test runs before the list test, so
    // "- - -" is not read as a list item.
    if (isBreakText(t)) return true;
    char mark = 0;
    int count = 0;
    for (char c : t) {
        if (c == ' ') continue;
        if (c != '-' && c != '*' && c != '_') return false;
        if (mark && c != mark) return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

// "-", "*", "+" or digits and "." or ")" followed by a space: the item text.
bool listItem(const std::string& line, bool& numbered, std::string& rest) {
    std::string t = text::trim(line);
    if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') {
        numbered = false;
        rest = text::trim(t.substr(2));
        return true;
    }
    std::size_t d = 0;
    while (d < t.size() && d < 9 && t[d] >= '0' && t[d] <= '9') ++d;
    if (d > 0 && d + 1 < t.size() && (t[d] == '.' || t[d] == ')') && t[d + 1] == ' ') {
        numbered = true;
        rest = text::trim(t.substr(d + 2));
        return true;
    }
    return false;
}

// Example: "| a | b\|c |" gives the cells "a" and "b|c": the outer pipes are removed and an
// escaped pipe stays in its cell.
std::vector<std::string> tableCells(const std::string& row) {
    std::string t = text::trim(row);
    t = t.substr(1, t.size() >= 2 ? t.size() - 2 : 0);
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (t[i] == '|') {
            cells.push_back(text::trim(cell));
            cell.clear();
        } else {
            cell += t[i];
        }
    }
    cells.push_back(text::trim(cell));
    return cells;
}

bool isTableRow(const std::string& line) {
    std::string t = text::trim(line);
    return t.size() >= 2 && t.front() == '|' && t.back() == '|';
}

// Only called for lines that pass isTableRow; a delimiter anywhere in the table marks its first
// row as the header.
bool isDelimiterRow(const std::string& line) {
    std::string t = text::trim(line);
    bool dash = false;
    for (char c : t) {
        if (c == '-') dash = true;
        else if (c != '|' && c != ':' && c != ' ') return false;
    }
    return dash;
}

// Each construct collects lines until a line of another kind arrives, which closes it through its
// close lambda.
std::vector<Block> Converter::blocks(const Lines& lines) {
    std::vector<Block> out;
    std::vector<std::string> paragraph;
    std::string listTag;
    std::vector<std::string> items;
    Lines quote;
    std::vector<std::vector<std::string>> rows;
    bool tableHeader = false;
    int blankRun = 0;

    auto push = [&](std::string tag, std::string inner, std::string whole) {
        // The arguments come as tag, inner, whole but are stored in the order tag, html, inner.
        out.push_back({std::move(tag), std::move(whole), std::move(inner)});
    };
    auto closeParagraph = [&] {
        if (paragraph.empty()) return;
        std::string joined;
        // The lines of a paragraph join with spaces, so soft line breaks vanish.
        for (const std::string& l : paragraph) joined += (joined.empty() ? "" : " ") + l;
        std::string inner = inlineHTML(render::escapeHTML(joined));
        push("p", inner, "<p>" + inner + "</p>");
        paragraph.clear();
    };
    auto closeList = [&] {
        if (items.empty()) return;
        std::string h = "<" + listTag + ">";
        for (const std::string& item : items) h += "<li>" + inlineHTML(render::escapeHTML(item)) + "</li>";
        // List and other non-text blocks get the tag "", so titleBlock never takes them for a
        // title or a by-line.
        push("", "", h + "</" + listTag + ">");
        items.clear();
    };
    auto closeQuote = [&] {
        if (quote.empty()) return;
        std::string first = text::trim(quote.front());
        std::string kind, calloutTitle;
        // A call-out starts with a line such as "[!TIP] Before you start". An unknown word leaves
        // the quote plain, with that line kept as text.
        if (startsWith(first, "[!")) {
            std::size_t end = first.find(']');
            std::string word = end == std::string::npos ? "" : text::toUpper(first.substr(2, end - 2));
            if (word == "NOTE" || word == "IMPORTANT") kind = "note";
            else if (word == "TIP") kind = "tip";
            else if (word == "WARNING" || word == "CAUTION") kind = "warning";
            if (!kind.empty()) calloutTitle = text::trim(first.substr(end + 1));
        }
        Lines body(quote.begin() + (kind.empty() ? 0 : 1), quote.end());
        std::string inner;
        if (!calloutTitle.empty())
            inner += "<p class=\"callout-title\">" + inlineHTML(render::escapeHTML(calloutTitle)) + "</p>";
        // The quote's body is converted as blocks with nesting raised; at MAX_NESTING, ">" lines
        // are no longer read as quotes.
        ++nesting;
        std::vector<Block> quoted = blocks(body);
        --nesting;
        quote.clear();
        if (!kind.empty()) {
            for (const Block& b : quoted) inner += b.html;
            push("", "", "<div class=\"callout\" data-kind=\"" + kind + "\">" + inner + "</div>");
            return;
        }
        // Verse quoted ("> | line") is a verse block of its own; the prose
        // around it stays a quotation. A book has no quotes inside quotes.
        auto flush = [&] {
            if (!inner.empty()) push("", "", "<blockquote>" + inner + "</blockquote>");
            inner.clear();
        };
        for (const Block& b : quoted) {
            if (b.html.starts_with("<blockquote class=\"verse\">")) {
                flush();
                push("", "", b.html);
            } else {
                inner += b.html;
            }
        }
        flush();
    };
    auto closeTable = [&] {
        if (rows.empty()) return;
        std::size_t columns = 0;
        // Rows shorter than the widest row are padded with empty cells.
        for (const auto& r : rows) columns = std::max(columns, r.size());
        std::string h = "<table>";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string cell = (r == 0 && tableHeader) ? "th" : "td";
            h += "<tr>";
            for (std::size_t c = 0; c < columns; ++c) {
                std::string content = c < rows[r].size() ? inlineHTML(render::escapeHTML(rows[r][c])) : "";
                h += "<" + cell + ">" + content + "</" + cell + ">";
            }
            h += "</tr>";
        }
        push("", "", h + "</table>");
        rows.clear();
        tableHeader = false;
    };
    // A line block ("| " lines) keeps its line breaks: it is verse, or an
    // address or a letter's closing set line by line. Blank "|" lines part
    // its stanzas.
    Lines verse;
    auto closeVerse = [&] {
        if (verse.empty()) return;
        std::string inner, stanza;
        auto endStanza = [&] {
            if (!stanza.empty()) inner += "<p>" + stanza + "</p>";
            stanza.clear();
        };
        for (const std::string& l : verse) {
            if (text::trim(l).empty()) {
                endStanza();
                continue;
            }
            // Leading spaces are the poem's indents; HTML would drop them.
            std::size_t indent = l.find_first_not_of(' ');
            std::string line;
            // Each leading space becomes a no-break space; all-blank lines were handled above, so
            // indent is never npos here.
            for (std::size_t k = 0; k < indent; ++k) line += "\u00A0";
            line += inlineHTML(render::escapeHTML(l.substr(indent)));
            stanza += (stanza.empty() ? "" : "<br>") + line;
        }
        endStanza();
        if (!inner.empty()) push("", "", "<blockquote class=\"verse\">" + inner + "</blockquote>");
        verse.clear();
    };
    auto closeAll = [&] {
        closeParagraph();
        closeList();
        closeQuote();
        closeTable();
        closeVerse();
    };

    bool chatBefore = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        std::string t = text::trim(line);
        // The closing fence must begin with the same run of marks; without one, the code runs to
        // the end of the text. n = m skips the closing line.
        std::string fence = t.substr(0, 3);
        if (fence == "```" || fence == "~~~") {
            closeAll();
            std::size_t width = 0;
            while (width < t.size() && t[width] == t[0]) ++width;
            std::string mark = t.substr(0, width);
            std::string code;
            std::size_t m = n + 1;
            for (; m < lines.size() && !startsWith(text::trim(lines[m]), mark); ++m)
                code += (code.empty() ? "" : "\n") + lines[m];
            push("", "", "<pre>" + render::escapeHTML(code) + "</pre>");
            n = m;
            blankRun = 0;
            continue;
        }
        if (t.empty()) {
            closeAll();
            // Only the second blank line of a run adds an empty paragraph; three or more blank
            // lines still add one.
            if (++blankRun == 2) push("p", "", "<p></p>");
            chatBefore = false;
            continue;
        }
        blankRun = 0;
        // A fenced division's opening or closing line (":::", "::: note"),
        // as pandoc and other tools write them: the division's text stays,
        // its markers are no words of the book.
        if (t.size() >= 3 && t.compare(0, 3, ":::") == 0) {
            closeAll();
            continue;
        }
        // A line that starts "| " or is a lone "|" is a line block; a line that both starts and
        // ends with "|" is a table row instead.
        bool lineBlock = line[0] == '|' && (line.size() == 1 || line[1] == ' ') && !isTableRow(t);
        if (lineBlock && rows.empty()) {
            // Only the first line of a line block closes the other open constructs.
            if (verse.empty()) closeAll();
            // Removes the "| " marker; a lone "|" is a blank line that parts stanzas.
            verse.push_back(line.size() > 2 ? line.substr(2) : "");
            continue;
        }
        // t is non-empty, so line[0] exists. An indented line after verse joins the verse line
        // above.
        if (!verse.empty() && line[0] == ' ') {
            // A continuation of the line above.
            verse.back() += " " + t;
            continue;
        }
        closeVerse();
        if (isTableRow(t)) {
            if (rows.empty()) closeAll();
            if (isDelimiterRow(t))
                tableHeader = true;
            else
                rows.push_back(tableCells(t));
            continue;
        }
        closeTable();
        if (t[0] == '#') {
            std::size_t level = 0;
            while (level < t.size() && t[level] == '#') ++level;
            // Only one to six "#" followed by a space make a heading; "#tag" and "#######" stay
            // paragraph text.
            if (level <= 6 && level < t.size() && t[level] == ' ') {
                closeAll();
                std::string body = text::trim(t.substr(level));
                // A heading's attributes ("{#arrival .unnumbered}") are markup.
                if (!body.empty() && body.back() == '}')
                    if (std::size_t open = body.rfind(" {"); open != std::string::npos) body = text::trim(body.substr(0, open));
                while (!body.empty() && body.back() == '#') body.pop_back();
                body = text::trim(body);
                std::string tag = "h" + std::to_string(level);
                std::string inner = inlineHTML(render::escapeHTML(body));
                push(tag, inner, "<" + tag + ">" + inner + "</" + tag + ">");
                continue;
            }
        }
        if (isRuleLine(t)) {
            closeAll();
            push("", "", "<hr>");
            continue;
        }
        // Consecutive ">" lines gather into one quote; a line without ">" closes it, so lazy
        // continuation lines are not part of the quote.
        if (t[0] == '>' && nesting < MAX_NESTING) {
            closeParagraph();
            closeList();
            std::string body = t.substr(1);
            if (!body.empty() && body[0] == ' ') body = body.substr(1);
            quote.push_back(body);
            continue;
        }
        closeQuote();
        bool numbered = false;
        std::string item;
        if (listItem(t, numbered, item)) {
            closeParagraph();
            std::string tag = numbered ? "ol" : "ul";
            // Switching between bullets and numbers closes the list and starts a new one.
            if (tag != listTag) closeList();
            listTag = tag;
            items.push_back(item);
            continue;
        }
        closeList();
        bool chat = isChatLine(t);
        // A chat line is a paragraph of its own, and so is the line after it. Example: "Anna: hi"
        // then "Ben: yo" give two paragraphs instead of one joined line.
        if (chat || chatBefore) closeParagraph();
        paragraph.push_back(t);
        if (chat || chatBefore) closeParagraph();
        chatBefore = chat;
    }
    closeAll();
    return out;
}

bool hasBylineWord(std::string_view text, const std::vector<std::string_view>& words) {
    std::string lower = text::toLower(text);
    for (std::string_view w : words)
        if (startsWith(lower, std::string(w) + " ")) return true;
    return false;
}

// The paragraph's text without one wrapping em or strong.
std::string plainOf(const Block& b) {
    auto node = html::parseFragment(b.inner);
    return collapseSpace(node->textContent());
}

bool wrappedOnlyInEmphasis(const Block& b) {
    auto node = html::parseFragment(b.inner);
    int elements = 0;
    for (const auto& child : node->children) {
        if (child->isText()) {
            if (!text::trim(child->text).empty()) return false;
        } else if (++elements > 1 || !(child->is("em") || child->is("strong"))) {
            return false;
        }
    }
    // Also true for an empty paragraph, since there are no children to refuse.
    return true;
}

std::string dropByline(std::string text) {
    std::string lower = text::toLower(text);
    // Removes one leading by-word without case. Example: "By The Author" gives "The Author".
    for (std::string_view w : {"by ", "von ", "de ", "par ", "di ", "door ", "av ", "af "})
        if (startsWith(lower, w)) return text::trim(text.substr(w.size()));
    return text;
}

struct Credit {
    std::string_view phrase;
    std::string_view role;
};
// Credit lines that may follow a by-line; each phrase gives the contributor the role code next to
// it.
constexpr std::array<Credit, 6> CREDITS = {{{"edited by ", "edt"}, {"illustrated by ", "ill"},
                                            {"translated by ", "trl"}, {"photographs by ", "pht"},
                                            {"foreword by ", "aui"}, {"narrated by ", "nrt"}}};

void titleBlock(std::vector<Block>& blocks, ConvertResult& result, bool frontTitle) {
    int h1 = 0, h2 = 0;
    for (const Block& b : blocks) {
        h1 += b.tag == "h1";
        h2 += b.tag == "h2";
    }
    auto length = [](const std::string& s) { return text::utf16Length(s); };
    // First shape: one "#" title over at least two "##" chapters. A front-matter title wins, but
    // the heading is removed either way.
    if (h1 <= 1 && h2 >= 2) {
        if (!blocks.empty() && blocks.front().tag == "h1") {
            if (!frontTitle) result.title = plainOf(blocks.front());
            blocks.erase(blocks.begin());
            if (blocks.size() >= 2 && blocks[0].tag == "p" && blocks[1].tag == "h2") {
                std::string t = plainOf(blocks[0]);
                // A paragraph between the title and the first "##" counts as the author when it is
                // plain text or a single em or strong, and is 2 to 60 units long.
                bool plainOrEmphasis = wrappedOnlyInEmphasis(blocks[0]) || blocks[0].inner.find('<') == std::string::npos;
                if (length(t) >= 2 && length(t) <= 60 && plainOrEmphasis) {
                    if (result.author.empty()) result.author = dropByline(t);
                    blocks.erase(blocks.begin());
                }
            }
        }
        // Once this shape matches, the by-line shape is not tried.
        return;
    }
    // Second shape: "#" title, a by-line paragraph, optional credit paragraphs, then another "#"
    // heading for the first chapter.
    if (blocks.size() < 3 || blocks[0].tag != "h1" || blocks[1].tag != "p") return;
    std::string byline = plainOf(blocks[1]);
    static const std::vector<std::string_view> BY = {"by", "von", "de", "par", "di", "door", "av", "af"};
    if (!hasBylineWord(byline, BY)) return;
    std::string author = dropByline(byline);
    if (length(author) < 2 || length(author) > 60) return;
    std::vector<Contributor> credits;
    std::size_t next = 2;
    for (; next < blocks.size() && blocks[next].tag == "p"; ++next) {
        std::string line = plainOf(blocks[next]);
        std::string lower = text::toLower(line);
        bool matched = false;
        for (const Credit& c : CREDITS) {
            // The substr start is capped at the line's length, so a line shorter than the phrase
            // cannot go out of range.
            std::string name = text::trim(line.substr(std::min(line.size(), c.phrase.size())));
            if (startsWith(lower, c.phrase) && length(name) >= 2 && length(name) <= 60) {
                credits.push_back({name, std::string(c.role)});
                matched = true;
                break;
            }
        }
        // Any paragraph that is not a credit leaves every block where it was.
        if (!matched) return;
    }
    if (next >= blocks.size() || blocks[next].tag != "h1") return;
    if (!frontTitle) result.title = plainOf(blocks[0]);
    if (result.author.empty()) result.author = author;
    for (Contributor& c : credits) result.contributors.push_back(std::move(c));
    // Removes the title, the by-line and the credits; the next "#" heading stays as the first
    // chapter.
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(next));
}

}  // namespace

std::string markdownToHTML(std::string_view bytes, ConvertResult& result) {
    std::string source = normalizedText(bytes);
    Lines lines;
    // With <=, a trailing newline gives a last empty line, and empty text gives one empty line.
    for (std::size_t start = 0; start <= source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        lines.push_back(source.substr(start, end - start));
        start = end + 1;
    }
    std::size_t first = 0;
    bool frontTitle = false;
    // Front matter must open on the first line and must close; otherwise its "---" lines are read
    // as rules.
    if (!lines.empty() && text::trim(lines[0]) == "---") {
        std::size_t close = 1;
        while (close < lines.size() && text::trim(lines[close]) != "---") ++close;
        if (close < lines.size()) {
            for (std::size_t n = 1; n < close; ++n) {
                std::size_t colon = lines[n].find(':');
                if (colon == std::string::npos) continue;
                std::string key = text::toLower(text::trim(lines[n].substr(0, colon)));
                std::string value = unquote(lines[n].substr(colon + 1));
                // An empty title leaves frontTitle false, so titleBlock may still take the title
                // from a heading.
                if (key == "title" && !value.empty()) {
                    result.title = value;
                    frontTitle = true;
                } else if (key == "author") {
                    result.author = value;
                } else if (key == "subtitle") {
                    result.subtitle = value;
                } else if (key == "lang" || key == "language") {
                    result.language = value;
                }
            }
            first = close + 1;
        }
    }
    Converter converter;
    Lines body;
    for (std::size_t n = first; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        std::size_t close = startsWith(line, "[^") ? line.find("]:") : std::string::npos;
        // "[^]:" with an empty id stays in the body as text.
        if (close == std::string::npos || close <= 2) {
            body.push_back(line);
            continue;
        }
        std::string id = line.substr(2, close - 2);
        Lines definition{text::trim(line.substr(close + 2))};
        while (n + 1 < lines.size()) {
            const std::string& next = lines[n + 1];
            if (startsWith(next, "  ") || startsWith(next, "\t")) {
                // Lines indented by two or more spaces, or by a tab, continue the definition; up
                // to four leading spaces or one tab are removed. A blank line is kept only when an
                // indented line follows it.
                definition.push_back(startsWith(next, "\t") ? next.substr(1) : next.substr(std::min<std::size_t>(4, next.find_first_not_of(' '))));
                ++n;
            } else if (text::trim(next).empty() && n + 2 < lines.size() &&
                       (startsWith(lines[n + 2], "  ") || startsWith(lines[n + 2], "\t"))) {
                definition.emplace_back();
                ++n;
            } else {
                break;
            }
        }
        // A later definition of the same id replaces the earlier one.
        converter.definitions[id] = std::move(definition);
    }
    // All definitions are collected before the body is converted, so a reference may come before
    // its definition.
    std::vector<Block> blocks = converter.blocks(body);
    titleBlock(blocks, result, frontTitle);
    std::string out;
    for (const Block& b : blocks) out += b.html;
    // Only notes that were cited were added to the list, in the order of their first citation.
    out += converter.notes.listHTML();
    return promoteChapterLines(out);
}

Result<ConvertResult> convertMarkdown(std::string_view bytes, const ConvertOptions&) {
    ConvertResult result;
    result.headingLevels = true;
    result.html = finishHTML(markdownToHTML(bytes, result));
    return result;
}

}  // namespace orvelle::import
