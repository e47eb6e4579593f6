// inlineHTML: any inline markup (pasted spans with styles, font tags, b/i/u,
// word-processor leftovers) reduced to the inline vocabulary every output
// understands. The output is written here, not by the DOM's innerHTML getter,
// because the vocabulary escapes quotes in text and writes <br/>.
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "core/base/html.h"
#include "core/base/html_references.h"
#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"

namespace orvelle::render {

namespace {

// Markup nested deeper than this keeps its text but loses its formatting, so
// hostile content cannot exhaust the stack; real books nest a handful deep.
constexpr int MAX_INLINE_DEPTH = 200;

bool isCollapsibleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Collapses runs of spaces, tabs and line breaks to one space. A run right
// after a space already written adds nothing: when markup between two texts
// goes away (an unwrapped span, a dropped picture) its spaces meet, and one
// space keeps the text the same when it is read again.
void appendCollapsedText(std::string& out, std::string_view text) {
    // Starting inside a space when out already ends with one drops a leading run here, so "a "
    // followed by " b" gives "a b".
    bool inSpace = !out.empty() && out.back() == ' ';
    std::size_t run = 0;  // start of the pending run of ordinary characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isCollapsibleSpace(text[i])) {
            if (!inSpace) {
                // Ordinary characters are escaped a slice at a time, and the pending slice is
                // flushed before the single space is written.
                appendEscaped(out, text.substr(run, i - run));
                out += ' ';
                inSpace = true;
            }
            // run moves past every white-space byte, so the original spaces are never copied. Only
            // the one ' ' written per run reaches out, and "x \n\t y" becomes "x y".
            run = i + 1;
        } else {
            inSpace = false;
        }
    }
    // Flushes the tail. When the text ends in spaces, this slice is empty.
    appendEscaped(out, text.substr(run));
}

// Only ASCII letters change. Multi-byte UTF-8 bytes pass through untouched, so the later byte
// comparisons still line up.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimAscii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                          s.front() == '\f'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\f'))
        s.remove_suffix(1);
    return s;
}

// What an inline style attribute asks for, as far as the vocabulary can say it.
struct StyleLook {
    bool italic = false;
    bool bold = false;
    bool underline = false;
    bool strike = false;
    bool smallCaps = false;
};

// Accepts "bold", or a number from 600 to 900 with nothing after it, so "700" is bold while
// "bolder", "700px" and "500" are not. Values longer than 16 bytes are refused before the copy is
// made.
bool isBoldWeight(std::string_view value) {
    if (value == "bold") return true;
    if (value.empty() || value.size() > 16) return false;
    std::string number(value);
    char* end = nullptr;
    double weight = std::strtod(number.c_str(), &end);
    return end && *end == '\0' && weight >= 600 && weight <= 900;
}

// The whole attribute is lowercased first, so property and value matches ignore case. Each
// ';'-separated declaration is split at its first ':'. Underline needs a text-decoration property,
// while line-through and small-caps count under any property, for example "font-variant:
// small-caps".
StyleLook readStyle(std::string_view style) {
    StyleLook look;
    std::string lower = lowerAscii(style);
    std::string_view rest = lower;
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        std::string_view decl = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        std::size_t colon = decl.find(':');
        // Pieces without a colon, such as the empty piece after a trailing ';', are skipped.
        if (colon == std::string_view::npos) continue;
        std::string_view property = trimAscii(decl.substr(0, colon));
        std::string_view value = trimAscii(decl.substr(colon + 1));
        // A trailing "!important" is cut off so "italic !important" still matches.
        if (std::size_t bang = value.find("!important"); bang != std::string_view::npos)
            value = trimAscii(value.substr(0, bang));
        if (property == "font-style" && value == "italic") look.italic = true;
        if (property == "font-weight" && isBoldWeight(value)) look.bold = true;
        if (property.substr(0, 15) == "text-decoration" && value.find("underline") != std::string_view::npos)
            look.underline = true;
        if (value.find("line-through") != std::string_view::npos) look.strike = true;
        if (value.find("small-caps") != std::string_view::npos) look.smallCaps = true;
    }
    return look;
}

