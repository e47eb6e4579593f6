/*
 * Works out, from a book's stylesheet and its XHTML pages, which font families, weight and style
 * variants and OpenType features the text can be drawn with. A small CSS reader keeps only rules
 * that set font properties or content, reads their selectors into compounds joined by combinators,
 * and files each entry under the id, class or tag of its rightmost compound. Each page is read
 * with pugixml and walked down from body. Every element gets a FontStyle from a cascade ordered by
 * origin and importance, specificity and source order. That style is recorded where the element
 * draws text or a pseudo-element draws. Anything that cannot be read with confidence makes
 * ebookFontUses return nothing, and embeddedVariants then keeps every variant.
 */
#include "core/ebook/font_usage.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include <pugixml.hpp>

#include "core/base/text.h"
#include "core/render/fonts.h"

namespace orvelle::ebook {

namespace {

// Pages are our own well-formed XHTML, so an XML parser reads them; it is many
// times faster than an HTML parser on a whole novel.
using Node = pugi::xml_node;

// This tests CSS white space in ASCII only.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only ASCII letters are changed. UTF-8 bytes pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result views the same characters as s, so it lives only as long as s does.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// ---- Stylesheet text --------------------------------------------------------------

// The position after the string that opens at `at`, escapes honoured.
std::size_t stringEnd(std::string_view s, std::size_t at) {
    // s[at] is the opening quote. A backslash skips the character after it. For example, in "a\"b"
    // x the escaped quote is passed over and the result is 6. A string that never closes ends at
    // s.size().
    char quote = s[at];
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == quote) return i + 1;
    }
    return s.size();
}

std::string withoutComments(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        if (css[i] == '"' || css[i] == '\'') {
            std::size_t end = stringEnd(css, i);
            out.append(css.substr(i, end - i));
            i = end;
        } else if (css.compare(i, 2, "/*") == 0) {
            std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
            out += ' ';
        } else {
            out += css[i++];
        }
    }
    return out;
}

// The first of `stops` at nesting depth 0 (outside strings, brackets and
// parentheses) from `from`; npos when none.
std::size_t findTop(std::string_view s, std::size_t from, std::string_view stops) {
    // Depth counts only parentheses and brackets; braces count as ordinary characters. A closer at
    // depth 0 is ignored, so depth never goes below 0. For example, findTop("a(;)b;c", 0, ";")
    // returns 5.
    int depth = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            i = stringEnd(s, i) - 1;
        } else if (c == '\\') {
            ++i;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && stops.find(c) != std::string_view::npos) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The '}' closing the block whose '{' is at `open`.
std::size_t blockEnd(std::string_view s, std::size_t open) {
    // open must point at the "{" so that depth reaches 1 first. Nested blocks are counted. An
    // unbalanced block gives npos, which addRules treats as failure.
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') i = stringEnd(s, i) - 1;
        else if (c == '\\') ++i;
        else if (c == '{') ++depth;
        else if (c == '}' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// The result always holds at least one part; an empty string gives one empty part. Separators
// inside strings or brackets are not split on, so "a, b(c,d)" gives "a" and " b(c,d)".
std::vector<std::string_view> splitTop(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = findTop(s, from, std::string_view(&sep, 1));
        out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return out;
}

struct Decl {
    std::string property;
    std::string value;
    bool important = false;
};

// A part with no colon is skipped. The property is lower-cased, and the value keeps its case but
// is trimmed. For example, "Font-Weight: Bold ! IMPORTANT" gives font-weight = Bold, marked
// important.
std::vector<Decl> declarations(std::string_view block) {
    std::vector<Decl> out;
    for (std::string_view part : splitTop(block, ';')) {
        std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) continue;
        Decl d;
        d.property = lower(trimmed(part.substr(0, colon)));
        std::string_view value = trimmed(part.substr(colon + 1));
        std::size_t bang = findTop(value, 0, "!");
        if (bang != std::string_view::npos) {
            // Any word after "!" other than "important" drops the whole declaration.
            if (lower(trimmed(value.substr(bang + 1))) != "important") continue;  // not CSS: dropped
            d.important = true;
            value = trimmed(value.substr(0, bang));
        }
        d.value = std::string(value);
        if (!d.property.empty()) out.push_back(std::move(d));
    }
    return out;
}

// "all" counts as a font property because it can reset fonts. apply refuses it, so a rule using it
// makes the analysis fail.
bool fontProperty(std::string_view p) {
    return p == "font" || p == "font-family" || p == "font-weight" || p == "font-style" || p == "font-variant" ||
           p == "font-variant-caps" || p == "font-variant-numeric" || p == "font-variant-position" ||
           p == "font-variant-ligatures" || p == "font-feature-settings" || p == "all";
}

// ---- Selectors --------------------------------------------------------------------

struct Compound;

// An empty op means a presence test such as [title]. caseless comes from a trailing i flag.
struct AttrTest {
    std::string name, op, value;
    bool caseless = false;
};

struct Pseudo {
    std::string name;
    // a and b are the an+b form; "odd" is stored as a = 2, b = 1.
    int a = 0, b = 0;                // nth-*
    std::vector<Compound> not_;      // :not()
    std::string arg;                 // :lang()
};

// Specificity is one number: 10000 per id, 100 per class, attribute or pseudo-class, and 1 per
// type. Ties and ordering therefore reduce to one integer comparison.
struct Compound {
    std::string tag;  // lower case; empty or "*" for any
    std::vector<std::string> ids, classes;
    std::vector<AttrTest> attrs;
    std::vector<Pseudo> pseudos;
    bool never = false;  // a state an ebook page is never in (:hover)
    int specificity = 0;
};

// parts always holds one more entry than combinators. Only the last part may carry the
// pseudo-element.
struct Selector {
    std::vector<Compound> parts;   // left to right
    std::vector<char> combinators; // between parts: ' ', '>', '+', '~'
    std::string pseudoElement;     // "", "before", "after", "first-line", "first-letter"
    int specificity = 0;
};

// Ignored marks a selector that never styles text, such as ::marker. It is dropped without
// failing. Unsupported marks a selector this reader cannot place.
enum class Read { Ok, Ignored, Unsupported };

// Bytes from 0x80 up count as name characters, so names in UTF-8 are read whole.
bool identChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// An identifier at pos; escapes of one character are taken literally, hex
// escapes are not read (false).
bool ident(std::string_view s, std::size_t& pos, std::string& out) {
    // An escaped character is taken literally: "\:" gives ":". A hex escape, a trailing backslash
    // or an empty name gives false.
    out.clear();
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '\\') {
            if (pos + 1 >= s.size()) return false;
            char e = s[pos + 1];
            if ((e >= '0' && e <= '9') || (e >= 'a' && e <= 'f') || (e >= 'A' && e <= 'F')) return false;
            out += e;
            pos += 2;
        } else if (identChar(c)) {
            out += c;
            ++pos;
        } else {
            break;
        }
    }
    return !out.empty();
}

