/*
 * Applies chapter-opening treatments to paragraphs given as inline HTML. paragraphRoles scans a
 * block list and marks which paragraphs open the text, follow a break, or lose their indent.
 * openerHTML uses the mode looked up in PARA_OPENINGS to wrap the first letter, with any opening
 * mark, in a drop-cap span and the following words in a lead span. capFitStyle turns measured ink
 * of the capital into margin styles. The helpers walk the HTML as UTF-8 bytes and skip leading
 * inline opening tags so the treatment lands on the text itself.
 */
#include "core/render/openings.h"

#include <algorithm>
#include <cmath>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/model/util.h"

namespace orvelle::render {

namespace {

using json::Json;

// One UTF-8 character at `at`: its code point and byte length (a broken
// sequence reads as one byte of U+FFFD).
std::pair<char32_t, std::size_t> charAt(std::string_view s, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4. A continuation byte or a byte of 0xF8 and above as lead, or a sequence
    // running past the end, reads as one byte of U+FFFD.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || at + len > s.size()) return {0xFFFD, 1};
    if (len == 1) return {c, 1};
    // Masks the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. For "é" (C3
    // A9): (0x03 << 6) | 0x29 gives 0xE9.
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (next & 0x3F);
    }
    return {cp, len};
}

bool spaceAt(std::string_view s, std::size_t at) { return text::isJsWhiteSpace(charAt(s, at).first); }

// The opening inline tags the capital may sit inside (<em>, <span class=...>).
std::size_t openingTagEnd(std::string_view html, std::size_t at) {
    static constexpr std::array<std::string_view, 7> TAGS = {"span", "em", "strong", "b", "i", "u", "s"};
    if (at >= html.size() || html[at] != '<') return 0;
    for (std::string_view tag : TAGS) {
        if (html.compare(at + 1, tag.size(), tag) != 0) continue;
        std::size_t after = at + 1 + tag.size();
        if (after >= html.size()) return 0;
        char c = html[after];
        // The tag name must end at '>' or whitespace, so "<br/>" is not taken as "<b" and "<sup>"
        // is not taken as "<s".
        if (c != '>' && c != ' ' && c != '\t' && c != '\n') continue;
        std::size_t close = html.find('>', after);
        return close == std::string_view::npos ? 0 : close + 1;
    }
    return 0;
}

// An opening quotation mark or bracket at `at`, as written (text in inline
// markup has its straight quotes escaped, so "&quot;" counts as a mark).
std::size_t markLength(std::string_view html, std::size_t at) {
    // Only the first match counts. A straight quote written as "&quot;" is consumed as 6 bytes.
    for (std::string_view mark : {"\u201C", "\u2018", "&quot;", "&#39;", "&apos;", "\"", "'", "("})
        if (html.compare(at, mark.size(), mark) == 0) return mark.size();
    return 0;
}

// The mark as a character, for looking up its ink.
std::string unescapedMark(std::string_view mark) {
    if (mark == "&quot;") return "\"";
    if (mark == "&#39;" || mark == "&apos;") return "'";
    return std::string(mark);
}

std::string round3(double v) {
    double r = std::round(v * 1000) / 1000;
    // A rounded -0 compares equal to 0 and is written as 0, so no "-0" reaches a style.
    return json::formatNumber(r == 0 ? 0 : r);
}

}  // namespace

// A linear search; an unknown mode gives nullptr, which every caller treats as no opening.
const ParaOpening* paraOpening(std::string_view mode) {
    for (const ParaOpening& o : PARA_OPENINGS)
        if (o.mode == mode) return &o;
    return nullptr;
}

bool hasCapital(std::string_view mode) {
    const ParaOpening* o = paraOpening(mode);
    return o && !o->cap.empty();
}

bool isFirstLineOpening(std::string_view mode) {
    const ParaOpening* o = paraOpening(mode);
    return o && o->lead == "line";
}

// An empty string means no role, and a non-array gives an empty vector. `first` stays true until a
// paragraph or a content block has been seen. `after` records what preceded the next paragraph.
// Trace in body matter over [quote, p, break, p, p]: "first", then after the break "after-break",
// then "". Outside body matter the paragraph after a break gets "noindent" instead.
std::vector<std::string> paragraphRoles(const Json& blocks, bool bodyMatter, bool special) {
    enum class After { None, Plain, Break };
    std::vector<std::string> roles(blocks.is_array() ? blocks.size() : 0);
    bool first = true;
    After after = After::None;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const Json& b = blocks[i];
        std::string type = model::str(b, "type");
        const bool cont = model::isTrue(b, "nextCont");
        if (type == "break" || type == "pagebreak") {
            after = After::Break;
        } else if (type == "space") {
            after = bodyMatter ? After::Break : After::Plain;
        } else if (type == "subhead" || type == "image") {
            after = After::Plain;
        } else if (type == "center") {
            after = cont ? After::Plain : After::None;
        } else if (type == "quote" || type == "verse") {
            // An opening quotation leaves the chapter opening to the paragraph after it.
            if (!(type == "quote" && first)) first = false;
            after = first ? After::None : cont ? After::Plain : After::None;
        } else if (type != "p") {
            first = false;
            after = cont ? After::Plain : After::None;
        } else if (special) {
            // In special mode paragraphs get no role and leave `first` and `after` untouched.
            continue;
        } else if (first) {
            roles[i] = "first";
            first = false;
            after = After::None;
        } else if (after == After::Break && bodyMatter) {
            roles[i] = "after-break";
            after = After::None;
        } else if (after != After::None) {
            roles[i] = "noindent";
            after = After::None;
        }
    }
    return roles;
}