void wrap(std::string& content, std::string_view open, std::string_view close) {
    std::string out;
    out.reserve(open.size() + content.size() + close.size());
    out += open;
    out += content;
    out += close;
    content = std::move(out);
}

// The value goes through appendEscaped, so a quote inside it becomes &quot; and cannot end the
// attribute.
void appendAttr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

// One writer serves one inlineHTML or appendInlineHTML call. insideLink_ is the only state it
// carries across the recursion.
class InlineWriter {
public:
    explicit InlineWriter(const InlineOptions& options) : options_(options) {}

    // The checks run in a set order: text, line breaks, dropped elements, the depth cap, tracked
    // changes, comments and note references, and finally generic formatting. An element matched
    // early never reaches the formatting step.
    void node(std::string& out, const html::Node& n, int depth) {
        if (n.isText()) {
            appendCollapsedText(out, n.text);
            return;
        }
        if (!n.isElement()) return;
        if (n.is("br")) {
            out += "<br/>";
            return;
        }
        // These elements are dropped together with everything inside them.
        if (n.is("img") || n.is("script") || n.is("style")) return;
        // Past the cap, the element and all its descendants become collapsed plain text, and no
        // further recursion happens.
        if (depth >= MAX_INLINE_DEPTH) {
            appendCollapsedText(out, n.textContent());
            return;
        }
        // Outside review mode, a tracked insertion falls through and is handled like any element,
        // so it usually unwraps to its text. A del without class tc is not a tracked change and
        // gets STRIKE below.
        if ((n.is("del") || n.is("ins")) && n.hasClass("tc")) {
            if (options_.reviewPreserving) {
                trackedChange(out, n, depth);
                return;
            }
            if (n.is("del")) return;  // a tracked deletion is not part of the text
        }
        // A comment span that keepsComment rejects falls through to the generic path; it has no
        // looks, so only its content remains.
        if (n.is("span") && n.hasClass("cmt") && keepsComment(n)) {
            out += "<span class=\"cmt\"";
            appendAttr(out, "data-cmt", n.attrOr("data-cmt"));
            out += '>';
            children(out, n, depth + 1);
            out += "</span>";
            return;
        }
        // Only the data-note id survives and the children are dropped. A note reference without an
        // id disappears entirely.
        if (n.is("sup") && n.hasClass("noteref")) {
            std::string id = n.attrOr("data-note");
            if (id.empty()) return;
            out += "<sup class=\"noteref\"";
            appendAttr(out, "data-note", id);
            out += "></sup>";
            return;
        }
        // Several bits can combine: <b style="font-style:italic"> gives EM|STRONG.
        const unsigned looks = looksOf(n);
        // Links never nest (the parser would split them apart when the text
        // is read again), so a link inside a kept link gives only its text.
        const bool linked = !insideLink_ && keepsLink(n);
        if (!looks && !linked) {
            // Unwrapped: its content joins the text around it.
            children(out, n, depth + 1);
            return;
        }
        // Content is built apart from out so it can be wrapped afterwards. Only the element that
        // set insideLink_ clears it, so an outer link stays in force across unlinked children.
        std::string content;
        insideLink_ = insideLink_ || linked;
        children(content, n, depth + 1);
        if (linked) insideLink_ = false;
        // An element whose content came out empty is dropped with its formatting, such as <b></b>
        // or a link around only a picture.
        if (content.empty()) return;
        // Formatting is applied before the link so the <a> ends up outermost.
        dress(content, looks);
        if (linked) link(content, n);
        out += content;
    }

    void children(std::string& out, const html::Node& n, int depth) {
        for (const auto& child : n.children) node(out, *child, depth);
    }

private:
    // Requires a non-empty data-cmt. In review mode, any such comment is kept. Otherwise the id
    // must be a key of the keptComments object, and a missing or non-object value keeps none.
    bool keepsComment(const html::Node& n) const {
        const std::string* id = n.attr("data-cmt");
        if (!id || id->empty()) return false;
        if (options_.reviewPreserving) return true;
        const json::Json* comments = options_.keptComments;
        return comments && comments->is_object() && comments->contains(*id);
    }