// Spaces are removed and the text is lower-cased first. For example, "-n+3" gives a = -1, b = 3;
// "2n" gives a = 2, b = 0; "5" gives a = 0, b = 5.
bool nth(std::string_view text, int& a, int& b) {
    std::string t;
    for (char c : lower(text))
        if (!space(c)) t += c;
    if (t == "odd") return a = 2, b = 1, true;
    if (t == "even") return a = 2, b = 0, true;
    auto number = [](const std::string& s, int& out) {
        if (s.empty()) return false;
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        // Leftover characters such as the x in "3x" make the text unreadable.
        if (*end) return false;
        out = static_cast<int>(v);
        return true;
    };
    std::size_t n = t.find('n');
    if (n == std::string::npos) return a = 0, number(t, b);
    std::string head = t.substr(0, n), tail = t.substr(n + 1);
    if (head.empty() || head == "+") a = 1;
    else if (head == "-") a = -1;
    else if (!number(head, a)) return false;
    if (tail.empty()) b = 0;
    else if (!number(tail[0] == '+' ? tail.substr(1) : tail, b)) return false;
    return true;
}

// Declared ahead because pseudo reads each argument of :not() as a compound.
Read compound(std::string_view s, std::size_t& pos, Compound& out, std::string& pseudoElement);

Read pseudo(std::string_view s, std::size_t& pos, Compound& out, std::string& pseudoElement) {
    // A single colon is accepted before the four pseudo-elements too, as the older ":before" form.
    bool doubled = s.compare(pos, 2, "::") == 0;
    pos += doubled ? 2 : 1;
    std::string name;
    if (!ident(s, pos, name)) return Read::Unsupported;
    name = lower(name);
    std::string_view arg;
    bool call = pos < s.size() && s[pos] == '(';
    if (call) {
        std::size_t close = findTop(s, pos + 1, ")");
        if (close == std::string_view::npos) return Read::Unsupported;
        arg = s.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    // These four pseudo-elements take no argument; one written with an argument is Unsupported.
    if (name == "before" || name == "after" || name == "first-line" || name == "first-letter") {
        if (call) return Read::Unsupported;
        pseudoElement = name;
        return Read::Ok;
    }
    // Other pseudo-elements (::marker, ::selection) draw nothing of the text.
    if (doubled) return Read::Ignored;
    Pseudo p;
    p.name = name;
    if (!call) {
        static const char* structural[] = {"first-child", "last-child",   "only-child", "first-of-type",
                                           "last-of-type", "only-of-type", "root",       "empty",
                                           "link",         "any-link"};
        static const char* states[] = {"visited", "hover",    "active",  "focus",   "focus-within", "focus-visible",
                                       "target",  "checked",  "enabled", "disabled"};
        // A state an ebook page is never in makes the compound match nothing. Its specificity is
        // still counted.
        for (const char* st : states)
            if (name == st) {
                out.never = true;
                out.specificity += 100;
                return Read::Ok;
            }
        for (const char* st : structural)
            if (name == st) {
                out.pseudos.push_back(p);
                out.specificity += 100;
                return Read::Ok;
            }
        // Any other pseudo-class without an argument is Unsupported, which fails the sheet when
        // the rule sets fonts.
        return Read::Unsupported;
    }
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
        if (!nth(arg, p.a, p.b)) return Read::Unsupported;
        out.pseudos.push_back(p);
        out.specificity += 100;
        return Read::Ok;
    }
    if (name == "lang") {
        p.arg = lower(trimmed(arg));
        out.pseudos.push_back(p);
        out.specificity += 100;
        return Read::Ok;
    }
    // Each comma-separated alternative must be exactly one compound, read to its end, with no
    // pseudo-element. The highest specificity among them is added, so :not(.a, #b) adds 10000.
    if (name == "not") {
        int most = 0;
        for (std::string_view one : splitTop(arg, ',')) {
            one = trimmed(one);
            std::size_t at = 0;
            Compound c;
            std::string inner;
            if (compound(one, at, c, inner) != Read::Ok || at != one.size() || !inner.empty())
                return Read::Unsupported;
            most = std::max(most, c.specificity);
            p.not_.push_back(std::move(c));
        }
        out.specificity += most;
        out.pseudos.push_back(std::move(p));
        return Read::Ok;
    }
    return Read::Unsupported;
}

