// Writing the tree back: the HTML fragment serialisation algorithm (what a
// browser's innerHTML getter returns) and XHTML for ebooks. Both walk with an
// explicit stack so that depth costs memory, not stack.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::html {

namespace {

constexpr std::string_view SVG_NS = "http://www.w3.org/2000/svg";
constexpr std::string_view MATHML_NS = "http://www.w3.org/1998/Math/MathML";
constexpr std::string_view XHTML_NS = "http://www.w3.org/1999/xhtml";
constexpr std::string_view XLINK_NS = "http://www.w3.org/1999/xlink";

bool isVoid(const Node& n) {
    static constexpr std::array<std::string_view, 18> VOID_ELEMENTS = {
        "area", "base", "basefont", "bgsound", "br",   "col",    "embed", "frame", "hr",
        "img",  "input", "keygen",  "link",    "meta", "param", "source", "track", "wbr"};
    if (n.type != NodeType::Element || n.ns != Namespace::Html || n.name.size() > 8) return false;
    for (std::string_view v : VOID_ELEMENTS)
        if (v == n.name) return true;
    return false;
}

// Text inside these is written as it is. <noscript> is not among them: our
// parser runs with scripting disabled and reads its content as markup, so its
// text must be escaped to read back the same.
bool holdsRawText(const Node* parent) {
    if (!parent || parent->type != NodeType::Element || parent->ns != Namespace::Html) return false;
    const std::string& n = parent->name;
    return n == "style" || n == "script" || n == "xmp" || n == "iframe" || n == "noembed" || n == "noframes" ||
           n == "plaintext";
}

// Characters that no HTML reader gives back as they were written: C0 controls
// other than white space, DEL, the C1 controls and the noncharacters all read as
// U+FFFD, and their numeric references either read as another character (C1)
// or are refused by XML. None belongs in a book's text, so both serialisers
// leave them out and a tree settles after one save.
bool unwritable(char32_t c) {
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\f' && c != '\r';
    if (c >= 0x7F && c <= 0x9F) return true;
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// What to write for the character at s[i] instead of its bytes, if anything:
// `length` bytes are replaced by `with` (nothing for an unwritable character,
// U+FFFD for bytes that are not UTF-8, which a reader would read as U+FFFD
// anyway). Answers false when the character is written as it is.
bool replacementAt(std::string_view s, std::size_t i, std::size_t& length, const char*& with) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        length = 1;
        with = "";
        return unwritable(b);
    }
    std::size_t pos = i;
    char32_t c = text::nextCodePoint(s, pos);
    length = pos - i;
    if (c == 0xFFFD && s.substr(i, length) != "\xEF\xBF\xBD") {
        with = "\xEF\xBF\xBD";
        return true;
    }
    with = "";
    return unwritable(c);
}

// Appends s with the replacements the innerHTML getter makes: & and U+00A0
// always, < and > in text, " in attribute values. A CR is written as a
// reference, since a reader turns a raw one into LF, and unwritable characters
// are left out.
void appendEscaped(std::string& out, std::string_view s, bool inAttribute) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* with = nullptr;
        std::size_t skip = 1;
        switch (s[i]) {
            case '&': with = "&amp;"; break;
            case '<': with = inAttribute ? nullptr : "&lt;"; break;
            case '>': with = inAttribute ? nullptr : "&gt;"; break;
            case '"': with = inAttribute ? "&quot;" : nullptr; break;
            case '\r': with = "&#13;"; break;
            case '\xC2':
                if (i + 1 < s.size() && s[i + 1] == '\xA0') {
                    with = "&nbsp;";
                    skip = 2;
                }
                break;
            default: break;
        }
        if (!with && !replacementAt(s, i, skip, with)) {
            i += skip - 1;
            continue;
        }
        out.append(s, run, i - run);
        out += with;
        i += skip - 1;
        run = i + 1;
    }
    out.append(s, run, s.size() - run);
}

// Raw text (in <style>, <script> and the like) and comments take no
// references: a CR is written as the LF a reader would make of it, and
// unwritable characters are left out.
void appendRaw(std::string& out, std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::size_t skip = 1;
        const char* with = "\n";
        if (s[i] != '\r' && !replacementAt(s, i, skip, with)) {
            i += skip - 1;
            continue;
        }
        out.append(s, run, i - run);
        out += with;
        i += skip - 1;
        run = i + 1;
    }
    out.append(s, run, s.size() - run);
}

void appendStartTag(std::string& out, const Node& n) {
    out += '<';
    out += n.name;
    for (const Attribute& a : n.attrs) {
        out += ' ';
        out += a.name;
        out += "=\"";
        appendEscaped(out, a.value, true);
        out += '"';
    }
    out += '>';
}

void appendEndTag(std::string& out, const Node& n) {
    out += "</";
    out += n.name;
    out += '>';
}