    // The caller passes only del or ins here, so n.name is written as-is. Only data-tc and data-at
    // are carried over, each escaped.
    void trackedChange(std::string& out, const html::Node& n, int depth) {
        out += '<';
        out += n.name;
        out += " class=\"tc\"";
        if (const std::string* tc = n.attr("data-tc")) appendAttr(out, "data-tc", *tc);
        if (const std::string* at = n.attr("data-at")) appendAttr(out, "data-at", *at);
        out += '>';
        children(out, n, depth + 1);
        out += "</";
        out += n.name;
        out += '>';
    }

    // The formatting an element stands for, innermost first.
    enum Look : unsigned {
        // Single bits, so one unsigned holds any mix of them.
        EM = 1, STRONG = 2, UNDERLINE = 4, STRIKE = 8, SMALLCAPS = 16, MONO = 32, SANS = 64, NOHYPH = 128,
        SUP = 256, SUB = 512
    };

    static unsigned looksOf(const html::Node& n) {
        StyleLook style;
        if (const std::string* attr = n.attr("style")) style = readStyle(*attr);
        unsigned looks = 0;
        if (n.is("em") || n.is("i") || style.italic) looks |= EM;
        if (n.is("strong") || n.is("b") || style.bold) looks |= STRONG;
        if (n.is("u") || n.hasClass("underline") || style.underline) looks |= UNDERLINE;
        if (n.is("s") || n.is("strike") || n.is("del") || n.hasClass("strike") || style.strike) looks |= STRIKE;
        if (n.hasClass("smallcaps") || style.smallCaps) looks |= SMALLCAPS;
        if (n.hasClass("mono")) looks |= MONO;
        if (n.hasClass("sans")) looks |= SANS;
        if (n.hasClass("nohyph")) looks |= NOHYPH;
        if (n.is("sup")) looks |= SUP;
        if (n.is("sub")) looks |= SUB;
        return looks;
    }

    static void dress(std::string& content, unsigned looks) {
        static constexpr struct {
            Look look;
            std::string_view open;
            std::string_view close;
        } WRAPS[] = {
            {EM, "<em>", "</em>"},
            {STRONG, "<strong>", "</strong>"},
            {UNDERLINE, "<span class=\"underline\">", "</span>"},
            {STRIKE, "<span class=\"strike\">", "</span>"},
            {SMALLCAPS, "<span class=\"smallcaps\">", "</span>"},
            {MONO, "<span class=\"mono\">", "</span>"},
            {SANS, "<span class=\"sans\">", "</span>"},
            {NOHYPH, "<span class=\"nohyph\">", "</span>"},
            {SUP, "<sup>", "</sup>"},
            {SUB, "<sub>", "</sub>"},
        };
        // Each matching entry wraps the result of the earlier ones, so earlier entries end up
        // innermost: EM|STRONG gives <strong><em>x</em></strong>.
        for (const auto& w : WRAPS)
            if (looks & w.look) wrap(content, w.open, w.close);
    }

    static bool keepsLink(const html::Node& n) {
        if (!n.is("a")) return false;
        // Internal and store links are kept whatever their href. Any other link needs an href that
        // passes isLinkAddress.
        if (n.hasClass("internal-link") || n.hasClass("store-link")) return true;
        const std::string* href = n.attr("href");
        return href && isLinkAddress(*href);
    }

    // Links keep only what the outputs read (keepsLink said which); any other
    // address loses its link and keeps its text.
    static void link(std::string& content, const html::Node& n) {
        std::string open;
        if (n.hasClass("internal-link")) {
            open = "<a class=\"internal-link\"";
            appendAttr(open, "data-target", n.attrOr("data-target"));
        } else if (n.hasClass("store-link")) {
            open = "<a class=\"store-link\"";
            // The store ids are cleaned again by storeLinkIds and written back as JSON text.
            appendAttr(open, "data-ids", json::stringify(storeLinkIds(n.attrOr("data-ids"))));
        } else {
            open = "<a";
            // The href is trimmed, and data-print is kept only for the two values the outputs
            // read.
            appendAttr(open, "href", text::trim(n.attrOr("href")));
            std::string print = n.attrOr("data-print");
            if (print == "address" || print == "qr") appendAttr(open, "data-print", print);
        }
        open += '>';
        wrap(content, open, "</a>");
    }