// An optional type or "*" comes first, then any run of #id, .class, [attr] and :pseudo. Reading
// stops at the first other character and leaves pos there for selector to read the combinator. "*"
// adds no specificity, and reading nothing at all is Unsupported.
Read compound(std::string_view s, std::size_t& pos, Compound& out, std::string& pseudoElement) {
    std::size_t start = pos;
    std::string word;
    if (pos < s.size() && s[pos] == '*') {
        out.tag = "*";
        ++pos;
    } else if (pos < s.size() && identChar(s[pos])) {
        if (!ident(s, pos, word)) return Read::Unsupported;
        out.tag = lower(word);
        out.specificity += 1;
    }
    while (pos < s.size()) {
        char c = s[pos];
        if (!pseudoElement.empty() && c != ':') return Read::Unsupported;  // nothing may follow one
        if (c == '#' || c == '.') {
            ++pos;
            if (!ident(s, pos, word)) return Read::Unsupported;
            (c == '#' ? out.ids : out.classes).push_back(word);
            out.specificity += c == '#' ? 10000 : 100;
        } else if (c == '[') {
            // An attribute test is a name, an optional operator, and a quoted or bare value with
            // an optional i flag. For example, [lang|="en" i] gives name lang, op |=, value en,
            // caseless.
            std::size_t close = findTop(s, pos + 1, "]");
            if (close == std::string_view::npos) return Read::Unsupported;
            std::string_view body = trimmed(s.substr(pos + 1, close - pos - 1));
            pos = close + 1;
            AttrTest t;
            std::size_t at = 0;
            if (!ident(body, at, t.name)) return Read::Unsupported;
            t.name = lower(t.name);
            while (at < body.size() && space(body[at])) ++at;
            if (at < body.size()) {
                std::size_t eq = body.find('=', at);
                // The operator is "=" or one character followed by "=". Any longer text before the
                // "=" is Unsupported.
                if (eq == std::string_view::npos || eq > at + 1) return Read::Unsupported;
                t.op = std::string(body.substr(at, eq - at + 1));
                if (t.op != "=" && t.op != "~=" && t.op != "|=" && t.op != "^=" && t.op != "$=" && t.op != "*=")
                    return Read::Unsupported;
                std::string_view rest = trimmed(body.substr(eq + 1));
                if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
                    std::size_t end = stringEnd(rest, 0);
                    t.value = std::string(rest.substr(1, end - 2));
                    rest = trimmed(rest.substr(end));
                } else {
                    std::size_t k = 0;
                    if (!ident(rest, k, t.value)) return Read::Unsupported;
                    rest = trimmed(rest.substr(k));
                }
                if (rest == "i" || rest == "I") t.caseless = true;
                else if (!rest.empty()) return Read::Unsupported;
            }
            out.attrs.push_back(std::move(t));
            out.specificity += 100;
        } else if (c == ':') {
            Read r = pseudo(s, pos, out, pseudoElement);
            if (r != Read::Ok) return r;
        } else {
            break;
        }
    }
    return pos > start ? Read::Ok : Read::Unsupported;
}

// Compounds alternate with a combinator, which is either white space or one of > + ~ with optional
// spaces around it. Two compounds with nothing between them are Unsupported. For example, "div >
// p::before" gives parts div and p, combinator >, pseudo-element before, and specificity 3.
Read selector(std::string_view text, Selector& out) {
    text = trimmed(text);
    std::size_t pos = 0;
    while (true) {
        Compound c;
        Read r = compound(text, pos, c, out.pseudoElement);
        if (r != Read::Ok) return r;
        out.specificity += c.specificity;
        out.parts.push_back(std::move(c));
        if (pos >= text.size()) break;
        if (!out.pseudoElement.empty()) return Read::Unsupported;
        bool gap = false;
        while (pos < text.size() && space(text[pos])) ++pos, gap = true;
        char comb = ' ';
        if (pos < text.size() && (text[pos] == '>' || text[pos] == '+' || text[pos] == '~')) {
            comb = text[pos++];
            while (pos < text.size() && space(text[pos])) ++pos;
        } else if (!gap) {
            return Read::Unsupported;
        }
        out.combinators.push_back(comb);
    }
    // A pseudo-element counts like a type selector.
    if (!out.pseudoElement.empty()) out.specificity += 1;
    return Read::Ok;
}

// ---- Matching ----------------------------------------------------------------------

Node parentElement(Node n) {
    // The document node is not an element, so the html element has no parent element. That is how
    // :root is decided.
    Node p = n.parent();
    return p.type() == pugi::node_element ? p : Node();
}
Node previousElement(Node n) {
    for (Node p = n.previous_sibling(); p; p = p.previous_sibling())
        if (p.type() == pugi::node_element) return p;
    return Node();
}
// Text, comment and other non-element siblings are skipped.
Node nextElement(Node n) {
    for (Node p = n.next_sibling(); p; p = p.next_sibling())
        if (p.type() == pugi::node_element) return p;
    return Node();
}

bool hasClass(Node el, std::string_view cls) {
    std::string_view list = el.attribute("class").value();
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && space(list[at])) ++at;
        std::size_t end = at;
        while (end < list.size() && !space(list[end])) ++end;
        if (list.substr(at, end - at) == cls) return true;
        at = end;
    }
    return false;
}

// 1-based position among element siblings (of the same name when sameName),
// counted from the end when fromEnd.
int position(Node n, bool sameName, bool fromEnd) {
    // For example, for the last li among p, li, li, li, the result is 3 with sameName and 4
    // without.
    int k = 1;
    for (Node p = fromEnd ? nextElement(n) : previousElement(n); p; p = fromEnd ? nextElement(p) : previousElement(p))
        if (!sameName || std::string_view(p.name()) == n.name()) ++k;
    return k;
}

// This tests whether index is a·k + b for some k ≥ 0. For a = 2, b = 1, index 5 gives a difference
// of 4, which matches. For a = -1, b = 3 (-n+3), index 2 matches with k = 1, while index 4 gives k
// = -1 and fails.
bool nthMatches(int a, int b, int index) {
    if (a == 0) return index == b;
    int diff = index - b;
    return diff % a == 0 && diff / a >= 0;
}

// The attribute is looked up by its lower-cased name. With the i flag, both sides are lower-cased
// before comparing. ^=, $= and *= never match an empty value, and the last branch handles ~=.
bool attrMatches(Node el, const AttrTest& t) {
    pugi::xml_attribute a = el.attribute(t.name.c_str());
    if (!a) return false;
    if (t.op.empty()) return true;
    std::string value = t.caseless ? lower(a.value()) : std::string(a.value());
    std::string want = t.caseless ? lower(t.value) : t.value;
    if (t.op == "=") return value == want;
    if (t.op == "^=") return !want.empty() && value.starts_with(want);
    if (t.op == "$=") return !want.empty() && value.ends_with(want);
    if (t.op == "*=") return !want.empty() && value.find(want) != std::string::npos;
    if (t.op == "|=") return value == want || value.starts_with(want + "-");
    // ~=
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && space(value[at])) ++at;
        std::size_t end = at;
        while (end < value.size() && !space(value[end])) ++end;
        if (end > at && value.compare(at, end - at, want) == 0) return true;
        at = end;
    }
    return false;
}

