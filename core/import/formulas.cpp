/*
 * Turns formulas into linear text. OMML is walked as pugixml nodes with namespace prefixes
 * ignored, and MathML as the page's own tree. Both recursions count depth and, past MAX_DEPTH,
 * give the subtree's plain text instead. Fractions, scripts, roots and large operators bracket
 * multi-character parts through grouped, so one over x+1 reads "1/(x+1)". mathmlToText collects
 * every math element before replacing each with a text node, and formulasAsText words the report
 * for the count it returns.
 */
#include "core/import/formulas.h"

#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::import {

namespace {

// Formulas nest fractions in fractions; past this depth the rest is read as
// plain text, so a crafted file cannot exhaust the stack.
constexpr int MAX_DEPTH = 64;

// One character, or a run of digits or letters, reads without brackets.
bool single(const std::string& s) {
    const std::u16string u = text::toUtf16(s);
    // Empty and one-unit strings need no brackets. Longer ones go bare only when every UTF-16 unit
    // is an ASCII digit, so "12" stays bare while "ab" and "2x" are bracketed.
    if (u.size() <= 1) return true;
    bool digits = true;
    for (char16_t c : u) digits = digits && c >= u'0' && c <= u'9';
    return digits;
}

// Whether the text is one bracketed group already: "(a+b)" or a root "√(c)".
bool bracketed(std::string_view s) {
    // An optional leading "√" is ignored. The rest must open with '(' and end with the ')' that
    // matches it, so "(a)+(b)" is rejected because depth returns to 0 before the end.
    const std::string_view root = "\u221A";
    if (s.starts_with(root)) s.remove_prefix(root.size());
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        depth += s[i] == '(' ? 1 : s[i] == ')' ? -1 : 0;
        if (depth == 0 && i + 1 < s.size()) return false;
    }
    return true;
}

// For example, grouped("x+1") gives "(x+1)", while grouped("7") and grouped("(a)") stay as they
// are.
std::string grouped(const std::string& s) { return single(s) || bracketed(s) ? s : "(" + s + ")"; }

