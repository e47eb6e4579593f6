// The selector engine: a hand-written parser for the small selector language
// in html.h, and right-to-left matching as browsers do it (the rightmost
// compound is tested first, then ancestors are searched for the rest).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"
#include "core/base/html_ascii.h"

namespace orvelle::html {

namespace {

// Word is the [name~=value] test: the value must equal one of the attribute's whitespace-separated
// tokens, not just a substring of it.
enum class AttrOp { Exists, Equals, Prefix, Suffix, Contains, Word };

struct AttrTest {
    std::string name;
    AttrOp op = AttrOp::Exists;
    std::string value;
};

// Every part must hold on the same element. Ids are kept as a list because "#a#b" parses to two
// ids, and each must equal the element's single id, so such a compound never matches.
struct Compound {
    std::string type;  // empty or "*" for any element
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttrTest> attrs;
};

enum class Combinator { Descendant, Child };

// compounds[0] is the leftmost; combinators[i] joins compounds[i] and [i + 1].
struct Complex {
    // combinators.size() is always compounds.size() - 1, and matchesUpTo indexes on that.
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
};

class SelectorParser {
public:
    explicit SelectorParser(std::string_view s) : s_(s) {}

    // Any error anywhere, including a trailing comma or an empty entry such as "a,,b", makes the
    // whole list fail, so the caller gets no selectors at all rather than the valid parts.
    std::optional<std::vector<Complex>> parseList() {
        std::vector<Complex> list;
        while (true) {
            skipSpace();
            std::optional<Complex> complex = parseComplex();
            if (!complex) return std::nullopt;
            list.push_back(std::move(*complex));
            skipSpace();
            if (atEnd()) return list;
            if (s_[pos_] != ',') return std::nullopt;
            ++pos_;
        }
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }

    void skipSpace() {
        while (!atEnd() && ascii::isSpace(s_[pos_])) ++pos_;
    }

    // Bytes from 0x80 up count as name characters, so a UTF-8 name passes byte by byte. Backslash
    // escapes are not read in names.
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }

    // May consume nothing and return an empty string; each caller decides whether that is an
    // error.
    std::string name() {
        std::size_t start = pos_;
        while (!atEnd() && isNameChar(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Whitespace becomes a descendant combinator only if some was actually skipped. For example,
    // "a b" yields Descendant, "a>b" and "a > b" yield Child, while "a:hover" stops at ':' with
    // nothing skipped and fails. A dangling "a >" fails when the next compound is empty.
    std::optional<Complex> parseComplex() {
        Complex complex;
        while (true) {
            std::optional<Compound> compound = parseCompound();
            if (!compound) return std::nullopt;
            complex.compounds.push_back(std::move(*compound));
            std::size_t before = pos_;
            skipSpace();
            if (atEnd() || s_[pos_] == ',') return complex;
            if (s_[pos_] == '>') {
                ++pos_;
                skipSpace();
                complex.combinators.push_back(Combinator::Child);
            } else if (pos_ > before) {
                complex.combinators.push_back(Combinator::Descendant);
            } else {
                return std::nullopt;
            }
        }
    }

    // The type, if any, must come first, followed by any mix of .class, #id and [attr]. A position
    // with none of these, such as a leading '>' or end of input, fails so that parseComplex cannot
    // loop on an empty compound.
    std::optional<Compound> parseCompound() {
        Compound c;
        bool any = false;
        if (!atEnd() && s_[pos_] == '*') {
            ++pos_;
            c.type = "*";
            any = true;
        } else if (!atEnd() && isNameChar(s_[pos_])) {
            c.type = name();
            any = true;
        }
        while (!atEnd()) {
            char ch = s_[pos_];
            if (ch == '.' || ch == '#') {
                ++pos_;
                std::string n = name();
                if (n.empty()) return std::nullopt;
                (ch == '.' ? c.classes : c.ids).push_back(std::move(n));
            } else if (ch == '[') {
                ++pos_;
                std::optional<AttrTest> test = parseAttr();
                if (!test) return std::nullopt;
                c.attrs.push_back(std::move(*test));
            } else {
                break;
            }
            any = true;
        }
        if (!any) return std::nullopt;
        return c;
    }

    // Entered just after '['. Accepts [n], [n=v] and [n^=v], [n$=v], [n*=v], [n~=v], with spaces
    // allowed around the parts. Any other two-character operator, such as "|=", reaches the
    // default case and fails.
    std::optional<AttrTest> parseAttr() {
        AttrTest t;
        skipSpace();
        t.name = name();
        if (t.name.empty()) return std::nullopt;
        skipSpace();
        if (atEnd()) return std::nullopt;
        if (s_[pos_] == ']') {
            ++pos_;
            return t;
        }
        char op = s_[pos_];
        if (op == '=') {
            t.op = AttrOp::Equals;
            ++pos_;
        } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') {
            switch (op) {
                case '^': t.op = AttrOp::Prefix; break;
                case '$': t.op = AttrOp::Suffix; break;
                case '*': t.op = AttrOp::Contains; break;
                case '~': t.op = AttrOp::Word; break;
                default: return std::nullopt;
            }
            pos_ += 2;
        } else {
            return std::nullopt;
        }
        skipSpace();
        if (atEnd()) return std::nullopt;
        if (s_[pos_] == '"' || s_[pos_] == '\'') {
            char quote = s_[pos_++];
            while (!atEnd() && s_[pos_] != quote) {
                // A backslash takes the next character literally, so the quoted value "a\"b"
                // yields a"b. A trailing lone backslash is kept as itself.
                if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
                t.value += s_[pos_++];
            }
            if (atEnd()) return std::nullopt;
            ++pos_;
        } else {
            // Unquoted values follow the name rules, so [lang=en-GB] works but a value with spaces
            // or dots needs quotes.
            t.value = name();
            if (t.value.empty()) return std::nullopt;
        }
        skipSpace();
        if (atEnd() || s_[pos_] != ']') return std::nullopt;
        ++pos_;
        return t;
    }

    std::string_view s_;
    // Only ever moves forward. On failure it is left mid-string, which is harmless because the
    // parser is thrown away.
    std::size_t pos_ = 0;
};

// An invalid selector yields an empty list, which every caller below treats as matching nothing.
std::vector<Complex> parseSelector(std::string_view selector) {
    std::optional<std::vector<Complex>> list = SelectorParser(selector).parseList();
    return list ? std::move(*list) : std::vector<Complex>{};
}

// A missing attribute fails every operator, including Exists. Values are compared
// case-sensitively.
bool attrMatches(const Node& e, const AttrTest& t) {
    const std::string* found = e.attr(t.name);
    if (!found) return false;
    std::string_view v = *found;
    std::string_view want = t.value;
    switch (t.op) {
        case AttrOp::Exists: return true;
        case AttrOp::Equals: return v == want;
        // An empty value matches nothing for these, as in CSS.
        case AttrOp::Prefix: return !want.empty() && v.substr(0, want.size()) == want;
        case AttrOp::Suffix: return !want.empty() && v.size() >= want.size() && v.substr(v.size() - want.size()) == want;
        case AttrOp::Contains: return !want.empty() && v.find(want) != std::string_view::npos;
        case AttrOp::Word: {
            bool found = false;
            ascii::forEachToken(v, [&](std::string_view token) {
                found = token == want;
                return !found;
            });
            return found;
        }
    }
    return false;
}

bool compoundMatches(const Node& e, const Compound& c) {
    if (!c.type.empty() && c.type != "*") {
        // HTML element names compare without case, so "DIV" finds div, while SVG and MathML names
        // must match exactly, as in foreignObject.
        bool sameName = e.ns == Namespace::Html ? ascii::equalsIgnoreCase(e.name, c.type) : e.name == c.type;
        if (!sameName) return false;
    }
    for (const std::string& id : c.ids) {
        const std::string* v = e.attr("id");
        if (!v || *v != id) return false;
    }
    for (const std::string& cls : c.classes)
        if (!e.hasClass(cls)) return false;
    for (const AttrTest& t : c.attrs)
        if (!attrMatches(e, t)) return false;
    return true;
}

// Returns null at a fragment or any non-element parent, so combinators never climb above the
// tree's elements.
const Node* parentElement(const Node& n) {
    return n.parent && n.parent->type == NodeType::Element ? n.parent : nullptr;
}

// Whether e matches compounds[0..last] of the selector, with compounds[last]
// tested on e itself. Recursion is bounded by the selector's length.
bool matchesUpTo(const Node& e, const Complex& s, std::size_t last) {
    // Given "ul > li a", this tests a on e, then tries every ancestor as li. For each candidate
    // li, the direct parent must be ul, so a failed guess moves on to a higher ancestor.
    if (!compoundMatches(e, s.compounds[last])) return false;
    if (last == 0) return true;
    if (s.combinators[last - 1] == Combinator::Child) {
        const Node* p = parentElement(e);
        return p && matchesUpTo(*p, s, last - 1);
    }
    for (const Node* p = parentElement(e); p; p = parentElement(*p))
        if (matchesUpTo(*p, s, last - 1)) return true;
    return false;
}

// Returns false when list is empty, so matches() with an invalid selector is false.
bool matchesAny(const Node& e, const std::vector<Complex>& list) {
    if (e.type != NodeType::Element) return false;
    for (const Complex& s : list)
        if (matchesUpTo(e, s, s.compounds.size() - 1)) return true;
    return false;
}

// Visits descendants of root in document order until fn returns false.
template <class Fn>
void walkDescendants(Node& root, Fn&& fn) {
    // Children are pushed in reverse so that popping from the back visits the first child first,
    // giving pre-order document order. The root itself is never visited.
    std::vector<Node*> work;
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) work.push_back(it->get());
    while (!work.empty()) {
        Node* n = work.back();
        work.pop_back();
        if (!fn(*n)) return;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    }
}

}  // namespace

// Results come in document order and never include this node itself.
std::vector<Node*> Node::querySelectorAll(std::string_view selector) {
    std::vector<Node*> found;
    std::vector<Complex> list = parseSelector(selector);
    if (list.empty()) return found;
    walkDescendants(*this, [&](Node& n) {
        if (matchesAny(n, list)) found.push_back(&n);
        return true;
    });
    return found;
}

Node* Node::querySelector(std::string_view selector) {
    Node* found = nullptr;
    std::vector<Complex> list = parseSelector(selector);
    if (list.empty()) return found;
    // Returning false on the first match ends the walk, so later subtrees are not searched.
    walkDescendants(*this, [&](Node& n) {
        if (matchesAny(n, list)) found = &n;
        return found == nullptr;
    });
    return found;
}

// Parses the selector on every call; nothing is cached.
bool Node::matches(std::string_view selector) const { return matchesAny(*this, parseSelector(selector)); }

// Starts with this node itself and stops at the first non-element ancestor. It returns null if
// this node is not an element or the selector is invalid.
Node* Node::closest(std::string_view selector) {
    std::vector<Complex> list = parseSelector(selector);
    for (Node* n = this; n && n->type == NodeType::Element; n = n->parent)
        if (matchesAny(*n, list)) return n;
    return nullptr;
}

}  // namespace orvelle::html