// The nearest element with a language wins, and xml:lang is preferred to lang on the same element.
// Without one, the result is empty and only :lang() with an empty argument matches it.
std::string langOf(Node el) {
    for (Node n = el; n; n = parentElement(n)) {
        if (auto a = n.attribute("xml:lang")) return lower(a.value());
        if (auto a = n.attribute("lang")) return lower(a.value());
    }
    return {};
}

// All parts of the compound must hold for this one element. The tag is compared after lower-casing
// the element's name.
bool matches(const Compound& c, Node el) {
    if (c.never) return false;
    if (!c.tag.empty() && c.tag != "*" && lower(el.name()) != c.tag) return false;
    for (const std::string& id : c.ids)
        if (el.attribute("id").value() != id) return false;
    for (const std::string& cls : c.classes)
        if (!hasClass(el, cls)) return false;
    for (const AttrTest& t : c.attrs)
        if (!attrMatches(el, t)) return false;
    for (const Pseudo& p : c.pseudos) {
        const std::string& n = p.name;
        bool ok = true;
        if (n == "first-child") ok = !previousElement(el);
        else if (n == "last-child") ok = !nextElement(el);
        else if (n == "only-child") ok = !previousElement(el) && !nextElement(el);
        else if (n == "first-of-type") ok = position(el, true, false) == 1;
        else if (n == "last-of-type") ok = position(el, true, true) == 1;
        else if (n == "only-of-type") ok = position(el, true, false) == 1 && position(el, true, true) == 1;
        else if (n == "root") ok = !parentElement(el);
        else if (n == "empty") ok = std::none_of(el.begin(), el.end(), [](Node ch) {
            // Comments and processing instructions do not stop :empty, and neither do empty text
            // nodes.
            return ch.type() == pugi::node_element || ((ch.type() == pugi::node_pcdata || ch.type() == pugi::node_cdata) &&
                                                       *ch.value());
        });
        else if (n == "link" || n == "any-link")
            ok = (std::string_view(el.name()) == "a" || std::string_view(el.name()) == "area") && el.attribute("href");
        else if (n == "nth-child") ok = nthMatches(p.a, p.b, position(el, false, false));
        else if (n == "nth-last-child") ok = nthMatches(p.a, p.b, position(el, false, true));
        else if (n == "nth-of-type") ok = nthMatches(p.a, p.b, position(el, true, false));
        else if (n == "nth-last-of-type") ok = nthMatches(p.a, p.b, position(el, true, true));
        else if (n == "lang") {
            std::string lang = langOf(el);
            ok = lang == p.arg || lang.starts_with(p.arg + "-");
        } else if (n == "not") {
            for (const Compound& inner : p.not_)
                if (matches(inner, el)) ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// Matching goes from right to left. For the descendant and ~ combinators, every ancestor or
// earlier sibling is tried until one matches the rest of the selector.
bool matchesFrom(const Selector& s, std::size_t index, Node el) {
    if (!matches(s.parts[index], el)) return false;
    if (index == 0) return true;
    switch (s.combinators[index - 1]) {
        case '>': {
            Node p = parentElement(el);
            return p && matchesFrom(s, index - 1, p);
        }
        case '+': {
            Node p = previousElement(el);
            return p && matchesFrom(s, index - 1, p);
        }
        case '~':
            for (Node p = previousElement(el); p; p = previousElement(p))
                if (matchesFrom(s, index - 1, p)) return true;
            return false;
        default:
            for (Node p = parentElement(el); p; p = parentElement(p))
                if (matchesFrom(s, index - 1, p)) return true;
            return false;
    }
}

// ---- The cascade --------------------------------------------------------------------

struct FontStyle {
    // The family list is kept as written, quotes included; record splits and unquotes it.
    std::string family;  // the font-family list as written; empty: the reader's own
    int weight = 400;
    bool italic = false;
    std::string caps = "normal", numeric = "normal", position = "normal", ligatures = "normal";
    std::string settings = "normal";
    // content is reset to normal for each element in cascade, so it never passes from parent to
    // child.
    std::string content = "normal";  // not inherited
};

// media marks a rule inside @media or @supports. userAgent marks a rule from UA_SHEET.
struct Rule {
    std::vector<Decl> decls;
    bool media = false;
    bool userAgent = false;
};

// order is the entry's place in the sheet, and the cascade uses it to break ties.
struct Entry {
    int rule = 0;
    Selector selector;
    int order = 0;
};

// What a reader does before any author rule: headings, strong and table
// headers bold, emphasis italic, code in the monospace face.
constexpr std::string_view UA_SHEET =
    "h1, h2, h3, h4, h5, h6, th { font-weight: bold; }"
    "b, strong { font-weight: bolder; }"
    "i, em, cite, var, dfn, address { font-style: italic; }"
    "pre, code, kbd, samp, tt { font-family: monospace; }";

// failed is set on broken braces or on an unreadable selector of a font rule. ebookFontUses then
// gives nothing.
struct Sheet {
    std::vector<Rule> rules;
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::vector<int>> byKey;  // entry indices by their rightmost key
    bool mediaFonts = false;  // some @media rule sets a font property
    bool failed = false;
};

// Leading spaces and semicolons are skipped. The next "{", ";" or "}" at top level decides between
// a block, a statement at-rule and a stray brace.
void addRules(Sheet& sheet, std::string_view css, bool media, bool userAgent) {
    std::size_t pos = 0;
    while (pos < css.size() && !sheet.failed) {
        while (pos < css.size() && (space(css[pos]) || css[pos] == ';')) ++pos;
        if (pos >= css.size()) break;
        // When none is found, the rest is trailing text without a block and is ignored.
        std::size_t open = findTop(css, pos, "{;}");
        if (open == std::string_view::npos) break;
        if (css[open] == '}') {  // a stray brace: nothing of ours writes one
            sheet.failed = true;
            break;
        }
        std::string_view prelude = trimmed(css.substr(pos, open - pos));
        if (css[open] == ';') {  // @import, @charset, @namespace
            pos = open + 1;
            continue;
        }
        std::size_t close = blockEnd(css, open);
        if (close == std::string_view::npos) {
            sheet.failed = true;
            break;
        }
        std::string_view block = css.substr(open + 1, close - open - 1);
        pos = close + 1;
        // Rules inside @media and @supports are read recursively and marked media. Any other
        // at-rule block is skipped whole.
        if (!prelude.empty() && prelude[0] == '@') {
            std::string name = lower(prelude.substr(0, prelude.find_first_of(" \t\n\r\f({")));
            // Conditional groups may apply: both ways are looked at.
            if (name == "@media" || name == "@supports") addRules(sheet, block, true, userAgent);
            continue;  // @font-face, @page, @keyframes: no text
        }
        Rule rule;
        rule.media = media;
        rule.userAgent = userAgent;
        bool fonts = false, content = false;
        // Only font and content declarations are kept, so every other property is ignored.
        for (Decl& d : declarations(block)) {
            if (fontProperty(d.property)) fonts = true;
            else if (d.property == "content") content = true;
            else continue;
            rule.decls.push_back(std::move(d));
        }
        // A rule that sets neither is dropped before its selectors are read. An unreadable
        // selector there therefore cannot fail the sheet.
        if (!fonts && !content) continue;
        int index = static_cast<int>(sheet.rules.size());
        // Each selector in the list becomes its own entry, and all of them share the rule's index.
        for (std::string_view text : splitTop(prelude, ',')) {
            Entry e;
            e.rule = index;
            Read r = selector(text, e.selector);
            if (r == Read::Ignored) continue;
            if (r == Read::Unsupported) {
                // A rule we can't place that changes the font: guessing would
                // drop a face the reader needs.
                if (fonts) sheet.failed = true;
                continue;
            }
            // A content-only rule matters only on ::before and ::after, so other selectors of it
            // are dropped.
            if (!fonts && e.selector.pseudoElement != "before" && e.selector.pseudoElement != "after") continue;
            const Compound& last = e.selector.parts.back();
            // The key is taken from the rightmost compound: the first id, else the first class,
            // else the tag, else "*". collect looks up the same keys for an element, so "ul
            // li.note" is tried only on elements with class note.
            std::string key = !last.ids.empty()       ? "#" + last.ids.front()
                              : !last.classes.empty() ? "." + last.classes.front()
                              : (!last.tag.empty() && last.tag != "*") ? last.tag
                                                                        : "*";
            e.order = static_cast<int>(sheet.entries.size());
            sheet.byKey[key].push_back(static_cast<int>(sheet.entries.size()));
            sheet.entries.push_back(std::move(e));
        }
        // This flag makes ebookFontUses run a second pass that applies @media rules.
        if (media && fonts) sheet.mediaFonts = true;
        sheet.rules.push_back(std::move(rule));
    }
}

// A value built from var(), env() or attr() cannot be known here, so apply gives up on it.
bool hasFunction(std::string_view value) {
    std::string v = lower(value);
    return v.find("var(") != std::string::npos || v.find("env(") != std::string::npos ||
           v.find("attr(") != std::string::npos;
}

// unset, revert and revert-layer are treated as inherit. apply uses this only for font properties
// and content.
bool inherits(std::string_view v) { return v == "inherit" || v == "unset" || v == "revert" || v == "revert-layer"; }

// bolder and lighter depend on the parent's weight. From 400, bolder gives 700; from 700, bolder
// gives 900 and lighter gives 400. Numbers from 1 to 1000 are accepted, with any fraction
// truncated.
bool weightOf(std::string_view value, int parent, int& out) {
    std::string v = lower(trimmed(value));
    if (v == "normal") return out = 400, true;
    if (v == "bold") return out = 700, true;
    if (v == "bolder") return out = parent < 350 ? 400 : parent < 550 ? 700 : std::max(parent, 900), true;
    if (v == "lighter") return out = parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700, true;
    char* end = nullptr;
    double n = std::strtod(v.c_str(), &end);
    if (v.empty() || *end || n < 1 || n > 1000) return false;
    out = static_cast<int>(n);
    return true;
}

// The value is split on white space, but a quoted string stays in one word even with spaces
// inside. For example, "Times New Roman", serif gives two words.
std::vector<std::string> words(std::string_view value) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && space(value[at])) ++at;
        std::size_t end = at;
        while (end < value.size() && !space(value[end])) {
            if (value[end] == '"' || value[end] == '\'') end = stringEnd(value, end);
            else ++end;
        }
        if (end > at) out.push_back(std::string(value.substr(at, end - at)));
        at = end;
    }
    return out;
}

