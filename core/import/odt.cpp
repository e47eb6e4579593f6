/*
 * Turns an OpenDocument text package into the book's HTML. convertOdt opens the zip and loads
 * content.xml with white space kept. It reads styles.xml and then the content's own styles into
 * one Styles table, reads the metadata, and passes the body to a Reader. Styles::facts resolves a
 * style name by walking its parent chain, and the Reader asks it about every paragraph, span and
 * list while it turns elements into Blocks. Neighbouring quote or verse Blocks are merged into one
 * blockquote, and collected notes are appended after the body. The styles must be read before
 * Reader::body runs, since the Reader only looks them up.
 */
#include "core/import/odt.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/docx_package.h"

namespace orvelle::import {

namespace odt {

using docx::attrByLocal;
using docx::childByLocal;
using docx::localName;

namespace {

// Ancestors a style may inherit from; chains in a crafted file may loop.
constexpr int MAX_ANCESTORS = 8;

// Only ASCII A–Z are lowered; bytes of multi-byte UTF-8 pass through unchanged, so the name
// matching below is case-blind for ASCII letters only.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Length of the separator between two words of a style name at `at`:
// "_20_" (how ODF encodes a space in a name), "_", " ", or nothing.
std::size_t separatorAt(std::string_view s, std::size_t at) {
    // Checked before the one-character case so that "_20_" is not taken as a lone "_"; e.g.
    // "heading_20_1" at 7 gives 4, which puts the digit at 11.
    if (s.substr(at, 4) == "_20_") return 4;
    if (at < s.size() && (s[at] == '_' || s[at] == ' ')) return 1;
    return 0;
}

// Three-valued so that inheritance can work: -1 means the style does not say (ask the parent), 0
// means explicitly off and 1 means on.
int toggle(const pugi::xml_attribute& a, bool (*on)(std::string_view)) {
    if (!a) return -1;
    return on(a.value()) ? 1 : 0;
}

bool italicValue(std::string_view v) { return v == "italic" || v == "oblique"; }
bool boldValue(std::string_view v) {
    if (v == "bold") return true;
    // Numeric weights count from 600 to 900: "700" gives 700 and is bold, "500" is not, and words
    // such as "normal" read as 0 and are not.
    int n = std::atoi(std::string(v).c_str());
    return n >= 600 && n <= 900;
}
// Any named underline ("solid", "dotted", "wave") counts; only an absent or "none" value does not.
bool underlineValue(std::string_view v) { return !v.empty() && v != "none"; }

// Exact, case-sensitive match on the built-in names; any other name gives "", which callers treat
// as no title line.
std::string titleLineOf(std::string_view name) {
    if (name == "Title") return "doc-title";
    if (name == "Subtitle") return "doc-subtitle";
    if (name == "Author") return "doc-author";
    if (name == "Date") return "doc-date";
    return "";
}

}  // namespace

// Matches any name containing "quot" ("Quote", "Quotations"), or "block" followed by an optional
// separator and "text"; e.g. "Block_20_Text" lowers to "block_20_text", "block" is at 0, the
// separator at 5 is 4 long, and substr(9, 4) is "text".
bool quoteStyleName(std::string_view name) {
    std::string lower = asciiLower(name);
    if (lower.find("quot") != std::string::npos) return true;
    // Every occurrence of "block" is tried, so in "Blocky Block Text" the second one still
    // matches.
    for (std::size_t at = lower.find("block"); at != std::string::npos; at = lower.find("block", at + 1)) {
        std::size_t after = at + 5;
        if (std::string_view(lower).substr(after + separatorAt(lower, after), 4) == "text") return true;
    }
    return false;
}

// Plain substring tests, so "Verse Indent", "Poems" and "Poetry Body" all count as verse.
bool verseStyleName(std::string_view name) {
    std::string lower = asciiLower(name);
    return lower.find("verse") != std::string::npos || lower.find("poem") != std::string::npos ||
           lower.find("poetry") != std::string::npos;
}

namespace {

// An ODF length ("0.5in", "1.27cm", "12pt") in points; -1 when unreadable.
double lengthPt(std::string_view v) {
    // strtod reads the leading number and the unit must be exactly what follows: "1.27cm" gives
    // 1.27 × 72 / 2.54 = 36pt and "0.5in" gives 36pt, while "12 pt" or an unknown unit gives -1. A
    // negative length comes out negative, and facts then treats it like an unset one.
    char* end = nullptr;
    std::string s(v);
    double n = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return -1;
    std::string_view unit(end);
    if (unit == "in") return n * 72;
    if (unit == "cm") return n * 72 / 2.54;
    if (unit == "mm") return n * 72 / 25.4;
    if (unit == "pt") return n;
    if (unit == "pc") return n * 12;
    if (unit == "px") return n * 0.75;
    return -1;
}

// Only the overall, top and bottom borders count; a left or right border alone never makes the
// paragraph a rule. A value counts when it is not "none" and does not mention "hidden".
bool drawnBorder(const pugi::xml_node& props) {
    for (const char* side : {"border", "border-top", "border-bottom"}) {
        std::string_view v = attrByLocal(props, side).value();
        if (!v.empty() && v != "none" && v.find("hidden") == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

// A paragraph set in this far from both margins (a quarter inch) is quoted.
constexpr double QUOTE_INSET_PT = 18;

// The level is the single digit after "heading" and an optional separator: "Heading_20_2" gives 2,
// "Heading 7" is capped to 6, "Heading 10" reads as 1, and a name without a digit 1–9 gives 0.
int headingStyleLevel(std::string_view name) {
    std::string lower = asciiLower(name);
    for (std::size_t at = lower.find("heading"); at != std::string::npos; at = lower.find("heading", at + 1)) {
        std::size_t after = at + 7;
        after += separatorAt(lower, after);
        if (after < lower.size() && lower[after] >= '1' && lower[after] <= '9') return std::min(lower[after] - '0', 6);
    }
    return 0;
}

// Only children named styles or automatic-styles are read. A later read overwrites entries with
// the same family and name, which is how the content's styles override those from styles.xml.
void Styles::read(const pugi::xml_node& root) {
    for (pugi::xml_node group : root.children()) {
        std::string_view groupName = localName(group);
        if (groupName != "styles" && groupName != "automatic-styles") continue;
        for (pugi::xml_node s : group.children()) {
            std::string_view kind = localName(s);
            if (kind == "list-style") {
                // Keyed by the list style's name; a second list-style with the same name adds to
                // or replaces levels in the same map.
                auto& levels = lists_[attrByLocal(s, "name").value()];
                for (pugi::xml_node lvl : s.children()) {
                    // Children without a usable level attribute read as 0 and are skipped.
                    int level = std::atoi(attrByLocal(lvl, "level").value());
                    if (level < 1) continue;
                    // Number levels are true; bullet and any other level kinds are false.
                    levels[level] = localName(lvl) == "list-level-style-number";
                    const std::string format = attrByLocal(lvl, "num-format").value();
                    // Letter formats are stored only for numbered levels whose num-format is
                    // exactly "a" or "A"; other formats leave no entry.
                    if (levels[level] && (format == "a" || format == "A"))
                        letters_[attrByLocal(s, "name").value()][level] = format;
                }
                continue;
            }
            if (kind != "style") continue;
            Style st;
            st.name = attrByLocal(s, "name").value();
            st.display = attrByLocal(s, "display-name").value();
            if (st.display.empty()) st.display = st.name;
            st.parent = attrByLocal(s, "parent-style-name").value();
            st.listStyle = attrByLocal(s, "list-style-name").value();
            // Quote and heading are judged from the display name, which falls back to the internal
            // name when no display name is given.
            if (quoteStyleName(st.display)) st.quote = 1;
            if (int level = headingStyleLevel(st.display)) st.heading = level;
            // A style of the author's own ("Chapter Title") with an outline
            // level is a heading of that level.
            else if (int outline = std::atoi(attrByLocal(s, "default-outline-level").value()); outline > 0)
                st.heading = std::min(outline, 6);
            if (verseStyleName(st.display)) st.verse = 1;
            // The paragraph properties supply the border and both margins; styles without them
            // keep those fields as they were constructed.
            pugi::xml_node para = childByLocal(s, "paragraph-properties");
            std::string squeezed;
            // Spaces and underscores are removed, so "Horizontal Line" becomes "horizontalline"
            // and "Horizontal_20_Line" becomes "horizontal20line"; both spellings are accepted
            // below.
            for (char c : asciiLower(st.display))
                if (c != ' ' && c != '_') squeezed += c;
            if (squeezed == "horizontalline" || squeezed == "horizontal20line" || drawnBorder(para)) st.rule = 1;
            // A margin is stored only when the attribute is present; an unreadable length is
            // stored as -1.
            if (pugi::xml_attribute margin = attrByLocal(para, "margin-left")) st.indentPt = lengthPt(margin.value());
            if (pugi::xml_attribute margin = attrByLocal(para, "margin-right")) st.rightPt = lengthPt(margin.value());
            pugi::xml_node props = childByLocal(s, "text-properties");
            st.italic = toggle(attrByLocal(props, "font-style"), italicValue);
            st.bold = toggle(attrByLocal(props, "font-weight"), boldValue);
            st.underline = toggle(attrByLocal(props, "text-underline-style"), underlineValue);
            // The key joins family and name, e.g. "paragraph:Quotations", so a text style and a
            // paragraph style with the same name stay apart.
            std::string key = std::string(attrByLocal(s, "family").value()) + ":" + st.name;
            styles_[key] = std::move(st);
        }
    }
}

// Each fact comes from the nearest style in the parent chain that sets it. For example, a child
// with italic -1 under a parent with italic 1 is italic, while a child with 0 stays upright. An
// empty name skips the loop, and every fact is then off or 0.
StyleFacts Styles::facts(std::string_view family, std::string_view name) const {
    StyleFacts f;
    int quote = -1, italic = -1, bold = -1, underline = -1, heading = -1, verse = -1, rule = -1;
    double indent = -1, right = -1;
    bool titleKnown = false, listKnown = false;
    std::string current(name);
    // Depth 0 to MAX_ANCESTORS allows nine lookups at most, so a parent chain that loops still
    // ends.
    for (int depth = 0; depth <= MAX_ANCESTORS && !current.empty(); ++depth) {
        auto it = styles_.find(std::string(family) + ":" + current);
        // A name that is not defined ends the walk; only the facts that a name can show are
        // guessed from it, and only where no defined style has already set them.
        if (it == styles_.end()) {
            // Files from converters name the application's built-in styles
            // ("Title", "Heading_20_1") without defining them: the name is all there is.
            if (!titleKnown) f.titleLine = titleLineOf(current);
            if (heading < 0) heading = headingStyleLevel(current);
            if (quote < 0) quote = quoteStyleName(current) ? 1 : 0;
            if (verse < 0) verse = verseStyleName(current) ? 1 : 0;
            break;
        }
        const Style& s = it->second;
        if (quote < 0) quote = s.quote;
        if (italic < 0) italic = s.italic;
        if (bold < 0) bold = s.bold;
        if (underline < 0) underline = s.underline;
        if (heading < 0) heading = s.heading;
        if (verse < 0) verse = s.verse;
        if (rule < 0) rule = s.rule;
        if (indent < 0) indent = s.indentPt;
        if (right < 0) right = s.rightPt;
        // The title line is tried first on the internal name and then on the display name, and it
        // is inherited until some style in the chain gives one.
        if (!titleKnown) {
            f.titleLine = titleLineOf(s.name);
            if (f.titleLine.empty()) f.titleLine = titleLineOf(s.display);
            titleKnown = !f.titleLine.empty();
        }
        // The nearest style that names a list style supplies it; paragraphs in lists without a
        // style name of their own rely on this.
        if (!listKnown && !s.listStyle.empty()) {
            f.listStyle = s.listStyle;
            listKnown = true;
        }
        current = s.parent;
    }
    // Unset facts (-1) and explicit offs both fold to false, and unset lengths fold to 0 below.
    f.quote = quote == 1;
    f.italic = italic == 1;
    f.bold = bold == 1;
    f.underline = underline == 1;
    f.heading = std::max(heading, 0);
    f.verse = verse == 1;
    f.rule = rule == 1;
    f.indentPt = std::max(indent, 0.0);
    f.rightPt = std::max(right, 0.0);
    return f;
}

// A defined level gives its own kind. Any level not defined takes the kind of the highest defined
// level. A style that was never defined is judged by name, so "Numbering_20_123" gives a numbered
// list and an empty name gives bullets.
bool Styles::numbered(std::string_view listStyle, int level) const {
    if (auto it = lists_.find(listStyle); it != lists_.end()) {
        if (auto l = it->second.find(level); l != it->second.end()) return l->second;
        // Levels past the defined ones take the deepest definition.
        if (!it->second.empty()) return it->second.rbegin()->second;
    }
    return asciiLower(listStyle).find("num") != std::string::npos;
}

// Returns "a" or "A" only for numbered levels recorded with that format; otherwise "".
std::string Styles::letters(std::string_view listStyle, int level) const {
    if (auto it = letters_.find(listStyle); it != letters_.end())
        if (auto l = it->second.find(level); l != it->second.end()) return l->second;
    return "";
}

namespace {

// Nesting a crafted file may use without end; past it text is kept flat.
constexpr int MAX_DEPTH = 48;
// The deepest list level kept as nesting, as in Word files; deeper items are
// flattened into it.
constexpr int MAX_LIST_LEVEL = 9;
// Headings written as text:h are capped at h5, whatever their outline level.
constexpr int MAX_HEADING_ELEMENT = 5;

bool webLink(std::string_view href) {
    std::string lower = asciiLower(href.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

// White space in ODF text is collapsed as in HTML; runs of spaces are written
// as text:s, which is read separately.
std::string collapsedSpace(std::string_view s) {
    // A run of any white space becomes one space, kept even at the ends because the next span may
    // begin a new word; e.g. "  a\n b " becomes " a b ". inlineOf trims the paragraph's outer
    // ends.
    std::string out;
    out.reserve(s.size());
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    if (space) out += ' ';
    return out;
}

// Collects every text node under node in document order. The walk uses a loop rather than
// recursion, so even very deep nesting does not grow the call stack.
std::string allText(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xml_node n = node.first_child(); n;) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != node && !n.next_sibling()) n = n.parent();
        if (!n || n == node) break;
        n = n.next_sibling();
    }
    return out;
}

// Reads one office:text body. It holds the state shared across that body: the note list, the cache
// of pictures already read, the ids of lists already seen, and whether a note is being read.
class Reader {
public:
    Reader(const zip::Reader& zip, const Styles& styles) : zip_(zip), styles_(styles) {}

    // Block wraps are applied only here, after all Blocks are built, so the merging done by emit
    // decides how many blockquotes appear.
    std::string body(const pugi::xml_node& text) {
        std::vector<Block> out;
        blocks(text, out, 0);
        std::string html;
        for (const Block& b : out) {
            if (b.wrap == "verse") html += "<blockquote class=\"verse\">" + b.html + "</blockquote>";
            else if (b.wrap == "quote") html += "<blockquote>" + b.html + "</blockquote>";
            else html += b.html;
        }
        return html + notes_.listHTML();
    }

    // Pictures over the pixel limit were left out.
    bool tooLargePictures = false;

private:
    // One unit of output. wrap lets emit merge neighbours, and listTag marks a list that a
    // following list may join.
    struct Block {
        std::string html;
        std::string wrap;     // "quote" or "verse": paragraphs joined by the next one of the kind
        std::string listTag;  // "ul" or "ol" for a list
    };

    // A Block with a wrap joins the previous Block when that Block has the same wrap; e.g. three
    // quoted paragraphs in a row become one Block and later one blockquote. A Block without a wrap
    // never merges.
    void emit(std::vector<Block>& out, std::string html, std::string wrap = "") {
        if (!wrap.empty() && !out.empty() && out.back().wrap == wrap) {
            out.back().html += html;
            return;
        }
        out.push_back(Block{std::move(html), std::move(wrap), ""});
    }

    // Dispatches each element child of parent by local name; text and other non-element nodes
    // between blocks are ignored.
    void blocks(const pugi::xml_node& parent, std::vector<Block>& out, int depth) {
        for (pugi::xml_node child : parent.children()) {
            if (child.type() != pugi::node_element) continue;
            std::string_view name = localName(child);
            // Past MAX_DEPTH each element's whole text becomes one escaped paragraph, and its
            // markup is dropped.
            if (depth > MAX_DEPTH) {
                emit(out, "<p>" + html::escapeText(allText(child)) + "</p>");
            } else if (name == "p") {
                paragraph(child, out, depth);
            } else if (name == "h") {
                heading(child, out, depth);
            } else if (name == "list") {
                list(child, out, depth, "", 1);
            } else if (name == "table") {
                table(child, out, depth);
            } else if (name == "tracked-changes" || name == "sequence-decls" || name == "variable-decls" ||
                       name == "user-field-decls" || name == "forms" || name == "soft-page-break" ||
                       name == "table-of-content-source" || name == "index-title-template" ||
                       name == "annotation" || name == "annotation-end") {
                // Declarations, deleted text kept for review, and comments: none is the book's text.
            } else {
                // Sections, indexes and anything unknown are read through.
                blocks(child, out, depth + 1);
            }
        }
    }

    // A missing or non-positive outline-level reads as 1 and anything over 5 becomes 5, so a
    // text:h always yields h1 to h5.
    void heading(const pugi::xml_node& h, std::vector<Block>& out, int depth) {
        int level = std::atoi(attrByLocal(h, "outline-level").value());
        level = std::clamp(level < 1 ? 1 : level, 1, MAX_HEADING_ELEMENT);
        std::string tag = "h" + std::to_string(level);
        emit(out, "<" + tag + ">" + inlineOf(h, depth) + "</" + tag + ">");
    }

    // Choices are tried in order: a heading style, a title line, a horizontal rule, then an
    // ordinary paragraph that may be quoted or verse.
    void paragraph(const pugi::xml_node& p, std::vector<Block>& out, int depth) {
        StyleFacts f = styles_.facts("paragraph", attrByLocal(p, "style-name").value());
        std::string content = inlineOf(p, depth);
        if (f.heading > 0) {
            std::string tag = "h" + std::to_string(f.heading);
            emit(out, "<" + tag + ">" + content + "</" + tag + ">");
        } else if (!f.titleLine.empty()) {
            emit(out, "<p class=\"" + f.titleLine + "\">" + content + "</p>");
        } else if (f.rule && text::trim(html::parseFragment(content)->textContent()).empty() &&
                   content.find("<img") == std::string::npos) {
            // A horizontal line between paragraphs is a scene break.
            emit(out, "<hr>");
        } else {
            // Italic from the paragraph style wraps the whole paragraph content.
            if (f.italic && !content.empty()) content = "<em>" + content + "</em>";
            // A stanza: a verse style, or lines broken by hand in a paragraph
            // set in from the left (a quarter inch or more).
            bool broken = content.find("<br") != std::string::npos;
            // Example: a paragraph indented 0.5in (36pt) with a hand line break is verse. Verse is
            // also chosen when the style says so or when handBrokenLines accepts the content.
            bool verse = !content.empty() &&
                         (f.verse || (broken && (f.indentPt >= 18 || f.quote)) || handBrokenLines(content));
            // Set in from both margins without a quotation style: quoted all the same.
            bool quote = f.quote || (!content.empty() && f.indentPt >= QUOTE_INSET_PT && f.rightPt >= QUOTE_INSET_PT);
            // Verse is checked before quote, so indented verse lands in a verse blockquote rather
            // than a plain one.
            emit(out, "<p>" + content + "</p>", verse ? "verse" : quote ? "quote" : "");
        }
    }

    // One list; `style` is the list style the enclosing list named, which a
    // nested list without its own name keeps using.
    void list(const pugi::xml_node& l, std::vector<Block>& out, int depth, std::string style, int level) {
        // The id is recorded before the items are read, so a later list's continue-list can find
        // it.
        if (const char* id = attrByLocal(l, "id").value(); *id) listIds_.insert(id);
        if (const char* own = attrByLocal(l, "style-name").value(); *own) style = own;
        // Without a style from the list or an enclosing list, the first item paragraph whose style
        // chain names a list style supplies it.
        if (style.empty()) {
            // A list may take its style from its paragraphs' style.
            for (pugi::xml_node item : l.children())
                for (pugi::xml_node p : item.children())
                    if (localName(p) == "p" && style.empty())
                        style = styles_.facts("paragraph", attrByLocal(p, "style-name").value()).listStyle;
        }
        // The tag depends on the nesting level as well as the style, so a nested list can switch
        // between numbers and bullets.
        std::string tag = styles_.numbered(style, level) ? "ol" : "ul";
        std::string open = tag;
        if (tag == "ol")
            if (std::string letters = styles_.letters(style, level); !letters.empty())
                open += " data-ltype=\"" + letters + "\"";
        std::string items, nestedOnly;
        // Taken from the first item that is kept; a missing start-value reads as 0 and adds no
        // start attribute.
        long start = 0;  // the number the list's first item is given, if any
        bool onlyNested = true;
        for (pugi::xml_node item : l.children()) {
            std::string_view kind = localName(item);
            if (kind != "list-item" && kind != "list-header") continue;
            std::string text, nested, flat;
            for (pugi::xml_node c : item.children()) {
                std::string_view cn = localName(c);
                if (cn == "p") {
                    std::string inl = inlineOf(c, depth + 1);
                    // Empty paragraphs are skipped, and the remaining paragraphs of an item are
                    // joined with single spaces.
                    if (inl.empty()) continue;
                    if (!text.empty()) text += ' ';
                    text += inl;
                } else if (cn == "h") {
                    // Numbered headings are written as one-item lists; they are headings.
                    flushItems(out, tag, items);
                    heading(c, out, depth + 1);
                } else if (cn == "list" && level < MAX_LIST_LEVEL) {
                    std::vector<Block> inner;
                    // The nested list is built in its own vector and its HTML goes inside this
                    // item, so it never merges with Blocks in out.
                    list(c, inner, depth + 1, style, level + 1);
                    for (const Block& b : inner) nested += b.html;
                } else if (cn == "list") {
                    flat += flatItems(c, depth + 1);
                }
            }
            // Items with no text, no nested list and no flattened items are dropped, and they do
            // not set start.
            if (text.empty() && nested.empty() && flat.empty()) continue;
            if (items.empty()) start = std::atol(attrByLocal(item, "start-value").value());
            // Flattened items follow as siblings of the item rather than inside it.
            if (!text.empty() || !nested.empty()) items += "<li>" + text + nested + "</li>";
            items += flat;
            // Stays true only when every kept item held nothing but a nested list.
            onlyNested = onlyNested && text.empty() && flat.empty();
            nestedOnly += nested;
        }
        if (items.empty()) return;
        // LibreOffice writes a list that goes one level deeper and back as
        // separate lists: one whose items hold only the deeper list, and one
        // that continues the first. They belong to the list before them.
        Block* prev = out.empty() || out.back().listTag.empty() ? nullptr : &out.back();
        if (prev && onlyNested) {
            std::string close = "</li></" + prev->listTag + ">";
            // The nested lists are put inside the previous list's last item: for HTML ending
            // "…</li></ul>", nestedOnly goes in just before "</li></ul>". If the ending does not
            // match, the list is written on its own.
            if (prev->html.size() >= close.size() &&
                prev->html.compare(prev->html.size() - close.size(), close.size(), close) == 0) {
                prev->html.insert(prev->html.size() - close.size(), nestedOnly);
                return;
            }
        }
        // continue-list names the list it goes on with; LibreOffice also
        // names lists that are not in the file, which continue nothing.
        const std::string continued = attrByLocal(l, "continue-list").value();
        // A continue-list naming a list not yet seen does not count, while
        // continue-numbering="true" always does.
        bool continues = (!continued.empty() && listIds_.count(continued)) ||
                         std::string_view(attrByLocal(l, "continue-numbering").value()) == "true";
        if (prev && continues && prev->listTag == tag) {
            // tag.size() + 3 is the length of "</ol>" or "</ul>", so the items go just before the
            // previous list's close. Any opening attributes of this list are dropped.
            prev->html.insert(prev->html.size() - tag.size() - 3, items);
            return;
        }
        // A numbered list going on after other paragraphs, or set to start
        // at a number: manuscript import tells which the book can show.
        if (tag == "ol" && continues && level == 1) open += " data-cont=\"1\"";
        else if (tag == "ol" && start > 1 && level == 1) open += " start=\"" + std::to_string(start) + "\"";
        // flushItems marks the Block as a list, so a following list can join it.
        flushItems(out, tag, items, open);
    }

    // A list nested deeper than a page can show: every item below becomes an
    // item of the deepest list kept, in reading order, so no text is lost.
    // Walked with a stack of its own, since the nesting can be any depth.
    std::string flatItems(const pugi::xml_node& deepList, int depth) {
        std::string items;
        std::vector<pugi::xml_node> pending{deepList};  // lists and items still to read, next on top
        while (!pending.empty()) {
            pugi::xml_node n = pending.back();
            pending.pop_back();
            std::string_view name = localName(n);
            if (name == "list") {
                std::vector<pugi::xml_node> children;
                for (pugi::xml_node item : n.children())
                    if (localName(item) == "list-item" || localName(item) == "list-header") children.push_back(item);
                for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
                continue;
            }
            std::string text;
            std::vector<pugi::xml_node> lists;
            for (pugi::xml_node c : n.children()) {
                std::string_view cn = localName(c);
                if (cn == "p" || cn == "h") {
                    // The depth is capped so that items past the limit come out as plain escaped
                    // text rather than deeper markup.
                    std::string inl = inlineOf(c, std::min(depth, MAX_DEPTH));
                    if (inl.empty()) continue;
                    if (!text.empty()) text += ' ';
                    text += inl;
                } else if (cn == "list") {
                    lists.push_back(c);
                }
            }
            if (!text.empty()) items += "<li>" + text + "</li>";
            for (auto it = lists.rbegin(); it != lists.rend(); ++it) pending.push_back(*it);
        }
        return items;
    }

    // Transparent comparator, so lookups need no temporary string.
    std::set<std::string, std::less<>> listIds_;  // ids of the lists read so far

    // Sets listTag on the new Block so a following list can recognise it, and clears items so the
    // caller can gather the next run.
    void flushItems(std::vector<Block>& out, const std::string& tag, std::string& items, const std::string& open = "") {
        if (items.empty()) return;
        emit(out, "<" + (open.empty() ? tag : open) + ">" + items + "</" + tag + ">");
        out.back().listTag = tag;
        items.clear();
    }

    // A table with no rows that hold cells produces nothing.
    void table(const pugi::xml_node& t, std::vector<Block>& out, int depth) {
        std::string head, body;
        rows(t, head, body, false, depth);
        if (head.empty() && body.empty()) return;
        std::string html = "<table>";
        if (!head.empty()) html += "<thead>" + head + "</thead>";
        if (!body.empty()) html += "<tbody>" + body + "</tbody>";
        emit(out, html + "</table>");
    }

    // Header rows pass header=true down, so their cells become th in thead; the flag is inherited
    // through row groups.
    void rows(const pugi::xml_node& parent, std::string& head, std::string& body, bool header, int depth) {
        for (pugi::xml_node c : parent.children()) {
            std::string_view name = localName(c);
            if (name == "table-header-rows") {
                rows(c, head, body, true, depth);
            } else if (name == "table-rows" || name == "table-row-group") {
                // Row groups past MAX_DEPTH are not read.
                if (depth < MAX_DEPTH) rows(c, head, body, header, depth + 1);
            } else if (name == "table-row") {
                std::string row;
                for (pugi::xml_node cell : c.children()) {
                    if (localName(cell) != "table-cell") continue;  // covered cells belong to a span
                    std::string tag = header ? "th" : "td";
                    std::string open = "<" + tag;
                    // A missing span reads as 0, so only spans over 1 produce an attribute.
                    long cols = std::atol(attrByLocal(cell, "number-columns-spanned").value());
                    long rowsSpanned = std::atol(attrByLocal(cell, "number-rows-spanned").value());
                    if (cols > 1) open += " colspan=\"" + std::to_string(cols) + "\"";
                    if (rowsSpanned > 1) open += " rowspan=\"" + std::to_string(rowsSpanned) + "\"";
                    row += open + ">" + cellHTML(cell, depth + 1) + "</" + tag + ">";
                }
                // Rows without any table-cell are dropped.
                if (!row.empty()) (header ? head : body) += "<tr>" + row + "</tr>";
            }
        }
    }

    // Each non-empty paragraph or heading in the cell becomes one line, and the lines are joined
    // with <br>.
    std::string cellHTML(const pugi::xml_node& cell, int depth) {
        std::vector<std::string> lines;
        collectLines(cell, lines, depth);
        std::string out;
        for (const std::string& l : lines) {
            if (!out.empty()) out += "<br>";
            out += l;
        }
        return out;
    }

    // Descends into every element except comments until MAX_DEPTH, so text in sections or nested
    // tables inside a cell is still collected line by line.
    void collectLines(const pugi::xml_node& parent, std::vector<std::string>& lines, int depth) {
        for (pugi::xml_node c : parent.children()) {
            std::string_view name = localName(c);
            if (name == "p" || name == "h") {
                std::string inl = inlineOf(c, depth);
                if (!inl.empty()) lines.push_back(std::move(inl));
            } else if (c.type() == pugi::node_element && name != "annotation" && depth < MAX_DEPTH) {
                collectLines(c, lines, depth + 1);
            }
        }
    }

    // A paragraph's inline HTML; the white space the XML was indented with
    // at its ends is not the author's.
    std::string inlineOf(const pugi::xml_node& node, int depth) {
        std::string out;
        inlineContent(node, out, depth + 1);
        std::size_t start = out.find_first_not_of(' ');
        if (start == std::string::npos) return "";
        return out.substr(start, out.find_last_not_of(' ') - start + 1);
    }

    void inlineContent(const pugi::xml_node& parent, std::string& out, int depth) {
        // Past the depth limit, the content is kept as escaped plain text with no markup.
        if (depth > MAX_DEPTH) {
            out += html::escapeText(allText(parent));
            return;
        }
        for (pugi::xml_node c : parent.children()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                out += html::escapeText(collapsedSpace(c.value()));
                continue;
            }
            if (c.type() != pugi::node_element) continue;
            std::string_view name = localName(c);
            if (name == "s") {
                long n = std::atol(attrByLocal(c, "c").value());
                // text:s c="3" gives three spaces; a missing or non-positive count gives one, and
                // the count is capped at 1000.
                out.append(static_cast<std::size_t>(std::clamp(n < 1 ? 1L : n, 1L, 1000L)), ' ');
            } else if (name == "tab") {
                out += ' ';
            } else if (name == "line-break") {
                out += "<br>";
            } else if (name == "span") {
                // Span formatting nests with strong outermost, then em, then the underline span.
                StyleFacts f = styles_.facts("text", attrByLocal(c, "style-name").value());
                std::string inner;
                inlineContent(c, inner, depth + 1);
                // A span with no content is dropped together with its formatting.
                if (inner.empty()) continue;
                if (f.underline) inner = "<span class=\"underline\">" + inner + "</span>";
                if (f.italic) inner = "<em>" + inner + "</em>";
                if (f.bold) inner = "<strong>" + inner + "</strong>";
                out += inner;
            } else if (name == "a") {
                std::string inner;
                inlineContent(c, inner, depth + 1);
                std::string href = attrByLocal(c, "href").value();
                // Only web and mail links keep an anchor; any other href leaves just its text.
                if (webLink(href)) out += "<a href=\"" + html::escapeAttr(href) + "\">" + inner + "</a>";
                else out += inner;
            } else if (name == "note") {
                // Whatever NoteList::add returns for the note is placed in the text where the note
                // stood.
                out += note(c, depth);
            } else if (name == "frame") {
                frame(c, out, depth);
            } else if (name == "annotation" || name == "annotation-end" || name == "note-citation" ||
                       name == "bookmark" || name == "bookmark-start" || name == "bookmark-end" ||
                       name == "reference-mark-start" || name == "reference-mark-end" ||
                       name == "soft-page-break" || name == "change" || name == "change-start" ||
                       name == "change-end") {
                // Comments, marks and page layout: not the text.
            } else {
                // Unknown inline elements are read through, so their text is kept without
                // formatting.
                inlineContent(c, out, depth + 1);
            }
        }
    }

    // Reads the note body as lines joined with <br>, hands it to notes_, and returns what goes in
    // the text at the note's place.
    std::string note(const pugi::xml_node& n, int depth) {
        // A note inside a note has nowhere to go in a book's note list.
        if (inNote_) return "";
        // Only note-class "endnote" makes an endnote; any other value or none makes a footnote.
        bool endnote = std::string_view(attrByLocal(n, "note-class").value()) == "endnote";
        std::vector<std::string> lines;
        inNote_ = true;
        collectLines(childByLocal(n, "note-body"), lines, depth + 1);
        inNote_ = false;
        std::string html;
        for (const std::string& l : lines) {
            if (!html.empty()) html += "<br>";
            html += l;
        }
        return notes_.add(endnote ? NoteList::Kind::End : NoteList::Kind::Foot, std::move(html));
    }

    // The first image whose picture can be used ends the frame. Images that yield no source are
    // skipped so that a later rendering can be tried. Text-box lines are appended with <br>.
    void frame(const pugi::xml_node& f, std::string& out, int depth) {
        for (pugi::xml_node c : f.children()) {
            std::string_view name = localName(c);
            if (name == "image") {
                std::string src = picture(attrByLocal(c, "href").value());
                if (src.empty()) continue;
                out += "<img src=\"" + src + "\"";
                // The frame's name is used as the alt text.
                std::string alt = attrByLocal(f, "name").value();
                if (!alt.empty()) out += " alt=\"" + html::escapeAttr(alt) + "\"";
                out += ">";
                return;  // further images of a frame are other renderings of the same picture
            }
            if (name == "text-box") {
                std::vector<std::string> lines;
                collectLines(c, lines, depth + 1);
                for (const std::string& l : lines) {
                    if (!out.empty()) out += "<br>";
                    out += l;
                }
            }
        }
    }

    // Each path is read and encoded at most once; a picture that fails is cached as "" too, so it
    // is not retried.
    std::string picture(std::string_view href) {
        // "./Pictures/a.png" and "Pictures/a.png" share one cache entry.
        if (href.substr(0, 2) == "./") href.remove_prefix(2);
        std::string path(href);
        if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
        std::string src;
        std::string lower = asciiLower(path);
        auto ends = [&](std::string_view ext) {
            // The name must be longer than the extension, so a bare ".png" does not count.
            return lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
        };
        std::string type = ends(".png")                     ? "image/png"
                           : ends(".jpg") || ends(".jpeg")  ? "image/jpeg"
                           : ends(".gif")                   ? "image/gif"
                           : ends(".webp")                  ? "image/webp"
                                                            : "";
        // Only known picture types inside Pictures/ are read; any other picture yields "" and is
        // left out.
        if (path.rfind("Pictures/", 0) == 0 && !type.empty()) {
            auto bytes = archivePicture(zip_, path);
            if (bytes) src = "data:" + type + ";base64," + base64Encode(*bytes);
            else if (bytes.error() == PICTURE_TOO_LARGE) tooLargePictures = true;
        }
        pictures_[path] = src;
        return src;
    }

    // Both are references, so the zip reader and the styles must outlive the Reader.
    const zip::Reader& zip_;
    const Styles& styles_;
    NoteList notes_;
    std::map<std::string, std::string> pictures_;
    bool inNote_ = false;
};

// Like docx::loadPart, but keeps white space between elements: in ODF text a
// lone space between two spans is a word space.
bool loadText(const zip::Reader& zip, std::string_view path, pugi::xml_document& doc) {
    // Fails when the part is absent, cannot be read, or does not parse. parse_ws_pcdata keeps text
    // nodes that hold only white space.
    if (!zip.has(path)) return false;
    auto bytes = zip.read(path);
    return bytes.ok() && doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                         pugi::encoding_auto)
                                 .status == pugi::status_ok;
}

// Leaves result untouched when meta.xml is missing or does not load. The initial creator is
// preferred over the last one to edit the file.
void readMeta(const zip::Reader& zip, ConvertResult& result) {
    pugi::xml_document doc;
    if (!docx::loadPart(zip, "meta.xml", doc)) return;
    pugi::xml_node meta = childByLocal(doc.document_element(), "meta");
    std::string initial, creator;
    for (pugi::xml_node n : meta.children()) {
        std::string_view name = localName(n);
        // Values are made valid UTF-8 and trimmed; if an element is repeated, the last one wins.
        std::string value = text::trim(text::toValidUtf8(allText(n)));
        if (name == "title") result.title = value;
        else if (name == "initial-creator") initial = value;
        else if (name == "creator") creator = value;
    }
    result.author = initial.empty() ? creator : initial;
}

}  // namespace

}  // namespace odt

Result<ConvertResult> convertOdt(std::string_view bytes, const ConvertOptions& options) {
    // Opened with the manuscript limits; a failure to open is passed on as the error.
    auto opened = zip::Reader::open(std::string(bytes), docx::manuscriptZipLimits());
    if (!opened) return fail(opened.error());
    const zip::Reader& zip = *opened;
    // The text-size limit is checked before any XML is parsed.
    if (holdsTooMuchText(zip, options.maxText)) return fail(tooMuchText(options.maxText));
    if (!zip.has("content.xml")) return fail("That file isn’t an OpenDocument text: it has no text part.");
    pugi::xml_document content;
    if (!odt::loadText(zip, "content.xml", content))
        return fail("That OpenDocument text is damaged: its text can’t be read.");
    pugi::xml_node text =
        odt::childByLocal(odt::childByLocal(content.document_element(), "body"), "text");
    if (!text) return fail("That OpenDocument text is damaged: its text can’t be read.");

    odt::Styles styles;
    pugi::xml_document stylesDoc;
    // styles.xml is optional; without it, only the content's own styles are known.
    if (docx::loadPart(zip, "styles.xml", stylesDoc)) styles.read(stylesDoc.document_element());
    // Automatic styles of the content come last so they win over a same-named one.
    styles.read(content.document_element());

    ConvertResult result;
    // The result says its headings carry levels.
    result.headingLevels = true;
    odt::readMeta(zip, result);
    odt::Reader reader(zip, styles);
    // The body HTML goes through promoteChapterLines and then finishHTML, in that order.
    result.html = finishHTML(promoteChapterLines(reader.body(text)));
    // The picture warning is added at most once, however many pictures were left out.
    if (reader.tooLargePictures) result.warnings.emplace_back(PICTURE_TOO_LARGE);
    return result;
}

}  // namespace orvelle::import