void appendHtmlChildren(std::string& out, const Node& root) {
    struct Level {
        const Node* node;
        std::size_t next;
    };
    std::vector<Level> levels{{&root, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        const Node& parent = *level.node;
        if (level.next == parent.children.size()) {
            if (levels.size() > 1 && parent.type == NodeType::Element) appendEndTag(out, parent);
            levels.pop_back();
            continue;
        }
        const Node& n = *parent.children[level.next++];
        switch (n.type) {
            case NodeType::Element:
                appendStartTag(out, n);
                if (isVoid(n)) break;
                if (n.children.empty())
                    appendEndTag(out, n);
                else
                    levels.push_back({&n, 0});  // invalidates `level`
                break;
            case NodeType::Text:
                if (holdsRawText(&parent))
                    appendRaw(out, n.text);
                else
                    appendEscaped(out, n.text, false);
                break;
            case NodeType::Comment:
                out += "<!--";
                appendRaw(out, n.text);
                out += "-->";
                break;
            case NodeType::Fragment: levels.push_back({&n, 0}); break;
        }
    }
}

// --- XHTML ---

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML name that a namespace-aware reader also accepts: at most one colon,
// with a name on each side of it. Ebook readers parse with namespaces on.
bool isXmlName(std::string_view s) {
    if (s.empty()) return false;
    std::size_t pos = 0;
    bool atStart = true;
    int colons = 0;
    while (pos < s.size()) {
        std::size_t before = pos;
        char32_t c = text::nextCodePoint(s, pos);
        if (c == 0xFFFD && s.substr(before, pos - before) != "\xEF\xBF\xBD") return false;
        if (c == ':') {
            if (atStart || ++colons > 1) return false;
            atStart = true;
            continue;
        }
        if (atStart ? !isNameStart(c) : !isNameChar(c)) return false;
        atStart = false;
    }
    return !atStart;
}

// Ebook readers resolve prefixes, so a prefixed name must use one that is bound:
// xml and xmlns always are, xlink is declared here where used, and epub by the
// root element of every ebook page.
bool hasBoundPrefix(std::string_view name) {
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view prefix = name.substr(0, colon);
    return prefix == "xml" || prefix == "xmlns" || prefix == "xlink" || prefix == "epub";
}

enum class XmlContext { Text, Attribute, Comment };

// Appends s for XML. Characters XML cannot hold are left out and invalid UTF-8
// reads as U+FFFD. In text and attribute values markup is escaped; CR is written
// as a reference because a reader would turn a raw one into LF, and in attribute
// values tab and LF too, because a reader would turn them into spaces.
void appendXml(std::string& out, std::string_view s, XmlContext context) {
    const bool escape = context != XmlContext::Comment;
    const bool inAttribute = context == XmlContext::Attribute;
    std::size_t pos = 0;
    while (pos < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[pos]);
        if (b >= 0x80) {
            std::size_t start = pos;
            char32_t c = text::nextCodePoint(s, pos);
            if (!isXmlChar(c) || unwritable(c)) continue;
            if (c == 0xFFFD && s.substr(start, pos - start) != "\xEF\xBF\xBD")
                out += "\xEF\xBF\xBD";
            else
                out.append(s, start, pos - start);
            continue;
        }
        ++pos;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
        if (b == 0x7F) continue;
        if (!escape) {
            out += static_cast<char>(b);
            continue;
        }
        switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            case '"': out += inAttribute ? "&quot;" : "\""; break;
            case '\t': out += inAttribute ? "&#9;" : "\t"; break;
            case '\n': out += inAttribute ? "&#10;" : "\n"; break;
            default: out += static_cast<char>(b); break;
        }
    }
}

// A comment may not hold "--" nor end in "-": a space goes after such a dash.
void appendXmlComment(std::string& out, std::string_view data) {
    std::string clean;
    appendXml(clean, data, XmlContext::Comment);
    out += "<!--";
    for (std::size_t i = 0; i < clean.size(); ++i) {
        out += clean[i];
        if (clean[i] == '-' && (i + 1 == clean.size() || clean[i + 1] == '-')) out += ' ';
    }
    out += "-->";
}

std::string_view namespaceUri(Namespace ns) {
    switch (ns) {
        case Namespace::Svg: return SVG_NS;
        case Namespace::MathMl: return MATHML_NS;
        case Namespace::Html: break;
    }
    return XHTML_NS;
}

class XhtmlWriter {
public:
    explicit XhtmlWriter(std::string& out) : out_(out) {}

    // Writes node itself, inside an element of namespace contextNs.
    void node(const Node& n, Namespace contextNs) {
        switch (n.type) {
            case NodeType::Element: {
                bool xlink = false;
                Opened opened = open(n, contextNs, xlink);
                if (opened == Opened::Closed) return;
                bool tag = opened == Opened::Open;
                children(n, tag ? n.ns : contextNs, xlink);
                if (tag) endTag(n);
                return;
            }
            case NodeType::Text: appendXml(out_, n.text, XmlContext::Text); return;
            case NodeType::Comment: appendXmlComment(out_, n.text); return;
            case NodeType::Fragment: children(n, contextNs, false); return;
        }
    }