// A caps or position value replaces the old one, while numeric and ligature values add up:
// "oldstyle-nums tabular-nums" keeps both.
bool captureVariant(const std::string& w, FontStyle& s) {
    static const char* caps[] = {"small-caps", "all-small-caps", "petite-caps", "all-petite-caps", "unicase",
                                 "titling-caps"};
    static const char* numeric[] = {"lining-nums", "oldstyle-nums", "proportional-nums", "tabular-nums",
                                    "diagonal-fractions", "stacked-fractions", "ordinal", "slashed-zero"};
    static const char* ligatures[] = {"common-ligatures", "no-common-ligatures", "discretionary-ligatures",
                                      "no-discretionary-ligatures", "historical-ligatures",
                                      "no-historical-ligatures", "contextual", "no-contextual"};
    auto add = [](std::string& into, const std::string& word) { into = into == "normal" ? word : into + " " + word; };
    for (const char* c : caps)
        if (w == c) return s.caps = w, true;
    for (const char* n : numeric)
        if (w == n) return add(s.numeric, w), true;
    for (const char* l : ligatures)
        if (w == l) return add(s.ligatures, w), true;
    if (w == "sub" || w == "super") return s.position = w, true;
    return false;
}

// One declaration applied; false when it can't be read with confidence.
bool apply(FontStyle& s, const FontStyle& parent, const Decl& d) {
    // A false result fails the whole analysis, so anything not understood returns false instead of
    // guessing.
    const std::string& p = d.property;
    std::string v = lower(trimmed(d.value));
    if (p == "content") {
        // content keeps its original case because showsContent reads the text itself.
        s.content = inherits(v) || v == "initial" ? "normal" : std::string(trimmed(d.value));
        return true;
    }
    // "all" would reset every font property and cannot be followed here.
    if (p == "all") return false;
    if (hasFunction(v)) return false;
    // initial resets only the named property. The font shorthand resets the whole style except
    // content.
    if (v == "initial") {
        FontStyle initial;
        initial.content = s.content;
        if (p == "font") {
            std::string content = s.content;
            s = initial;
            s.content = content;
        } else if (p == "font-family") s.family.clear();
        else if (p == "font-weight") s.weight = 400;
        else if (p == "font-style") s.italic = false;
        else if (p == "font-variant") s.caps = s.numeric = s.position = s.ligatures = "normal";
        else if (p == "font-variant-caps") s.caps = "normal";
        else if (p == "font-variant-numeric") s.numeric = "normal";
        else if (p == "font-variant-position") s.position = "normal";
        else if (p == "font-variant-ligatures") s.ligatures = "normal";
        else if (p == "font-feature-settings") s.settings = "normal";
        return true;
    }
    // Each named property is copied from the parent; the font shorthand copies the parent's whole
    // style, with content restored afterwards.
    if (inherits(v)) {
        std::string content = s.content;
        if (p == "font") s = parent;
        else if (p == "font-family") s.family = parent.family;
        else if (p == "font-weight") s.weight = parent.weight;
        else if (p == "font-style") s.italic = parent.italic;
        else if (p == "font-variant") {
            s.caps = parent.caps, s.numeric = parent.numeric;
            s.position = parent.position, s.ligatures = parent.ligatures;
        } else if (p == "font-variant-caps") s.caps = parent.caps;
        else if (p == "font-variant-numeric") s.numeric = parent.numeric;
        else if (p == "font-variant-position") s.position = parent.position;
        else if (p == "font-variant-ligatures") s.ligatures = parent.ligatures;
        else if (p == "font-feature-settings") s.settings = parent.settings;
        s.content = content;
        return true;
    }
    if (p == "font-family") {
        s.family = std::string(trimmed(d.value));
    } else if (p == "font-weight") {
        weightOf(v, parent.weight, s.weight);  // an invalid value is dropped, as a reader drops it
    } else if (p == "font-style") {
        if (v == "normal") s.italic = false;
        else if (v == "italic" || v.starts_with("oblique")) s.italic = true;
    } else if (p == "font-variant-caps") {
        s.caps = v;
    } else if (p == "font-variant-numeric") {
        s.numeric = v;
    } else if (p == "font-variant-position") {
        s.position = v;
    } else if (p == "font-variant-ligatures") {
        s.ligatures = v;
    } else if (p == "font-feature-settings") {
        s.settings = v;
    } else if (p == "font-variant") {
        // The longhands are reset first and then filled from the words. An unknown word fails the
        // declaration unless it is an east-asian value, which adds no feature.
        FontStyle reset = s;
        reset.caps = reset.numeric = reset.position = reset.ligatures = "normal";
        if (v != "normal" && v != "none")
            for (const std::string& w : words(v))
                if (!captureVariant(w, reset) && w.find("east-asian") == std::string::npos) return false;
        s.caps = reset.caps, s.numeric = reset.numeric;
        s.position = reset.position, s.ligatures = reset.ligatures;
    } else if (p == "font") {
        // The font is taken from the system, so its family cannot be known.
        static const char* systemFonts[] = {"caption", "icon", "menu", "message-box", "small-caption", "status-bar"};
        for (const char* f : systemFonts)
            if (v == f) return false;
        // [style || variant || weight || stretch] size[/line-height] family
        std::vector<std::string> ws = words(d.value);
        // The shorthand resets weight, style and variants and replaces the family.
        // font-feature-settings is kept.
        FontStyle next = s;
        next.weight = 400, next.italic = false;
        next.caps = next.numeric = next.position = next.ligatures = "normal";
        std::size_t k = 0;
        static const char* stretches[] = {"ultra-condensed", "extra-condensed", "condensed", "semi-condensed",
                                          "semi-expanded", "expanded", "extra-expanded", "ultra-expanded"};
        // Leading words are style, small-caps, stretch or weight until the first word that is none
        // of these, which is the size. For example, "italic bold 1em/1.2 Georgia, serif" gives
        // italic, weight 700 and family "Georgia, serif".
        for (; k < ws.size(); ++k) {
            std::string w = lower(ws[k]);
            if (w == "normal") continue;
            if (w == "italic" || w == "oblique") {
                next.italic = true;
            } else if (w == "small-caps") {
                next.caps = w;
            } else if (std::any_of(std::begin(stretches), std::end(stretches),
                                   [&](const char* x) { return w == x; })) {
                continue;
            } else if (w == "bold" || w == "bolder" || w == "lighter" ||
                       w.find_first_not_of("0123456789.") == std::string::npos) {
                if (!weightOf(w, parent.weight, next.weight)) return false;
            } else {
                break;  // the size
            }
        }
        // A shorthand with no size, or with no family after it, is not valid CSS.
        if (k >= ws.size()) return false;
        // The size, with any line height: "1em/1.2", "1em/ 1.2", "1em /1.2"
        // or "1em / 1.2".
        const std::string& size = ws[k++];
        // A size ending in "/" is followed by the line height. A separate "/" word is skipped
        // together with the height, and "/1.2" is skipped on its own.
        if (size.back() == '/') ++k;
        else if (size.find('/') == std::string::npos && k < ws.size() && ws[k][0] == '/') k += ws[k] == "/" ? 2 : 1;
        std::string family;
        for (; k < ws.size(); ++k) family += (family.empty() ? "" : " ") + ws[k];
        if (family.empty()) return false;
        next.family = family;
        next.content = s.content;
        s = next;
    }
    return true;
}