    // Held by reference, so the options must outlive the writer; both public entry points use a
    // temporary writer.
    const InlineOptions& options_;
    bool insideLink_ = false;
};

// Code points the parser replaces by U+FFFD when they stand raw in markup
// (controls other than white space, a carriage return, non-characters),
// though a character reference still gives them: written as references they
// read back unchanged.
bool isRawUnsafe(char32_t c) {
    // Below 0x20, only tab, line feed and form feed are allowed raw, so a carriage return counts
    // as unsafe. After that come the C1 controls, then FDD0–FDEF and every code point ending in
    // FFFE or FFFF.
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\f';
    if (c >= 0x7F && c <= 0x9F) return true;
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

// Five characters always become entities. Other bytes are decoded only when they can start an
// unsafe code point: control bytes, 0x7F, 0xC2 (which leads U+0080–U+00BF), 0xEF (which leads
// U+F000–U+FFFF) and four-byte leads. Each unsafe code point is written as a decimal reference, so
// a carriage return becomes "&#13;".
void appendEscaped(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        switch (byte) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&#39;"; break;
            default: break;
        }
        std::size_t next = i + 1;
        std::string reference;
        if (!entity && (byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xEF || byte >= 0xF0)) {
            next = i;
            // nextCodePoint moves next past the whole sequence, so a multi-byte character is
            // skipped or replaced as a unit.
            char32_t c = text::nextCodePoint(text, next);
            if (isRawUnsafe(c)) {
                reference = "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
                // entity points into reference, which lives until the end of this iteration, after
                // its use at the append.
                entity = reference.c_str();
            }
        }
        if (!entity) {
            i = next;
            continue;
        }
        // The unchanged bytes since the last entity are copied in one append.
        out.append(text.substr(run, i - run));
        out += entity;
        i = next;
        run = i;
    }
    out.append(text.substr(run));
}

// Only references whose name is at most nine characters long are tried. Named ones come from
// html::basicReference, and numeric ones may be decimal or hexadecimal. Zero, values above
// 0x10FFFF and surrogates give U+FFFD. Anything unrecognised, including "&#x;" or digits that
// overflow, is copied one byte at a time, and scanning resumes right after the '&'.
std::string unescapeHTML(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        char32_t cp = html::basicReference(name);
        if (!cp && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
                cp = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value;
        }
        if (!cp) {
            out += s[i++];
            continue;
        }
        text::appendUtf8(out, cp);
        i = semi + 1;
    }
    return out;
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

bool isLinkAddress(std::string_view address) {
    std::string trimmed = text::trim(address);
    if (!fields::startsWithNoCase(trimmed, "http:") && !fields::startsWithNoCase(trimmed, "https:") &&
        !fields::startsWithNoCase(trimmed, "mailto:"))
        return false;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        char32_t c = text::nextCodePoint(trimmed, pos);
        if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\' || c < 0x20 ||
            text::isJsWhiteSpace(c))
            return false;
    }
    return true;
}

// Invalid JSON, or JSON that is not an object, gives an empty object. In each platform entry that
// is an object, "custom" is kept trimmed only when it is a string passing isLinkAddress, and
// otherwise erased. All other fields and non-object entries are left as they are.
json::Json storeLinkIds(std::string_view text) {
    Result<json::Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return json::Json::object();
    json::Json ids = std::move(*parsed);
    for (auto& [platform, entry] : ids.items()) {
        if (!entry.is_object()) continue;
        auto custom = entry.find("custom");
        if (custom == entry.end()) continue;
        if (custom->is_string() && isLinkAddress(custom->get_ref<const std::string&>()))
            *custom = text::trim(custom->get_ref<const std::string&>());
        else
            entry.erase(custom);
    }
    return ids;
}

std::string inlineHTML(const html::Node& node, const InlineOptions& options) {
    std::string out;
    // Only the children are written, so the node's own tag and formatting are left out.
    InlineWriter(options).children(out, node, 0);
    return out;
}

void appendInlineHTML(std::string& out, const html::Node& node, const InlineOptions& options) {
    // The node itself goes through the writer, so a <b> passed here keeps its <strong>.
    InlineWriter(options).node(out, node, 0);
}

}  // namespace orvelle::render
