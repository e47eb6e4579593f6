// The content blocks of an element, laid down the pages one after another:
// paragraphs in their roles, empty lines and ornamental breaks, subheads,
// pictures (framed, shaped, captioned or floated beside the text), tables,
// code, callouts, lists, chat messages, aligned lines, quotations, verse and
// notes. Everything is set with the engine's paragraph and line machinery;
// the boxes and rules some blocks carry are painted underneath their text
// once the block is down, because only then is it known where it landed.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/data.h"
#include "core/base/text.h"
#include "core/print/engine.h"
#include "core/print/shaping_faces.h"
#include "core/render/blocks.h"
#include "core/render/print_links.h"

namespace orvelle::print {
namespace {

using json::Json;

// The three bullets that make a scene break visible where an empty line
// would vanish at the top or foot of a page.
constexpr std::string_view SCENE_BULLETS = "\u2022   \u2022   \u2022";
// The no-break space stands in for empty code lines, runs of code spaces and empty verse lines, so
// each still takes a line's height and is not collapsed or broken.
constexpr std::string_view NBSP = "\u00A0";
// Fraction of a chat line's height from the line's top down to its baseline, used when bubble sets
// its lines.
constexpr double BASELINE_DROP = 0.78;

// ---- reading the model defensively ----

const Json& field(const Json& record, std::string_view key) {
    // A shared null value returned by reference, so lookups such as field(field(style, "subhead"),
    // "2") chain without checks and the reference stays valid after the call.
    static const Json NONE;
    // Arrays, strings, numbers and null have no fields, so every key asked of them comes back as
    // the null value.
    if (!record.is_object()) return NONE;
    auto it = record.find(key);
    return it == record.end() ? NONE : *it;
}

// Only a real string counts: a number stored under the key gives `otherwise`, not its text.
std::string str(const Json& record, std::string_view key, std::string_view otherwise = "") {
    const Json& value = field(record, key);
    return value.is_string() ? value.get<std::string>() : std::string(otherwise);
}

// Only a JSON number counts: a value stored as the string "3" gives `otherwise`.
double num(const Json& record, std::string_view key, double otherwise) {
    const Json& value = field(record, key);
    return value.is_number() ? value.get<double>() : otherwise;
}

// Only a boolean true counts as set; the string "true" or the number 1 reads as false.
bool flag(const Json& record, std::string_view key) {
    const Json& value = field(record, key);
    return value.is_boolean() && value.get<bool>();
}

// A list of texts; anything that is not text is left out.
std::vector<std::string> texts(const Json& record, std::string_view key) {
    // A non-text item becomes an empty string in its place rather than being dropped, so positions
    // still match the index-keyed "subs" and "aligns" records; callers skip such entries with
    // blank().
    std::vector<std::string> out;
    const Json& value = field(record, key);
    if (!value.is_array()) return out;
    for (const Json& item : value)
        if (item.is_string()) out.push_back(item.get<std::string>());
        else out.emplace_back();
    return out;
}

// Whether any text of a block carries a footnote marker: such a block is
// never laid twice, or its note would be taken twice.
bool holdsFootnote(const Json& value) {
    // Searches each string, and recursively each array element and object value, for the marker
    // attribute; numbers, booleans and null never hold one.
    if (value.is_string()) return value.get_ref<const std::string&>().find("data-fn=") != std::string::npos;
    if (value.is_array() || value.is_object())
        for (const Json& item : value)
            if (holdsFootnote(item)) return true;
    return false;
}

// True for markup that is only whitespace or a lone line break written as "<br/>" or "<br>".
bool blank(std::string_view html) {
    std::string t = text::trim(html);
    return t.empty() || t == "<br/>" || t == "<br>";
}

// Markup without its tags, entities read.
std::string plainText(std::string_view html) {
    // Everything from '<' to the next '>' is dropped, then entities are decoded, so "&lt;b&gt;"
    // survives as the literal text "<b>" rather than being stripped as a tag.
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    return render::unescapeHTML(out);
}

// Upper-cases the letters of markup, leaving its tags, classes and
// entities as written, so that spans inside keep their look.
std::string upperText(std::string_view html, std::string_view language) {
    // Ordinary characters gather in `pending` and are upper-cased together with the model's
    // language; each tag or entity first flushes `pending` and is then copied unchanged.
    std::string out, pending;
    auto flushText = [&] {
        if (!pending.empty()) out += text::toUpper(pending, language);
        pending.clear();
    };
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        // A '<' with no later '>', or a '&' with no later ';', is ordinary text and is upper-cased
        // with its neighbours.
        if (c == '<' || c == '&') {
            std::size_t end = html.find(c == '<' ? '>' : ';', i);
            if (end == std::string_view::npos) {
                pending += c;
                ++i;
                continue;
            }
            flushText();
            out.append(html.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        pending += c;
        ++i;
    }
    flushText();
    return out;
}

// a … z, aa, ab … (bijective base 26).
std::string letterNumber(int n, bool upper) {
    // Bijective base 26 has no zero digit: 26 gives "z", 27 gives (26 % 26 = 0 → 'a', then 26 / 26
    // = 1 → 'a') "aa"; zero or a negative n gives an empty string.
    std::string out;
    while (n > 0) {
        int d = (n - 1) % 26;
        out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + d));
        n = (n - 1) / 26;
    }
    return out;
}

// One line of code as text the paragraph machinery keeps as written: tabs
// as four spaces, leading spaces and runs of spaces as no-break spaces
// (single spaces between words stay breakable), an empty line one no-break
// space so that it still takes its height.
std::string codeLine(std::string_view line) {
    // Tabs become four spaces wherever they stand, not up to a tab stop, and carriage returns are
    // dropped.
    std::string expanded;
    for (char c : line) {
        if (c == '\t') expanded += "    ";
        else if (c != '\r') expanded += c;
    }
    // An empty source line would otherwise set no text and take no height.
    if (expanded.empty()) return std::string(NBSP);
    std::string out;
    std::size_t i = 0;
    while (i < expanded.size()) {
        // A run of non-space characters is copied escaped, so a '<' or '&' in the code prints as
        // itself instead of being read as markup.
        if (expanded[i] != ' ') {
            std::size_t next = expanded.find(' ', i);
            if (next == std::string::npos) next = expanded.size();
            out += render::escapeHTML(std::string_view(expanded).substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t end = expanded.find_first_not_of(' ', i);
        if (end == std::string::npos) end = expanded.size();
        std::size_t run = end - i;
        // Example: "  x  = 1" gives two no-break spaces (line start), "x", two no-break spaces (a
        // run), "=", a plain space and "1"; only that last single space can break.
        if (i == 0 || run >= 2)
            for (std::size_t k = 0; k < run; ++k) out += NBSP;
        else out += ' ';
        i = end;
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    // Always yields at least one line: an empty text gives one empty line, and "a\n" gives "a" and
    // "", which codeLine then prints as a blank line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Em spaces at the start of a verse line, as characters or entities:
// removed, and their count returned.
int takeEmSpaces(std::string& html) {
    int count = 0;
    // Past the start tags the line opens with.
    std::size_t from = 0;
    // Skips the start tags at the very beginning; a closing tag or the first text character ends
    // the skip, so em spaces after text are left alone.
    while (from < html.size() && html[from] == '<' && html.compare(from, 2, "</") != 0) {
        std::size_t end = html.find('>', from);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    std::size_t at = from;
    while (true) {
        if (html.compare(at, 3, "\u2003") == 0) at += 3;
        else if (html.compare(at, 6, "&emsp;") == 0) at += 6;
        else if (html.compare(at, 7, "&#8195;") == 0) at += 7;
        else break;
        ++count;
    }
    // Only the em spaces are cut out; the leading tags stay in place.
    html.erase(from, at - from);
    return count;
}

// Markup cut at its line breaks into lines, each still well formed: a
// break inside an inline element closes it and opens it again on the next
// line, so an italic stanza stays italic line by line.
std::vector<std::string> splitAtBreaks(std::string_view html) {
    // Starts with one empty line, so the result is never empty, even for empty markup.
    std::vector<std::string> lines(1);
    // Example: "<i>a<br/>b</i>" becomes "<i>a</i>" and "<i>b</i>": at the break the open "<i>" is
    // closed, and reopened with its attributes at the start of the next line.
    std::vector<std::string> open;  // start tags in force, outermost first
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            std::size_t next = html.find('<', i);
            if (next == std::string_view::npos) next = html.size();
            lines.back().append(html.substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t end = html.find('>', i);
        if (end == std::string_view::npos) {
            lines.back().append(html.substr(i));
            break;
        }
        std::string_view tag = html.substr(i, end - i + 1);
        i = end + 1;
        // The name ends at whitespace, '/' or '>', so "<br/>" and "<br >" both read as "br".
        std::size_t nameEnd = tag.find_first_of(" \t\n/>", 1);
        if (tag.size() > 1 && tag[1] == '/') {
            std::size_t closeEnd = tag.find_first_of(" \t\n>", 2);
            std::string name(tag.substr(2, closeEnd - 2));
            // Removes the innermost open tag with this name; the name must be followed by a space
            // or '>' in the start tag, so "</b>" never closes an open "<blockquote>".
            for (std::size_t k = open.size(); k-- > 0;)
                if (open[k].compare(1, name.size(), name) == 0 &&
                    open[k].find_first_of(" >", 1) == name.size() + 1) {
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            lines.back().append(tag);
            continue;
        }
        std::string name(tag.substr(1, nameEnd == std::string_view::npos ? tag.size() - 2 : nameEnd - 1));
        if (name == "br") {
            // Closes innermost first, then reopens outermost first, keeping the nesting well
            // formed on both lines.
            for (std::size_t k = open.size(); k-- > 0;) {
                std::size_t n = open[k].find_first_of(" >", 1);
                lines.back() += "</" + open[k].substr(1, n - 1) + ">";
            }
            lines.emplace_back();
            for (const std::string& t : open) lines.back() += t;
            continue;
        }
        lines.back().append(tag);
        // Self-closing tags and the void img and wbr elements take no end tag, so they are not
        // kept as open.
        bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (!selfClosing && name != "img" && name != "wbr") open.emplace_back(tag);
    }
    return lines;
}

// The part of a block on one page: where its box or rule goes.
struct Span {
    // Index into the engine's pages.
    int page = 0;
    // Vertical extent, in page coordinates, that the box or rule covers on this page.
    double top = 0, bottom = 0;
    // paintUnder inserts at this index, so what it paints comes before, and therefore under, the
    // block's own text.
    std::size_t at = 0;  // where the block's own operations begin there
    // Mark the block's first and last parts, where some looks trim or round their ends.
    bool first = false, last = false;
};

// What a block changes, so that a kept block can be taken back and laid
// again on a fresh page.
struct Snapshot {
    // Number of pages before the block; pages after it are discarded on restore.
    std::size_t pageCount = 0;
    int page = -1;
    // Operation count on the current page, to cut its operations back to.
    std::size_t ops = 0;
    double y = 0;
    // The current page's note state, copied only when the engine holds notes for that page.
    PageNotes notes;
    int fnCount = 0;
    // Footnote material carried to the next page, which the block may have changed.
    std::vector<NoteChunk> fnCarry;
    // Running number of the last ordered-list item, which a continued list reads.
    int listRun = 0;
    std::optional<Wrap> wrap;
    // Count of the engine's line parts, cut back by resize on restore.
    std::size_t lineParts = 0;
};

struct Frame {
    // `rule` is the stroke width (zero means no frame); `gap` is the space between picture and
    // frame.
    double rule = 0, gap = 0;
    // `twice` adds a second rectangle; `rules` draws only lines above and below in place of a
    // rectangle.
    bool twice = false, rules = false;
};

// Lays one element's blocks through the engine, reading the model's style and the element's own
// record; the engine's current page, y and wrap state are shared with every method here.
class Blocks {
public:
    Blocks(Engine& engine, int el)
        : e(engine), el(el), element(elementOf(engine, el)), style(field(engine.model, "style")) {
        size = e.size;
        lead = e.lead;
        spaced = flag(style, "spaced");
        // Spaced styles use no first-line indent; otherwise the default is 1.3 em, e.g. 14.3 pt at
        // an 11 pt size.
        indent = spaced ? 0 : size * num(style, "indentSize", 1.3);
        // Scaled so that the default paraSpace of 0.7 gives half a line: with a 14 pt lead, 0.7
        // gives 7 pt and 1.4 gives 14 pt.
        paraAfter = spaced ? 0.5 * lead * num(style, "paraSpace", 0.7) / 0.7 : 0;
        align = str(style, "align");
        if (align.empty()) align = "justify";
        accessible = flag(style, "accessible");
        special = str(element, "special");
        bodyMatter = flag(element, "bodyMatter");
        flourish = flag(element, "flourish");
        colour = flag(e.model, "colorImages");
    }

    void lay() {
        const Json& blocks = field(element, "blocks");
        if (!blocks.is_array()) return;
        // A picture floated in the previous element must not wrap text in this one.
        e.clearWrap();
        for (const Json& block : blocks) {
            if (!block.is_object()) continue;
            // Compared by address with the array's last entry; if that last entry is not an
            // object, no block is marked closing.
            closing = &block == &blocks.back();
            // Only paragraphs run beside a floated picture.
            if (str(block, "type") != "p") e.clearWrap();
            bool keep = flag(block, "keep"), keepNext = flag(block, "keepNext");
            // Keeping is tried only on an opened page that is not already at its top, where moving
            // would gain nothing, and never for a block holding a footnote marker.
            if ((keep || keepNext) && e.page >= 0 && !e.atTop() && !holdsFootnote(block)) layKept(block, keep, keepNext);
            else layBlock(block);
        }
    }

private:
    Engine& e;
    int el;
    const Json& element;
    const Json& style;
    double size = 11, lead = 14, indent = 0, paraAfter = 0;
    bool spaced = false, accessible = false, bodyMatter = false, flourish = false, colour = false;
    bool closing = false;  // laying the element's last block
    std::string align, special;

    // A missing "elements" array or an out-of-range index gives an empty object, whose absent
    // "blocks" makes lay() do nothing.
    static const Json& elementOf(const Engine& engine, int el) {
        static const Json NONE = Json::object();
        const Json& elements = field(engine.model, "elements");
        if (!elements.is_array() || el < 0 || static_cast<std::size_t>(el) >= elements.size()) return NONE;
        return elements[static_cast<std::size_t>(el)];
    }

    void begin() {
        // Pages are opened lazily: every block calls this before it reads the current page or
        // pushes operations.
        if (e.page < 0) e.newPage(el);
    }

    // ---- keeping blocks together ----

    Snapshot snapshot() const {
        Snapshot s;
        s.pageCount = e.pages.size();
        s.page = e.page;
        // Indexes e.pages by e.page, so a page must already be open; layKept is only called when
        // e.page >= 0.
        s.ops = e.pages[static_cast<std::size_t>(e.page)].ops.size();
        s.y = e.y;
        if (static_cast<std::size_t>(e.page) < e.notes.size()) s.notes = e.notes[static_cast<std::size_t>(e.page)];
        s.fnCount = e.pages[static_cast<std::size_t>(e.page)].fnCount;
        s.fnCarry = e.fnCarry;
        s.listRun = e.listRun;
        s.wrap = e.wrap;
        s.lineParts = e.lineParts.size();
        return s;
    }

    void restore(Snapshot& s) {
        // Pages opened by the trial lay are dropped together with their notes.
        e.pages.erase(e.pages.begin() + static_cast<std::ptrdiff_t>(s.pageCount), e.pages.end());
        if (e.notes.size() > s.pageCount)
            e.notes.erase(e.notes.begin() + static_cast<std::ptrdiff_t>(s.pageCount), e.notes.end());
        e.page = s.page;
        // The page where the block began is cut back to its operations and footnote count from
        // before the block.
        Page& page = e.pages[static_cast<std::size_t>(s.page)];
        page.ops.erase(page.ops.begin() + static_cast<std::ptrdiff_t>(s.ops), page.ops.end());
        page.fnCount = s.fnCount;
        if (static_cast<std::size_t>(s.page) < e.notes.size()) e.notes[static_cast<std::size_t>(s.page)] = std::move(s.notes);
        e.y = s.y;
        e.fnCarry = std::move(s.fnCarry);
        e.listRun = s.listRun;
        e.wrap = s.wrap;
        e.lineParts.resize(s.lineParts);
    }

    void layKept(const Json& block, bool keep, bool keepNext) {
        // Lays the block once, and if it ends badly, takes it back and lays it once more on a new
        // page; that second lay is kept whatever it gives.
        Snapshot s = snapshot();
        layBlock(block);
        std::size_t started = e.pages.size() - s.pageCount;
        // Broken over exactly one page turn: it fits on a fresh page. One
        // that needs more pages than that breaks wherever it starts.
        bool broke = keep && started == 1;
        // A keep-with-next block is stranded when fewer than two lines remain below it: with a
        // limit of 600, a lead of 14 and y at 575, 575 + 28 = 603 > 600.5, so it moves.
        bool stranded = keepNext && started <= 1 && e.y + 2 * lead > e.limit() + 0.5;
        if (!broke && !stranded) return;
        restore(s);
        e.newPage(el);
        layBlock(block);
    }

    // ---- the blocks ----

    void layBlock(const Json& block) {
        const std::string type = str(block, "type");
        if (type == "p") paragraph(block);
        else if (type == "space") emptyLine();
        else if (type == "break") ornament();
        else if (type == "pagebreak") {
            // Makes sure a page exists before asking for the next one.
            begin();
            e.newPage(el);
        } else if (type == "notepara") notePara(block);
        else if (type == "subhead") subhead(block);
        else if (type == "image") picture(block);
        else if (type == "table") table(block);
        else if (type == "code") code(block);
        else if (type == "callout") callout(block);
        else if (type == "list") list(block);
        else if (type == "texts") chat(block);
        else if (type == "center") centred(block);
        else if (type == "quote") quote(block, false);
        else if (type == "verse") quote(block, true);
        else if (type == "note") note(block);
        else if (!str(block, "html").empty()) {
            // A kind of block this engine does not know still prints its text.
            ParagraphOptions o;
            // Any other type that carries markup is set as a plain body paragraph in the style's
            // alignment and spacing.
            o.align = align;
            o.after = paraAfter;
            text(str(block, "html"), o);
        }
    }

    void text(std::string_view html, const ParagraphOptions& options) {
        begin();
        e.paragraph(html, el, options);
    }

    // A hanging indent: the first line at `left`, the others `hang` further in.
    static void hanging(ParagraphOptions& o, double left, double hang) {
        // Example: left 0, hang 16.5 gives left 16.5 and indent -16.5, so the first line starts at
        // 0 and the turnover lines at 16.5.
        o.left = left + hang;
        o.indent = -hang;
    }

    // Any occurrence of the word anywhere in the markup, such as in a class name, counts.
    static bool hasDropCap(std::string_view html) { return html.find("dropcap") != std::string_view::npos; }

    void paragraph(const Json& block) {
        // Markup prepared for print wins over the general markup when both are present.
        std::string html = str(block, "printHtml");
        if (html.empty()) html = str(block, "html");
        const std::string role = str(block, "role");
        const bool attr = flag(block, "attr");
        ParagraphOptions o;
        o.align = align;
        // Front- and back-matter elements marked as special get their own settings here;
        // everything else is body text set by paragraph role.
        if (special == "copyright") {
            o.align = "left";
            o.scale = 0.82;
            o.after = 0.5 * lead;
        } else if (special == "dedication" && !flag(element, "prose")) {
            const Json& own = field(element, "headOwn");
            o.align = "center";
            // Italic unless the heading record's "text" is "plain"; a missing record therefore
            // gives italic.
            o.base.italic = str(own, "text") != "plain";
            if (str(own, "tsize") == "small") o.scale = 0.9;
            o.after = 0.2 * lead;
        } else if (special == "epigraph") {
            if (attr) {
                o.align = "right";
                o.base.smallcaps = true;
            } else {
                o.align = "left";
                o.base.italic = true;
            }
            // Epigraphs are inset 1.5 em on both sides; attribution lines are set right in small
            // capitals, quotations left in italic.
            o.left = o.right = 1.5 * size;
        } else if (special == "alsoby") {
            o.align = str(style, "headAlign") == "left" ? "left" : "center";
            o.after = 0.3 * lead;
        } else if (special == "bibliography") {
            o.align = "left";
            hanging(o, 0, 1.5 * size);
            o.scale = 0.9;
            o.after = 0.3 * lead;
        } else if (special == "glossary") {
            o.align = "left";
            hanging(o, 0, 1.5 * size);
            o.after = 0.3 * lead;
            o.nohyph = true;
        } else if (special == "blurbs") {
            if (attr) {
                o.align = "right";
                o.base.smallcaps = true;
                o.after = 0.8 * lead;
            } else {
                o.after = 0.1 * lead;
            }
        } else {
            if (role == "first") {
                // The opening paragraph takes a drop cap only when the element allows a flourish;
                // a paragraph after a scene break, or an unindented one, takes one whenever its
                // markup asks for it.
                o.dropcap = flourish && hasDropCap(html);
                o.firstLineCaps = flag(block, "firstLine");
            } else if (role == "after-break") {
                // After a scene break the paragraph is indented only in body matter whose style
                // asks for it; otherwise it starts flush.
                if (bodyMatter && str(style, "afterBreak") == "indent") o.indent = indent;
                o.dropcap = hasDropCap(html);
                o.firstLineCaps = flag(block, "firstLine");
            } else if (role == "noindent") {
                o.dropcap = hasDropCap(html);
                o.firstLineCaps = flag(block, "firstLine");
            } else {
                // Any other role, or none, is an ordinary indented paragraph.
                o.indent = indent;
            }
            o.after = paraAfter;
            // Spaced styles set paragraphs half a line apart on purpose.
            o.grid = !spaced;
            // Tells the engine this is the element's last paragraph, and only in body matter.
            o.closing = closing && bodyMatter;
        }
        text(html, o);
    }

    // An empty line: space, or in the body a scene break that is shown
    // where blank space alone would go unnoticed.
    void emptyLine() {
        begin();
        // Outside the body an empty line is a fixed 0.6 of a line of space, with nothing drawn.
        if (!bodyMatter) {
            e.y += 0.6 * lead;
            return;
        }
        // `low` means fewer than two lines remain before the page's limit.
        bool low = e.y + 2 * lead > e.limit();
        if (!e.atTop() && !low) {
            e.y += lead;
            return;
        }
        // A scene break that would fall at a page foot is moved to the top of the next page, where
        // it is drawn as bullets.
        if (low) e.newPage(el);
        const Json& clarify = field(style, "clarify");
        // When the style turns clarifying off, nothing is drawn and y does not move, so no blank
        // line opens the page.
        if (clarify.is_boolean() && !clarify.get<bool>()) return;  // nothing shows; no blank line at a page top
        const Face* face = e.fam("body", RunStyle{});
        if (face) {
            double sz = 0.7 * size;
            TextOp op;
            op.text = std::string(SCENE_BULLETS);
            op.face = face->key;
            op.size = sz;
            // Centred in the column: with a 300 pt column and bullets 40 pt wide they start 130 pt
            // from the column's left edge.
            op.x = e.cur().x + (e.colW - e.measure(face, op.text, sz)) / 2;
            op.y = e.y + 0.72 * lead;
            e.push(std::move(op));
        }
        e.y += lead;
    }

    void ornament() {
        begin();
        // "around" is space above and below, "box" the ornament's band and "img" the ornament's
        // height, all in lines; with ornamentSize 1 they default to 0.4, 1 and 0.9.
        const Json& spacing = field(style, "breakLines");
        double ornamentSize = num(style, "ornamentSize", 1);
        double around = num(spacing, "around", 0.4);
        double img = num(spacing, "img", 0.9 * ornamentSize);
        double box = num(spacing, "box", 1 + 0.9 * (ornamentSize - 1));
        // Room is asked for the whole break, 1.8 lines by default.
        e.ensure((2 * around + box) * lead, el);
        // At a page top no space is added above the ornament.
        if (!e.atTop()) e.y += around * lead;
        auto it = e.res.images.find(std::string_view("ornament"));
        if (it != e.res.images.end()) {
            double h = img * lead;
            double aspect = it->second.aspect > 0 ? it->second.aspect : 1;
            double w = h * aspect;
            // Example: a 14 pt lead gives a 12.6 pt tall ornament; with aspect 3 it is 37.8 pt
            // wide, and anything wider than the column is narrowed to it with its height cut to
            // match.
            if (w > e.colW) {
                w = e.colW;
                h = w / aspect;
            }
            ImageOp op;
            op.key = "ornament";
            op.x = e.cur().x + (e.colW - w) / 2;
            // Centred vertically in the band of box × lead.
            op.y = e.y + (box * lead - h) / 2;
            op.w = w;
            op.h = h;
            e.push(std::move(op));
        }
        // When there is no ornament picture the band and its spacing are still taken, so the break
        // shows as space.
        e.y += (box + around) * lead;
    }

    void notePara(const Json& block) {
        ParagraphOptions o;
        o.align = "left";
        // Notes hang by 1.5 em at 88% size; widow control is off so short notes can split freely.
        hanging(o, 0, 1.5 * size);
        o.scale = 0.88;
        o.after = 0.3 * lead;
        o.noWidow = false;
        text(str(block, "html"), o);
    }

    void subhead(const Json& block) {
        begin();
        // A non-number level reads as 1; 0 becomes 1 and 7 becomes 5.
        int level = std::clamp(static_cast<int>(num(block, "level", 1)), 1, 5);
        // The look is taken from the style's subhead record keyed by the level as text, "1" to
        // "5".
        const Json& look = field(field(style, "subhead"), std::to_string(level));
        std::string casing = str(look, "case");
        std::string own = str(look, "align");
        // Without a record for the level, levels 3 to 5 are set left and levels 1 and 2 use the
        // style's heading alignment.
        if (!look.is_object()) own = level >= 3 ? "left" : "";
        // Default casing: small capitals for level 1, italic for level 2, plain below.
        if (casing.empty()) casing = level == 1 ? "smallcaps" : level == 2 ? "italic" : "plain";
        ParagraphOptions o;
        o.role = "head";
        std::string html = str(block, "html");
        if (casing == "smallcaps") {
            // Accessible styles use bold in place of small capitals.
            if (accessible) o.base.bold = true;
            else o.base.smallcaps = true;
        } else if (casing == "italic") {
            o.base.italic = true;
        } else if (casing == "bold") {
            o.base.bold = true;
        } else if (casing == "upper") {
            // Only the letters are upper-cased, leaving tags and entities as written, and the caps
            // get 0.1 tracking.
            html = upperText(html, str(e.model, "lang", "en"));
            o.base.track = 0.1;
        }
        if (accessible) o.align = "left";
        else if (!own.empty()) o.align = own;
        else o.align = str(style, "headAlign") == "left" ? "left" : "center";
        double scale = num(look, "size", 1);
        // A zero, negative or unit size leaves the paragraph at its default scale.
        if (scale > 0 && scale != 1) o.scale = scale;
        // Four lines of room are asked for so a subhead is not left alone at a page foot.
        e.ensure(4 * lead, el);
        o.before = 0.8 * lead;
        o.after = 0.3 * lead;
        o.keepTogether = true;
        o.noWidow = false;
        // The engine is called directly since begin() has already opened a page above.
        e.paragraph(html, el, o);
    }

    // ---- pictures ----

    Frame frameOf(std::string_view kind) const {
        Frame f;
        // Figures always get a 0.5 pt rule with no gap.
        if (kind == "figure") {
            f.rule = 0.5;
            return f;
        }
        // Other named kinds, such as portrait or qr, get no frame; only photos and unnamed
        // pictures read the style's frame.
        if (!kind.empty() && kind != "photo") return f;
        const Json* record = &field(style, "photoFrame");
        if (!record->is_object()) {
            // Models written before the frame record was carried name it only.
            record = nullptr;
            // Looks the named frame up in the options table; when several entries match the last
            // one is used, and no match means no frame.
            std::string name = str(style, "photo", "none");
            const Json& table = field(data::table("style_options.json"), "PHOTO_FRAMES");
            if (table.is_array())
                for (const Json& entry : table)
                    if (str(entry, "value") == name) record = &entry;
            if (!record) return f;
        }
        f.rule = num(*record, "rule", 0);
        f.gap = num(*record, "gap", 0);
        f.twice = flag(*record, "double");
        f.rules = flag(*record, "rules");
        return f;
    }

    // Returned by value because the fallback record is built here rather than held in the model.
    Json captionStyle() const {
        const Json& record = field(style, "captionStyle");
        if (record.is_object()) return record;
        std::string name = str(style, "caption", "italic");
        const Json& table = field(data::table("style_options.json"), "CAPTION_STYLES");
        if (table.is_array())
            for (const Json& entry : table)
                if (str(entry, "value") == name) return entry;
        // Neither a record nor a matching table entry: plain italic captions.
        return Json{{"italic", true}};
    }

    void pushPicture(const std::string& key, const Picture& picture, double x, double y, double w, double h,
                     std::string_view shape) {
        ImageOp op;
        op.key = key;
        if (shape.empty()) {
            op.x = x;
            op.y = y;
            op.w = w;
            op.h = h;
            e.push(std::move(op));
            return;
        }
        // The picture covers the shape's box and is cut to it.
        double aspect = picture.aspect > 0 ? picture.aspect : 1;
        double dw = w, dh = w / aspect;
        if (dh < h) {
            dh = h;
            dw = h * aspect;
        }
        op.x = x + (w - dw) / 2;
        op.y = y + (h - dh) / 2;
        op.w = dw;
        op.h = dh;
        // "circle" clips with a radius of half the width; any other shape gets corners rounded at
        // 8% of the shorter side.
        op.clip = Clip{x, y, w, h, shape == "circle" ? w / 2 : 0.08 * std::min(w, h)};
        e.push(std::move(op));
    }

    void rectangle(double x, double y, double w, double h, double rule) {
        // The sides run past the corners by half a rule so that they meet.
        double o = rule / 2;
        e.push(LineOp{x - o, y, x + w + o, y, rule, {}});
        e.push(LineOp{x - o, y + h, x + w + o, y + h, rule, {}});
        e.push(LineOp{x, y, x, y + h, rule, {}});
        e.push(LineOp{x + w, y, x + w, y + h, rule, {}});
    }

    void frame(double x, double y, double w, double h, const Frame& f) {
        if (f.rule <= 0) return;
        // Rules only: one line `gap` above the picture and one `gap` below, as wide as the
        // picture.
        if (f.rules) {
            e.push(LineOp{x, y - f.gap, x + w, y - f.gap, f.rule, {}});
            e.push(LineOp{x, y + h + f.gap, x + w, y + h + f.gap, f.rule, {}});
            return;
        }
        rectangle(x - f.gap, y - f.gap, w + 2 * f.gap, h + 2 * f.gap, f.rule);
        // The second rectangle is a fixed 2.5 pt outside the picture's edges, independent of
        // `gap`.
        if (f.twice) rectangle(x - 2.5, y - 2.5, w + 5, h + 5, f.rule);
    }

    static bool hasCaption(const Json& block) {
        const Json& c = field(block, "caption");
        return c.is_string() && !text::trim(c.get<std::string>()).empty();
    }

    // The caption under a picture `w` wide at `x`, set between insets
    // `left` and `right` of the column.
    void caption(const Json& block, double x, double w, double left, double right) {
        // A QR picture's caption line is the caption, a middle dot and the shortened address; the
        // address is escaped but the caption is kept as markup.
        std::string qr = str(block, "qr");
        if (!qr.empty()) {
            std::string line;
            if (hasCaption(block)) line = str(block, "caption") + " \u00B7 ";
            line += render::escapeHTML(render::shortAddress(qr));
            ParagraphOptions o;
            o.align = "center";
            o.base.sans = true;
            o.scale = 0.72;
            o.left = left;
            o.right = right;
            o.noWidow = false;
            text(line, o);
            e.y += 0.4 * lead;
            return;
        }
        if (!hasCaption(block)) return;
        Json look = captionStyle();
        // The style's rule is drawn at the current y, as wide as the picture, before the caption.
        if (flag(look, "rule")) {
            e.push(LineOp{x, e.y, x + w, e.y, 0.5, {}});
            e.y += 0.35 * lead;
        }
        ParagraphOptions o;
        // The caps look is small sans capitals with 0.08 tracking; otherwise the flags combine
        // over an 85% serif size.
        if (flag(look, "caps")) {
            o.base.sans = true;
            o.base.caps = true;
            o.base.track = 0.08;
            o.scale = 0.72;
        } else {
            o.base.smallcaps = flag(look, "smallcaps");
            o.base.sans = flag(look, "sans");
            o.base.italic = flag(look, "italic");
            o.scale = 0.85;
        }
        o.align = str(look, "align", "center");
        o.left = left;
        o.right = right;
        o.noWidow = false;
        text(str(block, "caption"), o);
    }

    void picture(const Json& block) {
        const std::string key = str(block, "src");
        auto found = e.res.images.find(key);
        // A source that is empty or not among the loaded pictures prints nothing and opens no
        // page.
        if (key.empty() || found == e.res.images.end()) return;  // not in the model: nothing to print
        const Picture& pic = found->second;
        begin();
        int sizeClass = static_cast<int>(num(block, "size", 4));
        // Size classes 1 to 4 give 25%, 45%, 70% and the whole column; anything else is treated as
        // 4.
        if (sizeClass < 1 || sizeClass > 4) sizeClass = 4;
        static constexpr double FRACTIONS[] = {0.25, 0.45, 0.7, 1};
        // Only size classes 3 and 4 may take a page of their own.
        const bool ownPage = flag(block, "page") && sizeClass >= 3;
        const std::string kind = str(block, "kind");
        const bool isQr = kind == "qr" || !str(block, "qr").empty();
        Frame f = frameOf(kind);
        // Room the frame needs on each side of the picture: 3 pt for a double frame, none when the
        // frame is only rules above and below, otherwise the frame's gap.
        double pad = f.rule <= 0 ? 0 : f.twice ? 3 : f.rules ? 0 : f.gap;
        std::string shape;
        if (kind == "portrait") {
            std::string look = str(style, "portrait");
            if (look == "circle") shape = "circle";
            else if (look == "rounded") shape = "rounded";
        }
        double aspect = pic.aspect > 0 ? pic.aspect : 1;
        if (shape == "circle" || isQr) aspect = 1;
        // Example: a 300 pt column at size 2 gives 135 pt, and a 4 pt pad allows up to 292, so 135
        // stands.
        double w = std::min(e.colW * FRACTIONS[sizeClass - 1], e.colW - 2 * pad);
        // A QR code is at least 62 pt wide, but never wider than the column.
        if (isQr) w = std::min(std::max(w, 62.0), e.colW);
        double h = w / aspect;
        const int captionLines = hasCaption(block) || isQr ? 2 : 0;
        double share = ownPage ? 0.85 : kind == "portrait" ? 0.4 : 0.7;
        // Height cap: the share of the text area minus two lines for a caption; an area of 600
        // with a 0.7 share and a 14 pt lead gives 420 − 28 = 392.
        double tallest = (e.limit() - e.top) * share - captionLines * lead;
        // Scaled down with its width: 300 × 600 at a 392 cap becomes 196 × 392. QR codes are left
        // at their size.
        if (h > tallest && tallest > 0 && !isQr) {
            w *= tallest / h;
            h = tallest;
        }
        std::string flow = str(block, "flow");
        // Only the two smaller classes float beside the text, and never on a page of their own.
        if (sizeClass <= 2 && (flow == "left" || flow == "right") && !ownPage) {
            wrapPicture(block, key, pic, w, h, pad, f, shape, flow, captionLines);
            return;
        }
        if (ownPage) {
            if (!e.atTop()) e.newPage(el);
            double total = h + 0.4 * lead + captionLines * lead;
            // The picture and its caption are centred vertically in the text area.
            e.y = e.top + std::max(0.0, (e.limit() - e.top - total) / 2);
        } else {
            // Room for the picture, a line of spacing and the caption lines, so they are not
            // parted.
            e.ensure(h + lead + captionLines * lead, el);
            if (!e.atTop()) e.y += 0.5 * lead;
        }
        double x = e.cur().x + (e.colW - w) / 2;
        pushPicture(key, pic, x, e.y, w, h, shape);
        frame(x, e.y, w, h, f);
        e.y += h + 0.4 * lead;
        caption(block, x, w, 0, 0);
        e.y += 0.3 * lead;
        // What follows a full-page picture starts on the next page.
        if (ownPage) e.newPage(el);
    }

    void wrapPicture(const Json& block, const std::string& key, const Picture& pic, double w, double h, double pad,
                     const Frame& f, const std::string& shape, const std::string& side, int captionLines) {
        // Gap between the picture's frame and the text running beside it.
        const double gap = 0.9 * size;
        e.clearWrap();
        // Asks for room for the picture, its frame, its caption at 0.9 lines each and one line of
        // text beside it.
        e.ensure(h + 2 * pad + captionLines * 0.9 * lead + lead, el);
        double top = e.y + pad;
        // A left picture sits `pad` inside the column's left edge, a right one `pad` inside its
        // right edge.
        double offset = side == "left" ? pad : e.colW - pad - w;
        double x = e.cur().x + offset;
        pushPicture(key, pic, x, top, w, h, shape);
        frame(x, top, w, h, f);
        int onPage = e.page;
        e.y = top + h + pad + 0.35 * lead;
        // The caption is set under the picture alone, its insets being the column space on either
        // side of it.
        caption(block, x, w, offset, e.colW - offset - w);
        Wrap wrap;
        wrap.side = side;
        // The width the following text must give up on the picture's side.
        wrap.w = w + 2 * pad + gap;
        wrap.bottom = e.y + 0.3 * lead;
        wrap.page = onPage;
        // If the caption stayed on the picture's page, y goes back to the picture's top so the
        // next paragraphs run beside it; if the caption ran on to another page, no wrap is set and
        // text continues after it.
        if (e.page == onPage) {
            e.wrap = wrap;
            e.y = top - pad;
        }
    }

    // ---- tables ----

    struct Cell {
        // The cell's words, broken into `lines` once column widths are known.
        std::vector<Word> words;
        std::vector<Line> lines;
    };

    void table(const Json& block) {
        const Json& rowsJson = field(block, "rows");
        // Nothing is printed and no page is opened for a table without rows.
        if (!rowsJson.is_array() || rowsJson.empty()) return;
        begin();
        // Table text is 86% of the body size, and cell padding is 0.42 of that size.
        const double tsize = 0.86 * size, tlead = 0.86 * lead, p = 0.42 * tsize;
        const double width = e.colW;
        const bool header = flag(block, "header");
        std::size_t columns = 0;
        for (const Json& row : rowsJson)
            if (row.is_array()) columns = std::max(columns, row.size());
        if (columns == 0) return;

        // Every cell's words, and per column the widest natural text and the
        // longest word.
        std::vector<std::vector<Cell>> rows;
        std::vector<double> natural(columns, 0), longest(columns, 0);
        for (const Json& row : rowsJson) {
            if (!row.is_array()) continue;
            RunStyle base;
            // Only the first row is bold, and only when the block has a header.
            base.bold = header && rows.empty();
            std::vector<Cell> cells(columns);
            for (std::size_t c = 0; c < columns; ++c) {
                std::string html = c < row.size() && row[c].is_string() ? row[c].get<std::string>() : "";
                cells[c].words = e.words(runsFromHTML(html, base), "body", tsize);
                double sw = e.spaceW("body", tsize), lineW = 0;
                bool lineStart = true;
                for (const Word& w : cells[c].words) {
                    // A forced line break starts a new measured line; `natural` keeps the widest
                    // line and `longest` the widest single word.
                    if (w.newline) {
                        lineW = 0;
                        lineStart = true;
                        continue;
                    }
                    lineW += w.width + (w.spaceBefore && !lineStart ? sw : 0);
                    lineStart = false;
                    natural[c] = std::max(natural[c], lineW);
                    longest[c] = std::max(longest[c], w.width);
                }
            }
            rows.push_back(std::move(cells));
        }

        std::vector<double> minimum(columns), wanted(columns), widths(columns);
        double sumWanted = 0, sumMinimum = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            // The minimum is the longest word plus padding, raised to the whole text or 28% of the
            // table when smaller, and capped at 1.6 times an equal share; with a 300 pt width, 3
            // columns, p = 4, a longest word of 40 and text of 200, it is min(max(48, 84), 160) =
            // 84.
            minimum[c] = std::min(std::max(longest[c] + 2 * p, std::min(natural[c] + 2 * p, 0.28 * width)),
                                  width / static_cast<double>(columns) * 1.6);
            wanted[c] = std::max(minimum[c], natural[c] + 2 * p);
            sumWanted += wanted[c];
            sumMinimum += minimum[c];
        }
        // When every column gets what it wants, the leftover is split equally: wants of 60, 80 and
        // 100 in 300 pt become 80, 100 and 120.
        if (sumWanted <= width) {
            double share = (width - sumWanted) / static_cast<double>(columns);
            for (std::size_t c = 0; c < columns; ++c) widths[c] = wanted[c] + share;
        } else {
            // Otherwise each column gets its minimum plus a share of the remaining space in
            // proportion to how much more it wanted.
            double rest = std::max(0.0, width - sumMinimum), want = sumWanted - sumMinimum;
            double total = 0;
            for (std::size_t c = 0; c < columns; ++c) {
                widths[c] = minimum[c] + (want > 0 ? rest * (wanted[c] - minimum[c]) / want : 0);
                total += widths[c];
            }
            // If the minimums alone exceed the width, every column is scaled down by the same
            // factor.
            if (total > width)
                for (double& w : widths) w *= width / total;
        }

        std::vector<double> heights;
        for (auto& cells : rows) {
            // Starts at one line, so a row whose cells are all empty still has a line's height.
            std::size_t most = 1;
            for (std::size_t c = 0; c < columns; ++c) {
                BreakOptions b;
                b.size = tsize;
                // Text is broken at the column width less the padding on both sides, never below 4
                // pt.
                b.width = std::max(4.0, widths[c] - 2 * p);
                b.align = "left";
                cells[c].lines = e.breakLines(std::move(cells[c].words), b);
                most = std::max(most, cells[c].lines.size());
            }
            heights.push_back(static_cast<double>(most) * tlead + 2 * p);
        }

        e.y += 0.5 * lead;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool repeatsHeader = header && r > 0;
            // A row that does not fit moves to a new page unless the page is already at its top,
            // so a row taller than a page is drawn where it is.
            if (e.y + heights[r] > e.limit() + 0.5 && !e.atTop()) {
                e.newPage(el);
                // On each page the table continues onto, the header row is drawn again before the
                // moved row.
                if (repeatsHeader) drawRow(rows[0], widths, heights[0], tlead, p, true, false);
            }
            if (!drawRow(rows[r], widths, heights[r], tlead, p, header && r == 0, true)) {
                // No room for the row's footnotes here: the row (under the
                // header again) goes to the next page, whose top always takes
                // them; the room asked for counts the header row too.
                e.newPage(el);
                placeRowNotes(rows[r], heights[r] + (repeatsHeader ? heights[0] : 0));
                if (repeatsHeader) drawRow(rows[0], widths, heights[0], tlead, p, true, false);
                drawRow(rows[r], widths, heights[r], tlead, p, header && r == 0, false);
            }
        }
        e.y += 0.6 * lead;
    }

    // A segment carrying a footnote id marks a footnote reference.
    static bool hasMarkers(const Line& line) {
        for (const Word& w : line.words)
            for (const Segment& s : w.segs)
                if (!s.fn.empty()) return true;
        return false;
    }

    static bool rowHasNotes(const std::vector<Cell>& cells) {
        for (const Cell& cell : cells)
            for (const Line& line : cell.lines)
                if (hasMarkers(line)) return true;
        return false;
    }

    // Numbers the footnote markers of lines set side by side for this page
    // and finds room for their notes, the lines' box `height` counting as
    // one line; false when the page has no room for them.
    bool takeNotes(const std::vector<Line*>& lines, double height) {
        std::vector<std::string> ids, markers;
        for (Line* line : lines)
            if (hasMarkers(*line)) e.numberMarkers(*line, ids, markers);
        // Lines without markers always fit.
        if (ids.empty()) return true;
        return e.addNotes(ids, height, markers);
    }

    bool placeRowNotes(std::vector<Cell>& cells, double rowHeight) {
        std::vector<Line*> lines;
        for (Cell& cell : cells)
            for (Line& line : cell.lines) lines.push_back(&line);
        return takeNotes(lines, rowHeight);
    }

    bool drawRow(std::vector<Cell>& cells, const std::vector<double>& widths, double height, double tlead, double p,
                 bool headerRow, bool withNotes) {
        if (withNotes && rowHasNotes(cells)) {
            // Markers renumbered on a trial copy: a refused row is set again
            // on the next page and numbered there.
            std::vector<Cell> trial = cells;
            if (!placeRowNotes(trial, height)) return false;
            cells = std::move(trial);
        }
        Page& page = e.cur();
        double x0 = page.x, top = e.y;
        double total = 0;
        for (double w : widths) total += w;
        // The header row gets a light grey fill drawn before its text.
        if (headerRow) {
            RRectOp fill;
            fill.x = x0;
            fill.y = top;
            fill.w = total;
            fill.h = height;
            fill.fill = Colour::fromGrey(0.92);
            fill.noStroke = true;
            e.push(fill);
        }
        double x = x0;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            for (std::size_t i = 0; i < cells[c].lines.size(); ++i)
                e.drawLine(e.cur().ops, cells[c].lines[i], x + p,
                           top + p + 0.8 * tlead + static_cast<double>(i) * tlead, std::max(4.0, widths[c] - 2 * p));
            x += widths[c];
        }
        // Grid lines: the row's top, bottom and left edge, then the right edge of every column.
        e.push(LineOp{x0, top, x0 + total, top, 0.5, {}});
        e.push(LineOp{x0, top + height, x0 + total, top + height, 0.5, {}});
        e.push(LineOp{x0, top, x0, top + height, 0.5, {}});
        x = x0;
        for (double w : widths) {
            x += w;
            e.push(LineOp{x, top, x, top + height, 0.5, {}});
        }
        e.y = top + height;
        return true;
    }

    // ---- blocks painted underneath ----

    struct Start {
        // The page, operation count and y at which a block began, taken by mark().
        int page;
        std::size_t ops;
        double y;
    };

    Start mark() const { return {e.page, e.cur().ops.size(), e.y}; }

    // Where the block that began at `start` lies on each page it reached.
    std::vector<Span> blockPages(const Start& start, double pad) const {
        std::vector<Span> spans;
        // Visits every page from the block's start to the current page; a page where the block set
        // no text or picture gives no span.
        for (int p = start.page; p <= e.page; ++p) {
            const Page& page = e.pages[static_cast<std::size_t>(p)];
            std::size_t from = p == start.page ? start.ops : 0;
            double high = 1e18, low = -1e18;
            bool any = false;
            for (std::size_t i = from; i < page.ops.size(); ++i) {
                const DrawOp& op = page.ops[i];
                // Footnote and decoration operations are not part of the block's extent.
                if (op.fn || op.deco) continue;
                if (const auto* t = std::get_if<TextOp>(&op.body)) {
                    // Text reaches one size above its baseline and 0.3 of its size below.
                    high = std::min(high, t->y - t->size);
                    low = std::max(low, t->y + 0.3 * t->size);
                    any = true;
                } else if (const auto* im = std::get_if<ImageOp>(&op.body)) {
                    high = std::min(high, im->y);
                    low = std::max(low, im->y + im->h);
                    any = true;
                }
            }
            if (!any) continue;
            Span s;
            s.page = p;
            s.at = from;
            // The first part starts at the y where the block began; later parts start `pad` above
            // their first content.
            s.top = p == start.page ? start.y : high - pad;
            double areaBottom = e.bottom - e.footHeight(p);
            // The last part ends at the current y, earlier parts `pad` below their content, and
            // none goes below the area above the page's footnotes.
            s.bottom = std::min(areaBottom, p == e.page ? e.y : low + pad);
            spans.push_back(s);
        }
        if (!spans.empty()) {
            spans.front().first = true;
            spans.back().last = true;
        }
        return spans;
    }

    // Inserts operations under a block's part of a page.
    void paintUnder(const Span& s, std::vector<OpBody> ops) {
        auto& pageOps = e.pages[static_cast<std::size_t>(s.page)].ops;
        std::vector<DrawOp> under;
        for (OpBody& op : ops) under.push_back(DrawOp{std::move(op), false, false});
        // Inserted at the block's first operation on that page, so they are drawn first and lie
        // under the text; the indexes of later operations shift by the number inserted.
        pageOps.insert(pageOps.begin() + static_cast<std::ptrdiff_t>(s.at), under.begin(), under.end());
    }

    double pageX(int p) const { return e.pages[static_cast<std::size_t>(p)].x; }

    // ---- code, callouts ----

    void code(const Json& block) {
        begin();
        // Space above the box is added before the start is marked, so the box begins after it.
        e.y += 0.5 * lead;
        const double pad = 0.6 * size;
        Start start = mark();
        e.y += 0.6 * pad;
        std::string body = str(block, "text");
        ParagraphOptions o;
        o.left = o.right = pad;
        o.align = "left";
        o.noWidow = false;
        o.scale = 0.8;
        o.base.mono = true;
        o.nohyph = true;
        o.code = true;
        // Each source line is its own paragraph, so lines are never joined or reflowed.
        for (const std::string& line : splitLines(body)) text(codeLine(line), o);
        e.y += 0.6 * pad;
        // After the text is down, a light grey box with 2 pt corners is painted under the code on
        // every page it reached.
        for (const Span& s : blockPages(start, 0.6 * pad)) {
            RRectOp box;
            box.x = pageX(s.page);
            box.y = s.top;
            box.w = e.colW;
            box.h = s.bottom - s.top;
            box.r = 2;
            box.fill = Colour::fromGrey(0.95);
            paintUnder(s, {box});
        }
        e.y += 0.5 * lead;
    }

    void callout(const Json& block) {
        begin();
        e.y += 0.5 * lead;
        const double pad = 0.9 * size;
        Start start = mark();
        // Top padding inside the callout, half an em below the marked start.
        e.y += 0.5 * size;
        std::string title = str(block, "title");
        if (!blank(title)) {
            ParagraphOptions o;
            o.role = "head";
            o.base.bold = true;
            o.align = "left";
            o.left = pad;
            o.right = 0.6 * pad;
            o.after = 0.15 * lead;
            text(title, o);
        }
        for (const std::string& item : texts(block, "items")) {
            if (blank(item)) continue;
            ParagraphOptions o;
            o.align = "left";
            o.left = pad;
            o.right = 0.6 * pad;
            o.scale = 0.95;
            o.after = 0.2 * lead;
            text(item, o);
        }
        e.y += 0.3 * size;
        static const std::map<std::string, std::string, std::less<>> KIND_COLOURS = {
            {"note", "#5a6b7d"}, {"tip", "#3f7d4f"}, {"warning", "#b4572b"}, {"plain", "#8a8a8a"}};
        Colour bar;
        // The side bar takes its colour from the callout kind only when colour pictures are on; an
        // unknown kind uses the note colour, and without colour the bar keeps a default Colour.
        if (colour) {
            auto it = KIND_COLOURS.find(str(block, "kind", "note"));
            if (it == KIND_COLOURS.end()) it = KIND_COLOURS.find("note");
            bar = Colour::fromHex(it->second).value_or(Colour{});
        }
        for (const Span& s : blockPages(start, 0.4 * size)) {
            RRectOp box;
            box.x = pageX(s.page);
            box.y = s.top;
            box.w = e.colW;
            box.h = s.bottom - s.top;
            box.fill = Colour::fromGrey(0.95);
            box.noStroke = true;
            RRectOp side = box;
            // A 3 pt bar, 1.5 pt in from the box's left edge, painted over the grey box.
            side.x = pageX(s.page) + 1.5;
            side.w = 3;
            side.fill = bar;
            paintUnder(s, {box, side});
        }
        e.y += 0.5 * lead;
    }

    // ---- lists ----

    void list(const Json& block) {
        begin();
        e.y += 0.3 * lead;
        const bool ordered = flag(block, "ordered");
        // A continued ordered list picks up numbering from the previous list: if that ended at 4,
        // this one starts at 5.
        int first = ordered && flag(block, "cont") ? e.listRun + 1 : 1;
        listItems(block, 0, first);
        // Every item counts, blank ones included, and only ordered lists change the running
        // number.
        if (ordered) e.listRun = first - 1 + static_cast<int>(texts(block, "items").size());
        e.y += 0.3 * lead;
    }

    void listItems(const Json& list, int depth, int first) {
        // Each nesting level indents a further 1.6 em.
        const double inset = 1.6 * size * (depth + 1);
        std::string type = str(list, "ltype");
        if (type.empty()) type = flag(list, "ordered") ? "1" : "bullet";
        const Json& subs = field(list, "subs");
        std::vector<std::string> items = texts(list, "items");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!blank(items[i])) {
                // A blank item is skipped but still uses its number, so the next item's number
                // keeps its place.
                int n = first + static_cast<int>(i);
                std::string marker = type == "1"   ? std::to_string(n) + "."
                                     : type == "a" ? letterNumber(n, false) + "."
                                     : type == "A" ? letterNumber(n, true) + "."
                                     : depth % 2 == 0 ? "\u2022"
                                                      : "\u2013";
                begin();
                Start start = mark();
                ParagraphOptions o;
                o.align = "left";
                o.left = inset;
                o.noWidow = false;
                e.paragraph(items[i], el, o);
                markItem(start, marker, inset);
            }
            // A sub-list is keyed by its item's index as text and starts at 1; it is laid even
            // when its item is blank.
            const Json& sub = field(subs, std::to_string(i));
            if (sub.is_object()) listItems(sub, depth + 1, 1);
        }
    }

    // The item's mark, right-aligned before its text on its first line.
    void markItem(const Start& start, const std::string& marker, double inset) {
        // Finds the first text the item set, on its first page or later, and puts the marker on
        // that baseline, its right edge half an em left of the text inset; an item with no text
        // gets no marker.
        const Face* face = e.fam("body", RunStyle{});
        if (!face) return;
        for (int p = start.page; p <= e.page; ++p) {
            auto& ops = e.pages[static_cast<std::size_t>(p)].ops;
            for (std::size_t i = p == start.page ? start.ops : 0; i < ops.size(); ++i) {
                const DrawOp& op = ops[i];
                const auto* t = std::get_if<TextOp>(&op.body);
                if (!t || op.fn || op.deco) continue;
                TextOp m;
                m.text = marker;
                m.face = face->key;
                m.size = size;
                m.y = t->y;
                m.x = pageX(p) + inset - 0.5 * size - e.measure(face, marker, size);
                // Appended at the end of the page's operations, after the item's own text.
                ops.push_back(DrawOp{std::move(m), false, false});
                return;
            }
        }
    }

    // ---- chat messages ----

    void chat(const Json& block) {
        begin();
        e.y += 0.4 * lead;
        const Json& items = field(block, "items");
        if (items.is_array()) {
            std::vector<const Json*> messages;
            for (const Json& m : items)
                if (m.is_object()) messages.push_back(&m);
            // Time, status and contact entries are not messages; next and previous skip them to
            // find the nearest message on either side.
            auto isMessage = [](const Json* m) {
                std::string k = str(*m, "kind");
                return k == "me" || k == "them";
            };
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const Json* next = nullptr;
                const Json* previous = nullptr;
                for (std::size_t j = i + 1; j < messages.size() && !next; ++j)
                    if (isMessage(messages[j])) next = messages[j];
                for (std::size_t j = i; j-- > 0 && !previous;)
                    if (isMessage(messages[j])) previous = messages[j];
                bubble(*messages[i], next, previous);
            }
        }
        e.y += 0.4 * lead;
    }

    void smallLine(const std::string& line, double sz, double grey, const std::string& where, double inset) {
        const Face* face = e.fam("sans", RunStyle{});
        if (!face || line.empty()) return;
        TextOp op;
        op.text = line;
        op.face = face->key;
        op.size = sz;
        op.colour = Colour::fromGrey(grey);
        double w = e.measure(face, line, sz);
        // Centred in the column, or set `inset` in from the right or left edge.
        op.x = where == "center" ? e.cur().x + (e.colW - w) / 2
               : where == "right" ? e.cur().x + e.colW - inset - w
                                  : e.cur().x + inset;
        // The baseline sits one size below y.
        op.y = e.y + sz;
        e.push(std::move(op));
    }

    void bubble(const Json& message, const Json* next, const Json* previous) {
        const Json& look = field(style, "textStyle");
        const double s = 0.82 * size, line = 1.3 * s, inset = 1.2 * size;
        std::string fill = str(look, "fill", "color");
        // The corner look is read from "round", then from "corner", and defaults to "round".
        std::string corner = str(look, "round", str(look, "corner", "round"));
        // Without a fill the text sits almost at the bubble's edge.
        const double pad = fill == "none" ? 0.15 * s : 0.6 * s;
        const std::string kind = str(message, "kind");
        const std::string html = str(message, "html");
        if (kind == "time" || kind == "status") {
            const double sz = 0.88 * s;
            std::string plain = text::trim(plainText(html));
            if (kind == "time") {
                e.y += 0.35 * s;
                e.ensure(1.5 * sz + 2.4 * s, el);
                smallLine(plain, sz, 0.45, "center", 0);
                e.y += 1.6 * sz;
            } else {
                // A status line is pulled up under its message and aligned to the side of the
                // message before it.
                e.y -= 0.2 * s;
                e.ensure(1.5 * sz, el);
                bool right = previous && str(*previous, "kind") == "me";
                smallLine(plain, sz, 0.45, right ? "right" : "left", inset + pad);
                e.y += 1.7 * sz;
            }
            return;
        }
        if (kind == "contact") {
            const double sz = 0.85 * s;
            std::string name = text::trim(plainText(html));
            // A trailing colon is removed from the contact name before casing.
            if (!name.empty() && name.back() == ':') name = text::trim(name.substr(0, name.size() - 1));
            if (str(look, "names") != "plain") name = text::toUpper(name, str(e.model, "lang", "en"));
            e.y += 0.5 * s;
            e.ensure(1.4 * sz + 2.4 * s, el);
            // A contact name is aligned to the side of the message that follows it.
            bool right = next && str(*next, "kind") == "me";
            smallLine(name, sz, 0.4, right ? "right" : "left", inset + pad);
            e.y += 1.45 * sz;
            return;
        }
        const bool me = kind == "me";
        const bool rule = flag(look, "rule");
        const std::string meText = str(look, "meText");
        // White text only for one's own coloured bubbles whose style asks for pure white.
        const bool whiteText = me && fill == "color" && meText == "#ffffff";
        RunStyle base;
        if (str(look, "font") == "mono") base.mono = true;
        if (whiteText) base.colour = Colour::fromGrey(1);
        BreakOptions b;
        b.role = "sans";
        b.size = s;
        // Bubble text is broken at 72% of the column less padding, never below 4 pt.
        b.width = std::max(4.0, 0.72 * e.colW - 2 * pad);
        b.align = me && rule ? "right" : "left";
        std::vector<Line> lines = e.breakLines(e.words(runsFromHTML(html, base), "sans", s), b);
        if (lines.empty()) return;
        double widest = 0;
        for (const Line& l : lines) widest = std::max(widest, l.natural);
        // A bubble is as wide as its widest line plus padding and one line per line of text plus
        // 1.2 pads tall.
        const double w = widest + 2 * pad, h = static_cast<double>(lines.size()) * line + 1.2 * pad;
        e.ensure(h + 0.5 * s, el);
        if (std::any_of(lines.begin(), lines.end(), hasMarkers)) {
            // A message's notes go on the page the bubble is on; a page
            // without room for them sends the bubble on, and the top of a
            // page always takes them.
            auto numbered = [&] {
                // Numbered on a copy; if the page refuses the notes, the bubble moves to a new
                // page and is numbered again there, and that second result is used.
                std::vector<Line> trial = lines;
                std::vector<Line*> pointers;
                for (Line& l : trial) pointers.push_back(&l);
                bool placed = takeNotes(pointers, h);
                return std::make_pair(placed, std::move(trial));
            };
            auto attempt = numbered();
            if (!attempt.first) {
                e.newPage(el);
                attempt = numbered();
            }
            lines = std::move(attempt.second);
        }
        const double x = me ? e.cur().x + e.colW - inset - w : e.cur().x + inset;
        const double top = e.y;
        if (fill == "color") {
            RRectOp r;
            r.x = x;
            r.y = top;
            r.w = w;
            r.h = h;
            // Square corners are 0.2 of the message size, soft ones 0.45, and round ones up to
            // 0.9, never beyond half the bubble's height.
            r.r = corner == "square" ? 0.2 * s : corner == "soft" ? 0.45 * s : std::min(0.9 * s, h / 2);
            r.noStroke = me || !flag(look, "outlineThem");
            std::optional<Colour> chosen;
            if (colour) chosen = Colour::fromHex(str(look, me ? "me" : "them"));
            // With colour off, or a colour that does not parse, bubbles use greys: own ones
            // darker, and darker still under white text.
            r.fill = chosen ? *chosen : Colour::fromGrey(me ? (whiteText ? 0.35 : 0.8) : 0.9);
            e.push(r);
        } else if (fill == "outline") {
            RRectOp r;
            r.x = x;
            r.y = top;
            r.w = w;
            r.h = h;
            r.r = corner == "square" ? 0.2 * s : std::min(0.9 * s, h / 2);
            r.fill = Colour::fromGrey(me ? 0.86 : 1);
            e.push(r);
        } else if (rule) {
            // A rule look draws a 1 pt line just outside the bubble, on its right for own messages
            // and on its left for others.
            double lx = me ? x + w + 0.3 * s : x - 0.3 * s;
            e.push(LineOp{lx, top + 0.3 * pad, lx, top + h - 0.3 * pad, 1, {}});
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line l = lines[i];
            // A justified line is drawn flush left, since the bubble is only as wide as its widest
            // line.
            if (l.align == "justify") l.align = "left";
            e.drawLine(e.cur().ops, l, x + pad, top + 0.6 * pad + BASELINE_DROP * line + static_cast<double>(i) * line,
                       w - 2 * pad);
        }
        e.y = top + h + 0.45 * s;
    }

    // ---- aligned lines, quotations, verse, notes ----

    void centred(const Json& block) {
        begin();
        e.y += 0.4 * lead;
        std::string how = str(block, "align", "center");
        for (const std::string& item : texts(block, "items")) {
            if (blank(item)) continue;
            ParagraphOptions o;
            o.align = how;
            o.noWidow = false;
            // An inset block is kept 2 em in from both column edges.
            if (flag(block, "inset")) o.left = o.right = 2 * size;
            text(item, o);
        }
        e.y += 0.4 * lead;
    }

    void attribution(const Json& block) {
        std::string who = str(block, "attribution");
        if (blank(who)) return;
        ParagraphOptions o;
        o.align = "right";
        o.left = o.right = 1.6 * size;
        o.base.smallcaps = true;
        // The attribution follows an em dash, set right in small capitals.
        text("\u2014 " + who, o);
    }

    void quote(const Json& block, bool verse) {
        begin();
        e.y += 0.5 * lead;
        // The start is marked after the space above, so the rule or quotation mark starts with the
        // text.
        Start start = mark();
        const std::string look = str(style, verse ? "verse" : "quote", verse ? "italic" : "indent");
        for (const std::string& item : texts(block, "items")) {
            if (blank(item)) continue;
            ParagraphOptions o;
            if (verse) {
                o.noWidow = false;
                // Centred verse sets each item whole, in italic unless the style is accessible.
                if (look == "centered") {
                    o.left = o.right = size;
                    o.align = "center";
                    o.base.italic = !accessible;
                    text(item, o);
                    continue;
                }
                // Each verse line is set on its own, so that only its own
                // turnover hangs and its em spaces indent just that line.
                o.right = size;
                o.align = "left";
                o.base.italic = !accessible && look != "roman";
                std::vector<std::string> verseLines = splitAtBreaks(item);
                while (verseLines.size() > 1 && blank(plainText(verseLines.back()))) verseLines.pop_back();
                for (std::size_t k = 0; k < verseLines.size(); ++k) {
                    std::string& line = verseLines[k];
                    // Each leading em space indents the line by 0.75 em.
                    double extra = 0.75 * size * takeEmSpaces(line);
                    // Example at 11 pt with two em spaces: left is 35.2 + 16.5 = 51.7, so hanging
                    // gives left 68.2 and indent −16.5; the hanging call resets both on every
                    // line.
                    hanging(o, 3.2 * size + extra, 1.5 * size);
                    if (blank(plainText(line))) {
                        // An empty line inside a stanza keeps its height.
                        line = std::string(NBSP);
                    }
                    text(line, o);
                }
                continue;
            } else {
                o.left = o.right = 1.6 * size;
                // The quotemark look leaves a wider left inset to make room for the mark.
                if (look == "quotemark") o.left = 2.4 * size;
                o.align = align;
                o.base.italic = look == "italic";
                o.after = 0.25 * lead;
            }
            text(item, o);
        }
        attribution(block);
        // Rules and quotation marks are painted once the quotation and its attribution are down,
        // so they follow where the text fell.
        if (!verse && (look == "rule" || look == "quotemark")) {
            std::vector<Span> spans = blockPages(start, 0);
            if (look == "rule") {
                for (const Span& s : spans) {
                    double x = pageX(s.page) + 0.8 * size;
                    // The rule is trimmed at the top of the first part and the bottom of the last;
                    // middle parts run the full height.
                    double top = s.top + (s.first ? 0.15 * lead : 0);
                    double bottom = s.bottom - (s.last ? 0.2 * lead : 0);
                    paintUnder(s, {LineOp{x, top, x, bottom, 1.2, {}}});
                }
            } else if (!spans.empty()) {
                const Face* face = e.fam("head", RunStyle{});
                if (face) {
                    TextOp mark;
                    mark.text = "\u201C";
                    mark.face = face->key;
                    mark.size = 3 * size;
                    mark.colour = Colour::fromGrey(0.55);
                    mark.x = pageX(spans.front().page) + 0.3 * size;
                    // Only the first part gets the mark, large and grey, near its top left.
                    mark.y = spans.front().top + 2.1 * size;
                    paintUnder(spans.front(), {mark});
                }
            }
        }
        e.y += 0.5 * lead;
    }

    void note(const Json& block) {
        begin();
        e.y += 0.5 * lead;
        // Variants 1 to 3 read style keys "wnote", "wnote2" and "wnote3"; anything else is variant
        // 1.
        int variant = static_cast<int>(num(block, "variant", 1));
        if (variant < 1 || variant > 3) variant = 1;
        const std::string suffix = variant == 1 ? "" : std::to_string(variant);
        std::string look = str(style, "wnote" + suffix, "boxed");
        Start start = mark();
        ParagraphOptions base;
        base.after = 0.25 * lead;
        if (look == "boxed") {
            base.left = base.right = 2.2 * size;
            base.align = align;
            base.base.italic = true;
            // Boxed notes add half an em of space inside the box's top.
            e.y += 0.5 * size;
        } else if (look == "letter") {
            base.left = 2.6 * size;
            base.right = size;
            base.align = "left";
            base.base.italic = true;
        } else {
            base.left = 2 * size;
            base.right = size;
            base.align = "left";
            base.role = "note" + suffix;
            const Json& scales = field(style, "handScale");
            // The handwriting scale is the variant's entry in the style's list, counting from 1,
            // or 1.15 when missing or not a number.
            double hand = scales.is_array() && scales.size() >= static_cast<std::size_t>(variant) &&
                                  scales[static_cast<std::size_t>(variant - 1)].is_number()
                              ? scales[static_cast<std::size_t>(variant - 1)].get<double>()
                              : 1.15;
            base.scale = look == "handwriting" ? hand : 0.95;
        }
        std::vector<std::string> items = texts(block, "items");
        std::vector<std::string> aligns = texts(block, "aligns");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (blank(items[i])) continue;
            ParagraphOptions o = base;
            // With no alignment the item gets a 1.5 em first-line indent; "deep" moves it 45% of
            // the remaining width to the right; any other value is used as the alignment.
            std::string how = i < aligns.size() ? aligns[i] : "";
            if (how.empty()) {
                o.indent = 1.5 * size;
            } else if (how == "deep") {
                o.align = "left";
                o.left += 0.45 * (e.colW - o.left - o.right);
            } else {
                o.align = how;
            }
            text(items[i], o);
        }
        if (look == "boxed") {
            e.y += 0.3 * size;
            for (const Span& s : blockPages(start, 0.5 * size)) {
                RRectOp box;
                // The white box is inset 1.4 em on both sides, outside the text's 2.2 em inset.
                box.x = pageX(s.page) + 1.4 * size;
                box.y = s.top;
                box.w = e.colW - 2.8 * size;
                box.h = s.bottom - s.top;
                box.fill = Colour::fromGrey(1);
                paintUnder(s, {box});
            }
        }
        e.y += 0.5 * lead;
    }
};

}  // namespace

// Lays all of one element's blocks onto the engine's pages in order.
void layBlocks(Engine& engine, int el) { Blocks(engine, el).lay(); }

}  // namespace orvelle::print