// After sorting, declarations apply in order, so the last one wins.
struct Match {
    int rank;         // origin and importance
    int specificity;
    int order;
    const Decl* decl;
};

// The sort is ascending, so the strongest declaration is applied last. Ties in rank and
// specificity fall back to source order.
void sortMatches(std::vector<Match>& m) {
    std::stable_sort(m.begin(), m.end(), [](const Match& a, const Match& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.order < b.order;
    });
}

// Normal reader rules rank 0, normal author rules 1, important author rules 2 and important reader
// rules 3.
int rankOf(bool userAgent, bool important) {
    if (!important) return userAgent ? 0 : 1;
    return userAgent ? 3 : 2;
}

// Variant keywords map to OpenType feature tags; the "no-" ligature forms map to none. A
// font-feature-settings item needs a quoted tag of four characters. An item turned off with 0 or
// off is skipped, and "liga" alone counts as on.
void addFeatures(const FontStyle& s, std::set<std::string>& out) {
    static const std::pair<const char*, const char*> table[] = {
        {"small-caps", "smcp"},         {"all-small-caps", "smcp c2sc"}, {"petite-caps", "pcap"},
        {"all-petite-caps", "pcap c2pc"}, {"unicase", "unic"},          {"titling-caps", "titl"},
        {"lining-nums", "lnum"},        {"oldstyle-nums", "onum"},      {"proportional-nums", "pnum"},
        {"tabular-nums", "tnum"},       {"diagonal-fractions", "frac"}, {"stacked-fractions", "afrc"},
        {"ordinal", "ordn"},            {"slashed-zero", "zero"},       {"sub", "subs"},
        {"super", "sups"},              {"discretionary-ligatures", "dlig"}, {"historical-ligatures", "hlig"}};
    for (const std::string* value : {&s.caps, &s.numeric, &s.position, &s.ligatures})
        for (const std::string& w : words(*value))
            for (const auto& [name, tags] : table)
                if (w == name)
                    for (const std::string& tag : words(tags)) out.insert(tag);
    if (s.settings != "normal")
        for (std::string_view item : splitTop(s.settings, ',')) {
            item = trimmed(item);
            // item[5] must be the closing quote, so a tag of any length other than four characters
            // is skipped.
            if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) continue;
            std::string tag(item.substr(1, 4));
            std::string value = lower(trimmed(item.substr(6)));
            if (value == "0" || value == "off") continue;
            out.insert(tag);
        }
}