std::string capFitStyle(const CapInk& ink, bool raised, int lines) {
    // The fit constant depends on the line count: 2 lines use 0.84, 4 use 0.8, and others use
    // 0.82. A raised cap never gets a bottom margin.
    double k = lines == 2 ? 0.84 : lines == 4 ? 0.8 : 0.82;
    double below = raised ? 0 : std::max(0.0, ink.letterDescent - (ink.fontDescent - ink.fontAscent + k) / 2 - 0.08);
    std::string style;
    // Side margins appear only when the ink has left or right overhang. With right 0.1 and not
    // raised, margin-right is 0.1 + 0.08 = 0.18em.
    if (ink.left != 0 || ink.right != 0) {
        style = "margin-left:" + round3(ink.left) + "em; margin-right:" + round3(ink.right + (raised ? 0.02 : 0.08)) + "em";
    }
    if (below > 0 && round3(below) != "0") {
        if (!style.empty()) style += "; ";
        style += "margin-bottom:" + round3(below) + "em";
    }
    return style;
}

std::string openerHTML(std::string_view html, std::string_view mode, int lines, const Json& style,
                       const CapInkLookup& capInk) {
    const ParaOpening* o = paraOpening(mode);
    // Returns the HTML unchanged for an unknown mode, a mode with neither cap nor lead, or a
    // first-line mode.
    if (!o || (o->cap.empty() && o->lead.empty()) || o->lead == "line") return std::string(html);

    std::size_t at = 0;
    while (std::size_t end = openingTagEnd(html, at)) at = end;
    const std::size_t start = at;

    const std::size_t markLen = markLength(html, at);
    at += markLen;
    // Unchanged too when only tags or a mark are present, or when a digit or tag follows them,
    // because the capital must be a letter.
    if (at >= html.size()) return std::string(html);
    auto [letter, letterLen] = charAt(html, at);
    if (!text::isLetter(letter)) return std::string(html);
    const std::size_t letterAt = at;
    at += letterLen;
    auto wordEnd = [&](std::size_t p) {
        while (p < html.size() && html[p] != '<' && !spaceAt(html, p)) p += charAt(html, p).second;
        return p;
    };
    // Trace with two words over "<em>“Hello there, friend": the cap is "“H", and the lead is "ello
    // there," since words stop only at whitespace or '<'.
    at = wordEnd(at);
    for (int w = 1; w < o->words; ++w) {
        std::size_t p = at;
        while (p < html.size() && html[p] != '<' && spaceAt(html, p)) p += charAt(html, p).second;
        // Extra words stop at markup or the end. Words that run straight into a tag are never
        // joined across it.
        if (p == at || p >= html.size() || html[p] == '<') break;
        at = wordEnd(p);
    }

    auto lead = [&](std::string_view words) {
        if (words.empty()) return std::string();
        if (o->lead.empty()) return std::string(words);
        std::string cls = o->lead == "caps" ? "lead lead-caps" : o->lead == "italic" ? "lead lead-italic" : "lead";
        return "<span class=\"" + cls + "\">" + std::string(words) + "</span>";
    };

    std::string out(html.substr(0, start));
    if (o->cap.empty()) {
        out += lead(html.substr(start, at - start));
    } else {
        const bool raised = o->cap == "raised";
        // An explicit line count wins, then the mode's count, then 3. Three lines get the plain
        // "dropcap" class; other counts get "lines-N".
        const int L = lines > 0 ? lines : o->lines > 0 ? o->lines : 3;
        std::string cls = raised ? "dropcap raised" : L == 3 ? "dropcap" : "dropcap lines-" + std::to_string(L);
        const std::size_t capEnd = letterAt + letterLen;
        std::string fit;
        if (capInk) {
            // The mark is passed unescaped, so "&quot;" is measured as '"'. Without a lookup, or
            // with no result from it, the cap gets no style.
            std::string mark = unescapedMark(html.substr(start, markLen));
            if (auto ink = capInk(style, mark, html.substr(letterAt, letterLen))) fit = capFitStyle(*ink, raised, L);
        }
        out += "<span class=\"" + cls + "\"";
        if (!fit.empty()) out += " style=\"" + fit + "\"";
        out += ">" + std::string(html.substr(start, capEnd - start)) + "</span>";
        out += lead(html.substr(capEnd, at - capEnd));
    }
    out += html.substr(at);
    return out;
}

}  // namespace orvelle::render