    void children(const Node& root, Namespace contextNs, bool xlinkDeclared) {
        struct Level {
            const Node* node;
            std::size_t next;
            Namespace ns;        // the default namespace in force inside
            bool xlinkDeclared;  // whether xmlns:xlink is in force inside
            bool tagged;         // whether its end tag is due when it is done
        };
        std::vector<Level> levels{{&root, 0, contextNs, xlinkDeclared, false}};
        while (!levels.empty()) {
            Level& level = levels.back();
            const Node& parent = *level.node;
            if (level.next == parent.children.size()) {
                if (level.tagged) endTag(parent);
                levels.pop_back();
                continue;
            }
            const Node& n = *parent.children[level.next++];
            switch (n.type) {
                case NodeType::Element: {
                    Namespace ns = level.ns;
                    bool xlink = level.xlinkDeclared;
                    Opened opened = open(n, ns, xlink);
                    if (opened == Opened::Closed || n.children.empty()) break;
                    bool tag = opened == Opened::Open;
                    levels.push_back({&n, 0, tag ? n.ns : ns, xlink, tag});  // invalidates `level`
                    break;
                }
                case NodeType::Text: appendXml(out_, n.text, XmlContext::Text); break;
                case NodeType::Comment: appendXmlComment(out_, n.text); break;
                case NodeType::Fragment:
                    levels.push_back({&n, 0, level.ns, level.xlinkDeclared, false});
                    break;
            }
        }
    }

private:
    enum class Opened {
        Closed,       // written whole: a void or empty element
        Open,         // start tag written, content and end tag to follow
        Transparent,  // a name XML cannot hold: only its content is written
    };

    Opened open(const Node& n, Namespace contextNs, bool& xlinkDeclared) {
        if (!isXmlName(n.name) || n.name.find(':') != std::string::npos) return Opened::Transparent;
        out_ += '<';
        out_ += n.name;
        // The default namespace comes from the tree, not from any xmlns
        // attribute in the source, which the HTML parser ignores too.
        if (n.ns != contextNs) {
            out_ += " xmlns=\"";
            out_ += namespaceUri(n.ns);
            out_ += '"';
        }
        bool needsXlink = false;
        for (std::size_t i = 0; i < n.attrs.size(); ++i) {
            const Attribute& a = n.attrs[i];
            if (a.name == "xmlns" || !isXmlName(a.name) || !hasBoundPrefix(a.name)) continue;
            bool repeated = false;
            for (std::size_t j = 0; j < i && !repeated; ++j) repeated = n.attrs[j].name == a.name;
            if (repeated) continue;
            if (a.name == "xmlns:xlink") xlinkDeclared = true;
            if (a.name.compare(0, 6, "xlink:") == 0) needsXlink = true;
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            appendXml(out_, a.value, XmlContext::Attribute);
            out_ += '"';
        }
        if (needsXlink && !xlinkDeclared) {
            out_ += " xmlns:xlink=\"";
            out_ += XLINK_NS;
            out_ += '"';
            xlinkDeclared = true;
        }
        if (isVoid(n)) {
            out_ += "/>";
            return Opened::Closed;
        }
        out_ += '>';
        if (!n.children.empty()) return Opened::Open;
        endTag(n);
        return Opened::Closed;
    }

    void endTag(const Node& n) {
        out_ += "</";
        out_ += n.name;
        out_ += '>';
    }

    std::string& out_;
};

Namespace namespaceInside(const Node* n) {
    return n && n->type == NodeType::Element ? n->ns : Namespace::Html;
}

}  // namespace

std::string escapeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendEscaped(out, s, false);
    return out;
}

std::string escapeAttr(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendEscaped(out, s, true);
    return out;
}

std::string innerHTML(const Node& node) {
    std::string out;
    if (isVoid(node)) return out;
    if (node.type == NodeType::Element || node.type == NodeType::Fragment) appendHtmlChildren(out, node);
    return out;
}

std::string outerHTML(const Node& node) {
    std::string out;
    switch (node.type) {
        case NodeType::Element:
            appendStartTag(out, node);
            if (isVoid(node)) break;
            appendHtmlChildren(out, node);
            appendEndTag(out, node);
            break;
        case NodeType::Text:
            if (holdsRawText(node.parent))
                appendRaw(out, node.text);
            else
                appendEscaped(out, node.text, false);
            break;
        case NodeType::Comment:
            out = "<!--";
            appendRaw(out, node.text);
            out += "-->";
            break;
        case NodeType::Fragment: appendHtmlChildren(out, node); break;
    }
    return out;
}

std::string innerXHTML(const Node& node) {
    std::string out;
    if (isVoid(node) || node.type == NodeType::Text || node.type == NodeType::Comment) return out;
    XhtmlWriter(out).children(node, namespaceInside(&node), false);
    return out;
}

std::string outerXHTML(const Node& node) {
    std::string out;
    XhtmlWriter(out).node(node, namespaceInside(node.parent));
    return out;
}

}  // namespace orvelle::html