// Every family in the list is recorded, fallbacks included, lower-cased and without quotes.
void record(const FontStyle& s, FontUses& out) {
    // A weight above 500 counts as bold: 600 is bold, 500 is regular.
    bool bold = s.weight > 500;
    std::string variant = bold ? (s.italic ? "bolditalic" : "bold") : (s.italic ? "italic" : "regular");
    // The variant is recorded under each family in the list.
    for (std::string_view family : splitTop(s.family, ',')) {
        family = trimmed(family);
        if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
            family = family.substr(1, family.size() - 2);
        std::string name = lower(trimmed(family));
        if (!name.empty()) out.variants[name].insert(variant);
    }
    addFeatures(s, out.features);
}

// none, normal and an empty string draw nothing, so such a pseudo-element records no font.
bool showsContent(const std::string& content) {
    std::string v = lower(trimmed(content));
    return !(v.empty() || v == "normal" || v == "none" || v == "\"\"" || v == "''");
}

// Whether the text holds anything but white space (as JavaScript's trim
// counts it: no-break and other Unicode spaces too).
bool blank(std::string_view s) {
    // Each code point is decoded and tested against the Unicode spaces listed here. Empty text is
    // blank.
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = text::nextCodePoint(s, pos);
        bool white = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                     c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
        if (!white) return false;
    }
    return true;
}

bool isText(Node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Only direct text children count, so a div holding just a p records nothing for itself.
bool ownText(Node el) {
    for (Node child : el)
        if (isText(child) && !blank(child.value())) return true;
    return false;
}

// The walk stops at the first text that is not blank.
bool anyText(Node el) {
    struct Finder : pugi::xml_tree_walker {
        bool found = false;
        bool for_each(pugi::xml_node& n) override {
            if (isText(n) && !blank(n.value())) found = true;
            return !found;
        }
    } finder;
    el.traverse(finder);
    return finder.found;
}

// Nothing inside these elements is drawn as text by the page, so their whole subtrees are skipped.
bool skipped(Node el) {
    std::string_view n = el.name();
    return n == "style" || n == "script" || n == "svg" || n == "math" || n == "template" || n == "head";
}

// One pass over the pages, with or without @media rules. candidates_, matches_ and inline_ are
// scratch space reused for each element. matches_ points into sheet_'s rules or into inline_, so
// it is valid only until the next collect or computed.
class Analysis {
public:
    Analysis(const Sheet& sheet, bool withMedia, FontUses& out) : sheet_(sheet), media_(withMedia), out_(out) {}

    // A page that fails to parse, or lacks an html root or body, returns false. The html element's
    // style is the parent of body's style, and head is never visited. The tree is walked
    // depth-first with an explicit stack, each frame holding its element's computed style.
    bool page(std::string_view xhtml) {
        pugi::xml_document doc;
        if (!doc.load_buffer(xhtml.data(), xhtml.size(), pugi::parse_default))
            return false;
        Node htmlEl = doc.document_element();
        if (std::string_view(htmlEl.name()) != "html") return false;
        Node body = htmlEl.child("body");
        if (!body) return false;
        FontStyle initial;
        FontStyle top;
        if (!computed(htmlEl, initial, top)) return false;
        struct Frame {
            Node node;
            FontStyle style;
            Node next;
        };
        std::vector<Frame> stack;
        FontStyle bodyStyle;
        if (!computed(body, top, bodyStyle) || !visit(body, bodyStyle)) return false;
        stack.push_back({body, std::move(bodyStyle), body.first_child()});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.next) {
                stack.pop_back();
                continue;
            }
            Node child = f.next;
            // The next sibling is saved before the push, because push_back may move the frames and
            // leave f pointing at a moved frame.
            f.next = child.next_sibling();
            // Only elements are visited. Skipped elements and everything under them are passed
            // over.
            if (child.type() != pugi::node_element || skipped(child)) continue;
            FontStyle style;
            if (!computed(child, f.style, style) || !visit(child, style)) return false;
            stack.push_back({child, std::move(style), child.first_child()});  // f is not used after this
        }
        return true;
    }

