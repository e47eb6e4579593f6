/*
 * Reads the styles part into a table keyed by style id and answers questions that follow basedOn
 * chains: heading level, inherited bold and italic, list numbering and left indent. It also turns
 * style names into markup: paragraphPath gives the elements a paragraph of a known style nests in,
 * and characterMapping the spans or emphasis for a character style. Name comparisons ignore ASCII
 * case, and each chain walk stops after a fixed number of steps.
 */
#include "core/import/docx_styles.h"

#include <cstdlib>

#include "core/base/text.h"
#include "core/import/docx_package.h"

namespace orvelle::import::docx {

bool onOff(const pugi::xml_node& toggle) {
    // A missing element is off; present without val is on; val "0", "false", "off" or "none" is
    // off and any other value on.
    if (!toggle) return false;
    pugi::xml_attribute v = attrByLocal(toggle, "val");
    if (!v) return true;
    std::string_view s = v.value();
    return !(s == "0" || s == "false" || s == "off" || s == "none");
}

namespace {

int toggleOf(const pugi::xml_node& rPr, std::string_view local) {
    pugi::xml_node t = childByLocal(rPr, local);
    // -1 means not set, unlike 0 for explicitly off, so a style that turns bold off stops the
    // search up its chain instead of letting a parent's bold through.
    if (!t) return -1;
    return onOff(t) ? 1 : 0;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    // Only A–Z change; other bytes, UTF-8 included, pass through untouched.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool sameStyleName(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

int headingNameLevel(std::string_view name, std::string_view id) {
    // The name is tried first, then the id; spaces are dropped and case folded, so "Heading 2",
    // "heading2" and "HEADING 2" all give 2. Only levels 1 to 6 count: "Heading 7" and "Heading
    // 10" give 0.
    for (std::string_view s : {name, id}) {
        std::string l;
        for (char c : asciiLower(s))
            if (c != ' ') l += c;
        if (l.size() == 8 && l.compare(0, 7, "heading") == 0 && l[7] >= '1' && l[7] <= '6') return l[7] - '0';
    }
    return 0;
}

int outlineHeading(const pugi::xml_node& pPr) {
    pugi::xml_node outline = childByLocal(pPr, "outlineLvl");
    if (!outline) return 0;
    const int level = std::atoi(attrByLocal(outline, "val").value());
    // The value counts from 0: val 0 gives level 1, val 5 gives 6, anything else 0. A missing or
    // non-numeric val reads as 0 through atoi, so it gives level 1.
    return level >= 0 && level <= 5 ? level + 1 : 0;
}

int Styles::headingLevel(std::string_view id) const {
    // A chain of basedOn links may loop in a damaged file.
    constexpr int MAX_ANCESTORS = 8;
    const Style* s = find(id);
    // depth runs from 0 to 8, so at most nine styles are looked at. On each style a heading name
    // wins over its outline level, and any outline level set ends the search, giving 0 when it is
    // above 5.
    for (int depth = 0; s && depth <= MAX_ANCESTORS; ++depth) {
        if (int level = headingNameLevel(s->name, s->id)) return level;
        if (s->outlineLevel >= 0) return s->outlineLevel <= 5 ? s->outlineLevel + 1 : 0;
        s = s->basedOn.empty() ? nullptr : find(s->basedOn);
    }
    return 0;
}

void Styles::read(const pugi::xml_node& root) {
    for (pugi::xml_node s : root.children()) {
        if (localName(s) != "style") continue;
        // Missing parts leave empty strings, toggles at -1 and a numeric 0 from atoi; indentLeft
        // and outlineLevel keep their defaults unless the element is present, and left is
        // preferred over start.
        Style st;
        st.id = attrByLocal(s, "styleId").value();
        st.type = attrByLocal(s, "type").value();
        st.name = attrByLocal(childByLocal(s, "name"), "val").value();
        st.basedOn = attrByLocal(childByLocal(s, "basedOn"), "val").value();
        pugi::xml_node rPr = childByLocal(s, "rPr");
        st.bold = toggleOf(rPr, "b");
        st.italic = toggleOf(rPr, "i");
        pugi::xml_node pPr = childByLocal(s, "pPr");
        pugi::xml_node numPr = childByLocal(pPr, "numPr");
        st.numId = attrByLocal(childByLocal(numPr, "numId"), "val").value();
        st.numLevel = std::atoi(attrByLocal(childByLocal(numPr, "ilvl"), "val").value());
        pugi::xml_node ind = childByLocal(pPr, "ind");
        pugi::xml_attribute left = attrByLocal(ind, "left");
        if (!left) left = attrByLocal(ind, "start");
        if (left) st.indentLeft = std::atol(left.value());
        if (pugi::xml_node outline = childByLocal(pPr, "outlineLvl"))
            st.outlineLevel = std::atoi(attrByLocal(outline, "val").value());
        add(std::move(st));
    }
}

void Styles::add(Style style) {
    // The id is copied before the move; a later style with the same id replaces the earlier one.
    std::string id = style.id;
    byId_[id] = std::move(style);
}

const Style* Styles::find(std::string_view id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &it->second;
}

std::string Styles::nameOf(std::string_view id) const {
    const Style* s = find(id);
    return s ? s->name : std::string();
}

std::string Styles::idByName(std::string_view name) const {
    // A linear scan, matching paragraph styles only and the name exactly, case included; the first
    // match the map yields wins.
    for (const auto& [id, s] : byId_)
        if (s.type == "paragraph" && s.name == name) return id;
    return "";
}

// basedOn chains are followed a few steps only: a crafted file may loop them.
static constexpr int MAX_STYLE_DEPTH = 10;

bool Styles::switchesBold(std::string_view id) const {
    const Style* s = find(id);
    // At most ten styles along the chain; the first with bold set decides, on or off, and none
    // gives false. switchesItalic works the same way.
    for (int d = 0; s && d < MAX_STYLE_DEPTH; ++d, s = find(s->basedOn))
        if (s->bold >= 0) return s->bold == 1;
    return false;
}

bool Styles::switchesItalic(std::string_view id) const {
    const Style* s = find(id);
    for (int d = 0; s && d < MAX_STYLE_DEPTH; ++d, s = find(s->basedOn))
        if (s->italic >= 0) return s->italic == 1;
    return false;
}

const Style* Styles::numberingStyle(std::string_view id) const {
    const Style* s = find(id);
    // The nearest style in the chain that names a numbering, so a paragraph style inherits list
    // membership from its parent.
    for (int d = 0; s && d < MAX_STYLE_DEPTH; ++d, s = find(s->basedOn))
        if (!s->numId.empty()) return s;
    return nullptr;
}

long Styles::indentLeft(std::string_view id) const {
    const Style* s = find(id);
    // -1 when no style in the chain sets a left indent.
    for (int d = 0; s && d < MAX_STYLE_DEPTH; ++d, s = find(s->basedOn))
        if (s->indentLeft >= 0) return s->indentLeft;
    return -1;
}

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

Markup el(std::string tag, std::string cls = "", bool fresh = false) {
    Attrs attrs;
    if (!cls.empty()) attrs.emplace_back("class", std::move(cls));
    return Markup::element(std::move(tag), std::move(attrs), fresh);
}

Markup nal(std::string where) {
    // The written-note line placements travel as data-nal, which is what the
    // note block reads.
    return Markup::element("p", {{"data-nal", std::move(where)}}, true);
}

bool anyOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (sameStyleName(name, n)) return true;
    return false;
}

}  // namespace

// The path lists elements outermost first, e.g. "quote" in any case gives a blockquote holding a
// p; a name not listed gives an empty path, leaving the paragraph to the caller.
std::vector<Markup> paragraphPath(std::string_view name, std::string_view) {
    if (anyOf(name, {"Vellum Block Quote", "Orvelle Block Quote", "Quote", "Block Text", "Intense Quote"}))
        return {el("blockquote"), el("p", "", true)};
    if (anyOf(name, {"Title"})) return {el("p", "doc-title", true)};
    if (anyOf(name, {"Subtitle"})) return {el("p", "doc-subtitle", true)};
    if (anyOf(name, {"Author"})) return {el("p", "doc-author", true)};
    if (anyOf(name, {"Date"})) return {el("p", "doc-date", true)};
    if (anyOf(name, {"Vellum Verse", "Orvelle Verse"})) return {el("blockquote", "verse"), el("p", "", true)};
    if (anyOf(name, {"Vellum Attribution", "Orvelle Attribution"})) return {el("p", "attribution", true)};
    if (anyOf(name, {"Vellum Flush Left", "Orvelle Flush Left"})) return {el("div", "center left"), el("p", "", true)};
    if (anyOf(name, {"Vellum Centered Text", "Orvelle Centered Text", "Orvelle Direct Centered"}))
        return {el("div", "center"), el("p", "", true)};
    if (anyOf(name, {"Vellum Text Conversation", "Orvelle Text Conversation"}))
        return {el("div", "texts"), el("p", "them", true)};
    if (anyOf(name, {"Vamel Sent Message"})) return {el("div", "texts"), el("p", "me", true)};
    if (anyOf(name, {"Vamel Contact Name"})) return {el("div", "texts"), el("p", "contact", true)};
    // The code style gives a single pre with a newline as its separator, not a wrapper around a p
    // like the other block styles.
    if (anyOf(name, {"Orvelle Code", "Vamel Code"})) {
        Markup pre = el("pre", "code");
        pre.separator = "\n";
        return {pre};
    }
    if (anyOf(name, {"Vamel Callout Title", "Orvelle Callout Title"}))
        return {el("div", "callout"), el("p", "callout-title", true)};
    if (anyOf(name, {"Vamel Callout", "Orvelle Callout"})) return {el("div", "callout"), el("p", "", true)};
    if (anyOf(name, {"Vamel Note Deep"})) return {el("div", "note"), nal("deep")};
    if (anyOf(name, {"Vamel Note Left"})) return {el("div", "note"), nal("left")};
    if (anyOf(name, {"Vamel Note Center"})) return {el("div", "note"), nal("center")};
    if (anyOf(name, {"Vamel Note Right"})) return {el("div", "note"), nal("right")};
    if (anyOf(name, {"Vellum Written Note", "Orvelle Written Note"})) return {el("div", "note"), el("p", "", true)};
    if (anyOf(name, {"Vellum Inline Image", "Orvelle Inline Image"})) return {el("p", "inline-image", true)};
    if (anyOf(name, {"Vellum Element Subtitle", "Orvelle Element Subtitle"})) return {el("p", "el-subtitle", true)};
    if (anyOf(name, {"Vellum Element Author", "Orvelle Element Author"})) return {el("p", "el-author", true)};
    if (anyOf(name, {"Vellum Hidden Heading", "Orvelle Hidden Heading"})) return {el("h1", "hidden-heading", true)};
    return {};
}

namespace {

// Character styles whose bold or italic the usual mapping already reads, or
// that belong to headings and titles, where bold is the heading's own look.
bool ignoredForEmphasis(std::string_view name) {
    // Any name with a straight or curly apostrophe is ignored. "Heading 1 Char" lowercased is 14
    // characters with one digit at index 8, so it matches; "Heading 10 Char" is 15 and does not.
    if (name.find('\'') != std::string_view::npos || name.find("\u2019") != std::string_view::npos) return true;
    if (anyOf(name, {"Strong", "Emphasis", "Title Char", "Subtitle Char"})) return true;
    std::string lower = asciiLower(name);
    // "Heading N Char"
    if (lower.size() == 14 && lower.compare(0, 8, "heading ") == 0 && lower[8] >= '0' && lower[8] <= '9' &&
        lower.compare(9, 5, " char") == 0)
        return true;
    return false;
}

}  // namespace

CharacterMapping characterMapping(std::string_view name, bool bold, bool italic) {
    // The named spans are checked first; Strong and Emphasis each set one flag whatever bold and
    // italic say; other named styles take the given bold and italic unless ignoredForEmphasis
    // excludes them. An empty name gives an empty mapping.
    CharacterMapping m;
    if (anyOf(name, {"Vellum Small Caps", "Orvelle Small Caps"})) m.path = {el("span", "smallcaps")};
    else if (anyOf(name, {"Vellum Monospace", "Orvelle Monospace"})) m.path = {el("span", "mono")};
    else if (anyOf(name, {"Vellum Sans Serif", "Orvelle Sans Serif"})) m.path = {el("span", "sans")};
    else if (anyOf(name, {"Strong"})) m.bold = true;
    else if (anyOf(name, {"Emphasis"})) m.italic = true;
    else if (!name.empty() && !ignoredForEmphasis(name)) {
        m.bold = bold;
        m.italic = italic;
    }
    return m;
}

}  // namespace orvelle::import::docx