// Gives the element name with any namespace prefix dropped, so "m:f" and "f" match alike.
std::string_view ommlName(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ommlChild(const pugi::xml_node& n, std::string_view name) {
    for (pugi::xml_node c : n.children())
        if (ommlName(c) == name) return c;
    return {};
}

// Reads the value of element name inside the property child pr, such as naryPr/chr. An attribute
// named val, with or without a prefix, counts. A missing element or attribute gives fallback.
std::string ommlProperty(const pugi::xml_node& n, std::string_view pr, std::string_view name, std::string fallback) {
    pugi::xml_node v = ommlChild(ommlChild(n, pr), name);
    if (!v) return fallback;
    for (pugi::xml_attribute a : v.attributes()) {
        std::string_view an = a.name();
        if (an == "m:val" || an == "val" || an.ends_with(":val")) return a.value();
    }
    return fallback;
}

std::string omml(const pugi::xml_node& n, int depth);

std::string ommlPart(const pugi::xml_node& n, std::string_view name, int depth) {
    pugi::xml_node c = ommlChild(n, name);
    return c ? omml(c, depth + 1) : "";
}

std::string omml(const pugi::xml_node& n, int depth) {
    // Past the limit, the text of every descendant t element is concatenated with no structure.
    if (depth > MAX_DEPTH) {
        std::string flat;
        for (pugi::xpath_node t : n.select_nodes(".//*[local-name()='t']")) flat += t.node().text().get();
        return flat;
    }
    const std::string_view name = ommlName(n);
    if (name == "t") return n.text().get();
    if (name == "f") return grouped(ommlPart(n, "num", depth)) + "/" + grouped(ommlPart(n, "den", depth));
    if (name == "sSup") return grouped(ommlPart(n, "e", depth)) + "^" + grouped(ommlPart(n, "sup", depth));
    if (name == "sSub") return grouped(ommlPart(n, "e", depth)) + "_" + grouped(ommlPart(n, "sub", depth));
    if (name == "sSubSup")
        return grouped(ommlPart(n, "e", depth)) + "_" + grouped(ommlPart(n, "sub", depth)) + "^" +
               grouped(ommlPart(n, "sup", depth));
    if (name == "rad") {
        const std::string degree = ommlPart(n, "deg", depth);
        // A root's degree goes before the sign as a superscript: the cube root of x gives
        // "^3√(x)".
        return (degree.empty() ? "" : "^" + grouped(degree)) + "\u221A(" + ommlPart(n, "e", depth) + ")";
    }
    if (name == "nary") {
        // A large operator without chr defaults to an integral. Limits are added only when
        // present, then a space and the body, as in "∑_(i=1)^n x".
        std::string out = ommlProperty(n, "naryPr", "chr", "\u222B");
        if (std::string sub = ommlPart(n, "sub", depth); !sub.empty()) out += "_" + grouped(sub);
        if (std::string sup = ommlPart(n, "sup", depth); !sup.empty()) out += "^" + grouped(sup);
        return out + " " + ommlPart(n, "e", depth);
    }
    if (name == "d") {
        // Delimiters default to round brackets, with "|" between several e children.
        const std::string open = ommlProperty(n, "dPr", "begChr", "(");
        const std::string close = ommlProperty(n, "dPr", "endChr", ")");
        const std::string separator = ommlProperty(n, "dPr", "sepChr", "|");
        std::string inside;
        bool first = true;
        for (pugi::xml_node e : n.children()) {
            if (ommlName(e) != "e") continue;
            if (!first) inside += separator;
            inside += omml(e, depth + 1);
            first = false;
        }
        return open + inside + close;
    }
    if (name == "func") return ommlPart(n, "fName", depth) + " " + ommlPart(n, "e", depth);
    if (name.ends_with("Pr")) return "";  // properties say how it looks, not what it says
    // Any other element, oMath and runs among them, concatenates its children's text.
    std::string out;
    for (pugi::xml_node c : n.children()) out += omml(c, depth + 1);
    return out;
}

std::string mathml(const html::Node& n, int depth) {
    if (n.isText()) return n.text;
    if (depth > MAX_DEPTH) return n.textContent();
    // Children are reduced first, with annotations skipped and whitespace-only text dropped, so
    // part(i) indexes the element's real arguments. A missing argument is empty.
    std::vector<std::string> parts;
    for (const auto& c : n.children)
        if (c->isElement() || c->isText()) {
            if (c->isElement() && (c->name == "annotation" || c->name == "annotation-xml")) continue;
            std::string p = mathml(*c, depth + 1);
            if (c->isText() && text::trim(p).empty()) continue;
            parts.push_back(std::move(p));
        }
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    const std::string& name = n.name;
    if (name == "mfrac") return grouped(part(0)) + "/" + grouped(part(1));
    if (name == "msup") return grouped(part(0)) + "^" + grouped(part(1));
    if (name == "msub") return grouped(part(0)) + "_" + grouped(part(1));
    if (name == "msubsup") return grouped(part(0)) + "_" + grouped(part(1)) + "^" + grouped(part(2));
    if (name == "msqrt") {
        std::string inside;
        for (const std::string& p : parts) inside += p;
        return "\u221A(" + inside + ")";
    }
    // mroot holds the base, then the index, so x with index 3 gives "^3√(x)", as an OMML degree
    // does.
    if (name == "mroot") return "^" + grouped(part(1)) + "\u221A(" + part(0) + ")";
    // semantics carries the presentation first and annotations after, and only the first is kept.
    if (name == "semantics") return part(0);
    if (name == "mi" || name == "mn" || name == "mo" || name == "mtext" || name == "ms") return text::trim(n.textContent());
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

}  // namespace

std::string ommlText(const pugi::xml_node& math) { return omml(math, 0); }

// An iterative walk that stops at each math element, so nested math is never visited on its own.
// All of them are collected before any is detached, so the walk sees an unchanged tree.
int mathmlToText(html::Node& root) {
    std::vector<html::Node*> found;
    std::vector<html::Node*> stack{&root};
    while (!stack.empty()) {
        html::Node* n = stack.back();
        stack.pop_back();
        if (n->isElement() && n->name == "math") {
            found.push_back(n);
            continue;
        }
        for (auto& c : n->children) stack.push_back(c.get());
    }
    for (html::Node* m : found) {
        std::string alt = text::trim(m->attrOr("alttext"));
        // A non-empty alttext is preferred over the text built from the markup.
        std::string linear = alt.empty() ? mathml(*m, 0) : alt;
        // The text node takes the formula's place before it is detached. A math element without a
        // parent is only detached.
        if (m->parent) m->parent->insertBefore(html::Node::textNode(linear), m);
        m->detach();
    }
    return static_cast<int>(found.size());
}

std::string formulasAsText(int count) {
    return count == 1 ? "A formula came in as plain text (like a/b and x^2): check that it reads right."
                      : std::to_string(count) + " formulas came in as plain text (like a/b and x^2): check that they read right.";
}

}  // namespace orvelle::import