private:
    const Sheet& sheet_;
    bool media_;
    FontUses& out_;
    std::vector<int> candidates_;
    std::vector<Match> matches_;
    std::vector<Decl> inline_;

    // The entries whose selector matches el, with pseudo-element `pseudo`.
    void collect(Node el, std::string_view pseudo) {
        // An element is tried only against entries filed under "*", its tag, its id and its
        // classes.
        candidates_.clear();
        auto bucket = [&](const std::string& key) {
            auto it = sheet_.byKey.find(key);
            if (it != sheet_.byKey.end()) candidates_.insert(candidates_.end(), it->second.begin(), it->second.end());
        };
        bucket("*");
        bucket(lower(el.name()));
        if (auto id = el.attribute("id")) bucket(std::string("#") + id.value());
        if (auto cls = el.attribute("class"))
            for (const std::string& c : words(cls.value())) bucket("." + c);
        // Duplicates are removed because a class written twice, as in class="a a", would fetch the
        // same bucket twice.
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        matches_.clear();
        for (int index : candidates_) {
            const Entry& e = sheet_.entries[index];
            const Rule& rule = sheet_.rules[e.rule];
            // Conditional rules apply only in the pass that allows them.
            if (rule.media && !media_) continue;
            if (e.selector.pseudoElement != pseudo) continue;
            // The rightmost compound is matched against el, and matchesFrom walks leftward from
            // there.
            if (!matchesFrom(e.selector, e.selector.parts.size() - 1, el)) continue;
            for (const Decl& d : rule.decls)
                matches_.push_back({rankOf(rule.userAgent, d.important), e.selector.specificity, e.order, &d});
        }
    }

    // The style starts as a copy of the parent's, which is how inheritance happens, with content
    // reset. It fails as soon as one declaration cannot be applied.
    bool cascade(const FontStyle& parent, FontStyle& out) {
        sortMatches(matches_);
        out = parent;
        out.content = "normal";
        for (const Match& m : matches_)
            if (!apply(out, parent, *m.decl)) return false;
        return true;
    }

    // Inline declarations get specificity 1 << 24, above any selector, and are ranked as author
    // rules. inline_ is a member because matches_ points into it until the cascade has run.
    bool computed(Node el, const FontStyle& parent, FontStyle& out) {
        collect(el, "");
        if (auto style = el.attribute("style")) {
            inline_ = declarations(style.value());
            for (const Decl& d : inline_)
                if (fontProperty(d.property)) matches_.push_back({rankOf(false, d.important), 1 << 24, 0, &d});
        }
        return cascade(parent, out);
    }

    // The style is recorded where the element has its own text, and always for li because of its
    // marker. ::before and ::after count only when their content draws something. img, br and hr
    // have no first line or first letter.
    bool visit(Node el, const FontStyle& style) {
        std::string_view n = el.name();
        bool drawsNothing = n == "img" || n == "br" || n == "hr";
        if (!drawsNothing && (n == "li" || ownText(el))) record(style, out_);
        for (std::string_view pseudo : {"before", "after"}) {
            collect(el, pseudo);
            if (matches_.empty()) continue;
            FontStyle s;
            if (!cascade(style, s)) return false;
            if (showsContent(s.content)) record(s, out_);
        }
        if (drawsNothing) return true;
        for (std::string_view pseudo : {"first-line", "first-letter"}) {
            collect(el, pseudo);
            if (matches_.empty() || !anyText(el)) continue;
            FontStyle s;
            if (!cascade(style, s)) return false;
            record(s, out_);
        }
        return true;
    }
};

}  // namespace

// Reader rules are added before the author's stylesheet. A second pass with @media rules runs only
// when one of them sets a font. Both passes add to the same result, so it covers uses in either
// case.
std::optional<FontUses> ebookFontUses(std::string_view stylesheet, const std::vector<std::string_view>& pages) {
    Sheet sheet;
    addRules(sheet, withoutComments(UA_SHEET), false, true);
    addRules(sheet, withoutComments(stylesheet), false, false);
    if (sheet.failed) return std::nullopt;
    FontUses out;
    for (bool withMedia : {false, true}) {
        // There is no second pass when no @media rule sets a font.
        if (withMedia && !sheet.mediaFonts) break;
        Analysis analysis(sheet, withMedia, out);
        for (std::string_view page : pages)
            if (!analysis.page(page)) return std::nullopt;
    }
    return out;
}

// Without an analysis, every variant is kept. Otherwise each variant the family is used in is
// mapped to the closest one the font has. A family never used still keeps its regular face.
std::vector<std::string> embeddedVariants(std::string_view family, const std::vector<std::string>& variants,
                                          const std::optional<FontUses>& uses) {
    if (!uses) return variants;
    std::set<std::string> picked;
    auto found = uses->variants.find(lower(family));
    if (found != uses->variants.end())
        for (const std::string& v : found->second) picked.insert(render::pickVariant(variants, v));
    if (picked.empty()) picked.insert(render::pickVariant(variants, "regular"));
    // In the font's own order, so the stylesheet's faces keep a stable order.
    std::vector<std::string> out;
    for (const std::string& v : variants)
        if (picked.count(v)) out.push_back(v);
    return out;
}

}  // namespace orvelle::ebook
