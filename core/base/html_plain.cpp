// Reading markup that needs none of the parser's repairs, without the parser.
//
// Content we store is written by our own serialiser: every element closed in
// the order it was opened, a handful of entities, no comments, tables of its
// own kind only now and then. For such markup the tree an HTML parser builds
// is the tags' own nesting, and building it directly is several times faster
// than gumbo building its tree and ours being copied from it.
//
// The reader gives up (and the caller parses) at anything the parser would
// repair or treat in a way of its own: an end tag that is not the last element
// opened, an element that closes another by itself (a paragraph inside a
// paragraph, an item inside an item, a heading inside a heading, a link inside
// a link), elements with parsing rules of their own (tables, forms, raw text,
// foreign content, the document's own elements), comments and doctypes,
// entities other than the common few, repeated attributes, unusual names,
// characters the parser replaces (carriage returns, NUL and other controls,
// noncharacters) and broken UTF-8. The tests and a fuzz target hold every tree
// it builds to gumbo's.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"
#include "core/base/html_ascii.h"
#include "core/base/html_references.h"
#include "core/base/text.h"

namespace orvelle::html::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters the parser puts U+FFFD (or a line feed) in place of, as text or
// as a reference: NUL, controls but tab, line feed and form feed (a carriage
// return reads as a line feed), DEL, the C1 range, noncharacters.
bool parserReplaces(char32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\f') || (cp >= 0x7F && cp <= 0x9F) ||
           (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Valid UTF-8 holding none of those.
bool readsAsWritten(std::string_view s) {
    if (!text::isValidUtf8(s)) return false;
    for (std::size_t i = 0; i < s.size();) {
        auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++i;
            continue;
        }
        if (parserReplaces(text::nextCodePoint(s, i))) return false;
    }
    return true;
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements the parser treats in ways of its own in a body: content that is not
// markup, tables, forms, buttons, foreign content, ruby, the document's own
// elements, those it ignores there and those it renames.
bool needsTheParser(std::string_view name) {
    return oneOf(name, {"html", "head", "body", "frameset", "frame", "base", "basefont", "bgsound", "link", "meta",
                        "noframes", "script", "style", "template", "title", "form", "plaintext", "button", "nobr",
                        "applet", "marquee", "object", "table", "caption", "col", "colgroup", "tbody", "thead",
                        "tfoot", "tr", "td", "th", "image", "textarea", "xmp", "iframe", "noembed", "noscript",
                        "select", "optgroup", "option", "rb", "rtc", "rp", "rt", "math", "svg", "isindex", "keygen",
                        "menuitem", "search"});
}

// Start tags that end an open paragraph.
bool closesParagraph(std::string_view name) {
    return oneOf(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                        "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav",
                        "ol", "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing",
                        "li", "dd", "dt", "hr"});
}

bool isVoid(std::string_view name) {
    return oneOf(name, {"area", "br", "embed", "img", "wbr", "input", "param", "source", "track", "hr"});
}

bool isHeading(std::string_view name) { return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'; }
bool isItem(std::string_view name) { return name == "li" || name == "dd" || name == "dt"; }
bool isList(std::string_view name) { return name == "ol" || name == "ul" || name == "dl"; }

// Names made of ASCII letters, digits and a few marks, lower-cased; anything
// else is left to the parser.
bool isPlainNameChar(char c) {
    return ascii::isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == ':' || c == '.';
}

class Reader {
public:
    explicit Reader(std::string_view html) : s_(html) {}

    std::unique_ptr<Node> read() {
        auto root = Node::fragment();
        open_.push_back(root.get());
        while (i_ < s_.size()) {
            std::size_t stop = s_.find_first_of("<&", i_);
            if (stop == std::string_view::npos) stop = s_.size();
            pending_.append(s_.substr(i_, stop - i_));
            i_ = stop;
            if (i_ == s_.size()) break;
            if (!(s_[i_] == '<' ? tag() : reference(pending_))) return nullptr;
        }
        flush();
        // Checked last, in text and attributes alike: markup the parser must
        // take (a doctype, a table) is given up at its first tag without a
        // pass over the whole text.
        if (!readsAsWritten(s_)) return nullptr;
        return root;
    }

private:
    Node* current() const { return open_.back(); }

    void flush() {
        if (pending_.empty()) return;
        current()->appendChild(Node::textNode(std::move(pending_)));
        pending_.clear();
    }

    // "&amp;", "&#8217;" and the like into `out`. A bare "&" before what
    // cannot start a reference is itself; any other reference is the parser's.
    bool reference(std::string& out) {
        std::size_t at = i_ + 1;
        if (at >= s_.size() || !(ascii::isAlpha(s_[at]) || isDigit(s_[at]) || s_[at] == '#')) {
            out += '&';
            ++i_;
            return true;
        }
        std::size_t semi = s_.find(';', at);
        if (semi == std::string_view::npos || semi - at > 9) return false;
        std::string_view name = s_.substr(at, semi - at);
        char32_t cp = html::basicReference(name);
        if (!cp) {
            if (name.size() < 2 || name[0] != '#') return false;
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 6) return false;
            for (char d : digits) {
                char l = ascii::lower(d);
                int v = isDigit(d) ? d - '0' : (hex && l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
                if (v < 0) return false;
                cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
            }
            // The parser puts others in place of these, and of halves of
            // surrogate pairs and numbers past Unicode; a referenced line
            // feed right after <pre> would be dropped.
            if (parserReplaces(cp) || cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        }
        text::appendUtf8(out, cp);
        i_ = semi + 1;
        return true;
    }

    bool tag() {
        std::size_t at = i_ + 1;
        if (at >= s_.size()) return false;
        if (s_[at] == '/') return endTag(at + 1);
        if (!ascii::isAlpha(s_[at])) {
            // "a < b": a "<" that starts no tag is text. Comments, doctypes
            // and processing instructions are the parser's.
            if (s_[at] == '!' || s_[at] == '?') return false;
            pending_ += '<';
            ++i_;
            return true;
        }
        std::string name;
        while (at < s_.size() && !ascii::isSpace(s_[at]) && s_[at] != '/' && s_[at] != '>') {
            if (!isPlainNameChar(s_[at])) return false;
            name += ascii::lower(s_[at++]);
        }
        if (needsTheParser(name)) return false;
        auto element = Node::element(name);
        if (!attributes(at, *element)) return false;
        return start(std::move(element));
    }

    // The attributes up to the tag's ">", as the tokenizer reads them.
    bool attributes(std::size_t at, Node& element) {
        while (true) {
            while (at < s_.size() && (ascii::isSpace(s_[at]) || s_[at] == '/')) ++at;
            if (at >= s_.size()) return false;
            if (s_[at] == '>') {
                i_ = at + 1;
                return true;
            }
            std::string name;
            while (at < s_.size() && !ascii::isSpace(s_[at]) && s_[at] != '/' && s_[at] != '>' && s_[at] != '=') {
                if (!isPlainNameChar(s_[at])) return false;
                name += ascii::lower(s_[at++]);
            }
            if (name.empty() || element.attrs.size() >= detail::MAX_ATTRIBUTES || element.hasAttr(name)) return false;
            while (at < s_.size() && ascii::isSpace(s_[at])) ++at;
            std::string value;
            if (at < s_.size() && s_[at] == '=') {
                ++at;
                while (at < s_.size() && ascii::isSpace(s_[at])) ++at;
                if (at >= s_.size()) return false;
                char quote = s_[at] == '"' || s_[at] == '\'' ? s_[at] : '\0';
                if (quote) ++at;
                while (true) {
                    if (at >= s_.size()) return false;
                    char c = s_[at];
                    if (quote ? c == quote : (ascii::isSpace(c) || c == '>')) break;
                    if (c == '&') {
                        i_ = at;
                        if (!reference(value)) return false;
                        at = i_;
                        continue;
                    }
                    value += c;
                    ++at;
                }
                if (quote) ++at;
            }
            element.attrs.push_back({std::move(name), std::move(value)});
        }
    }

    bool start(std::unique_ptr<Node> element) {
        const std::string& name = element->name;
        if (closesParagraph(name) && paragraphs_ > 0) return false;
        // An item inside an item, nearer than any list, ends the first.
        if (isItem(name) && !lists_.empty() && lists_.back()) return false;
        if (isHeading(name) && isHeading(current()->name)) return false;
        if (name == "a" && links_ > 0) return false;
        // The parser drops a line feed right after these open.
        if ((name == "pre" || name == "listing") && i_ < s_.size() && s_[i_] == '\n') return false;
        flush();
        bool isVoidElement = isVoid(name);
        Node* placed = current()->appendChild(std::move(element));
        if (isVoidElement) return true;
        open_.push_back(placed);
        if (placed->name == "p") ++paragraphs_;
        if (placed->name == "a") ++links_;
        if (isItem(placed->name) || isList(placed->name)) lists_.push_back(isItem(placed->name));
        return true;
    }

    bool endTag(std::size_t at) {
        if (at >= s_.size() || !ascii::isAlpha(s_[at])) return false;
        std::string name;
        while (at < s_.size() && !ascii::isSpace(s_[at]) && s_[at] != '/' && s_[at] != '>') name += ascii::lower(s_[at++]);
        while (at < s_.size() && ascii::isSpace(s_[at])) ++at;
        if (at >= s_.size() || s_[at] != '>') return false;
        // Only the element opened last may end here; anything else is the
        // parser's to mend.
        if (open_.size() < 2 || current()->name != name) return false;
        flush();
        if (name == "p") --paragraphs_;
        if (name == "a") --links_;
        if (isItem(name) || isList(name)) lists_.pop_back();
        open_.pop_back();
        i_ = at + 1;
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string pending_;       // text not yet placed
    std::vector<Node*> open_;   // the root, then the open elements, innermost last
    std::vector<bool> lists_;   // the open lists (false) and items (true), innermost last
    std::size_t paragraphs_ = 0;
    std::size_t links_ = 0;
};

}  // namespace

std::unique_ptr<Node> parsePlain(std::string_view html) { return Reader(html).read(); }

}  // namespace orvelle::html::detail
