// HTML parsing: gumbo builds its tree, which is copied into ours.
//
// Gumbo's own tree is never freed node by node: its destroy function recurses
// once per level and overflows the stack on deeply nested input. Instead gumbo
// allocates from an arena that is dropped whole after the copy. Gumbo frees
// buffers as they grow, which the arena ignores; growth is geometric, so the
// waste stays a small multiple of the input.
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/html_ascii.h"
#include "core/base/text.h"

namespace orvelle::html {

namespace {

class Arena {
public:
    explicit Arena(std::size_t inputSize) : blockSize_(std::clamp<std::size_t>(inputSize * 2, 4096, 1 << 20)) {}

    void* allocate(std::size_t size) {
        size = (size + ALIGN - 1) & ~(ALIGN - 1);
        if (size == 0) size = ALIGN;
        if (size > blockSize_ / 4) return newBlock(size);  // big buffers get a block of their own
        if (size > left_) {
            next_ = static_cast<std::byte*>(newBlock(blockSize_));
            left_ = blockSize_;
            blockSize_ = std::min<std::size_t>(blockSize_ * 2, 1 << 20);
        }
        void* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }

    static void* allocateFor(void* arena, std::size_t size) { return static_cast<Arena*>(arena)->allocate(size); }
    static void ignoreFree(void*, void*) {}

private:
    static constexpr std::size_t ALIGN = alignof(std::max_align_t);

    void* newBlock(std::size_t size) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        return blocks_.back().get();
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t blockSize_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

bool startsWithFolded(std::string_view s, std::size_t at, std::string_view lowerWord) {
    if (at > s.size() || s.size() - at < lowerWord.size()) return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k)
        if (ascii::lower(s[at + k]) != lowerWord[k]) return false;
    return true;
}

// The markup with every tag held to detail::MAX_ATTRIBUTES, read the way
// the tokenizer reads tags (quoted values may hold ">", the text of raw-text
// elements holds no tags); nothing when no tag has more. One pass, so a
// hostile tag costs no more than its length.
std::optional<std::string> capAttributes(std::string_view s) {
    static constexpr std::array<std::string_view, 8> RAW = {"script", "style",   "textarea", "title",
                                                             "xmp",    "iframe", "noembed",  "noframes"};
    std::string out;
    std::size_t copied = 0, i = 0;
    bool changed = false;
    while (i < s.size()) {
        std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        if (s.compare(lt, 4, "<!--") == 0) {
            std::size_t end = s.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        if (i < s.size() && (s[i] == '!' || s[i] == '?')) {
            std::size_t end = s.find('>', i);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        bool endTag = i < s.size() && s[i] == '/';
        std::size_t at = endTag ? i + 1 : i;
        if (at >= s.size() || !ascii::isAlpha(s[at])) continue;
        std::size_t nameStart = at;
        while (at < s.size() && !ascii::isSpace(s[at]) && s[at] != '/' && s[at] != '>') ++at;
        std::string name;
        for (std::size_t k = nameStart; k < at; ++k) name += ascii::lower(s[k]);
        std::size_t count = 0;
        bool dropping = false;
        while (at < s.size()) {
            while (at < s.size() && (ascii::isSpace(s[at]) || s[at] == '/')) ++at;
            if (at >= s.size() || s[at] == '>') break;
            std::size_t attrStart = at;
            ++at;  // a name may start with "="
            while (at < s.size() && !ascii::isSpace(s[at]) && s[at] != '/' && s[at] != '>' && s[at] != '=') ++at;
            std::size_t afterName = at;
            while (at < s.size() && ascii::isSpace(s[at])) ++at;
            if (at < s.size() && s[at] == '=') {
                ++at;
                while (at < s.size() && ascii::isSpace(s[at])) ++at;
                if (at < s.size() && (s[at] == '"' || s[at] == '\'')) {
                    std::size_t close = s.find(s[at], at + 1);
                    at = close == std::string_view::npos ? s.size() : close + 1;
                } else {
                    while (at < s.size() && !ascii::isSpace(s[at]) && s[at] != '>') ++at;
                }
            } else {
                at = afterName;
            }
            if (++count == detail::MAX_ATTRIBUTES + 1) {
                out.append(s.substr(copied, attrStart - copied));
                dropping = changed = true;
            }
        }
        if (dropping) copied = at < s.size() && s[at - 1] == '/' ? at - 1 : std::min(at, s.size());
        i = at < s.size() ? at + 1 : s.size();
        if (endTag) continue;
        if (name == "plaintext") break;
        if (std::find(RAW.begin(), RAW.end(), name) == RAW.end()) continue;
        // Raw text runs to the element's own end tag.
        for (std::size_t end = i;; end += 2) {
            end = s.find("</", end);
            if (end == std::string_view::npos) {
                i = s.size();
                break;
            }
            if (startsWithFolded(s, end + 2, name)) {
                i = end;
                break;
            }
        }
    }
    if (!changed) return std::nullopt;
    out.append(s.substr(copied));
    return out;
}

// Runs gumbo as a whole-document parse and hands its output to fn while the
// arena is alive. Errors are normally not recorded: we never read them, and for
// every element still open at the end gumbo records one holding a copy of the
// whole stack of open elements, which on deep nesting costs memory quadratic in
// the depth (gigabytes for ten thousand levels).
template <class Fn>
void withGumboDocument(std::string_view html, bool recordErrors, Fn&& fn) {
    // Kept alive with the tree, whose source positions point into it.
    std::optional<std::string> capped = capAttributes(html);
    if (capped) html = *capped;
    Arena arena(html.size());
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocateFor;
    options.deallocator = &Arena::ignoreFree;
    options.userdata = &arena;
    options.max_errors = recordErrors ? -1 : 0;
    fn(*gumbo_parse_with_options(&options, html.data(), html.size())->document);
}

// Gumbo only names the tags it knows; for the others the name comes from the
// source text of the start tag, folded as the tokenizer folds it. That text can
// begin with an ignored "</>" before the tag proper, so the name starts at the
// first "<" followed by a letter, as every start tag does.
std::string nameFromSource(const GumboStringPiece& source) {
    std::string_view s(source.data ? source.data : "", source.data ? source.length : 0);
    std::size_t i = 0;
    while (i + 1 < s.size() && !(s[i] == '<' && ascii::isAlpha(s[i + 1]))) ++i;
    if (i + 1 >= s.size()) return {};
    std::string name;
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (ascii::isSpace(c) || c == '/' || c == '>') break;
        if (c == '\0')
            name += "\xEF\xBF\xBD";
        else
            name += ascii::lower(c);
    }
    return text::toValidUtf8(name);
}

Namespace namespaceOf(GumboNamespaceEnum ns) {
    switch (ns) {
        case GUMBO_NAMESPACE_SVG: return Namespace::Svg;
        case GUMBO_NAMESPACE_MATHML: return Namespace::MathMl;
        default: return Namespace::Html;
    }
}

const GumboNode* firstElement(const GumboVector& nodes) {
    for (unsigned i = 0; i < nodes.length; ++i) {
        const auto* n = static_cast<const GumboNode*>(nodes.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT) return n;
    }
    return nullptr;
}

const GumboNode* childElement(const GumboNode& parent, GumboTag tag) {
    const GumboVector& kids = parent.v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto* k = static_cast<const GumboNode*>(kids.data[i]);
        if (k->type == GUMBO_NODE_ELEMENT && k->v.element.tag == tag) return k;
    }
    return nullptr;
}

void convertAttributes(const GumboVector& attributes, Node& node) {
    node.attrs.reserve(attributes.length);
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
        std::string attrName;
        switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK: attrName = std::string("xlink:") + a->name; break;
            case GUMBO_ATTR_NAMESPACE_XML: attrName = std::string("xml:") + a->name; break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                attrName = std::string_view(a->name) == "xmlns" ? "xmlns" : std::string("xmlns:") + a->name;
                break;
            default:
                // Gumbo drops NULs in attribute names where browsers write
                // U+FFFD; a name of NULs alone would be left empty and could
                // not be written back.
                attrName = *a->name ? a->name : "\xEF\xBF\xBD";
                break;
        }
        // A name gumbo kept apart from an earlier one can still be the same
        // once its NULs are U+FFFD; the reader keeps the first of the two.
        if (node.hasAttr(attrName)) continue;
        node.attrs.push_back({std::move(attrName), a->value});
    }
}

// Parsing runs with error recording off (see withGumboDocument), and then gumbo
// does not clear its name buffer after dropping a repeated attribute that has
// no value: the next name gets the dropped one glued in front ("a b a c" reads
// as a, b, ac). Such a name's source text then runs over the white space or "/"
// between the two, which no real name holds.
bool attributesMisread(const GumboElement& e) {
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        std::string_view source(a->original_name.data ? a->original_name.data : "", a->original_name.length);
        for (char c : source)
            if (ascii::isSpace(c) || c == '/') return true;
    }
    return false;
}

// Reads the attributes of one start tag again, this time with errors recorded,
// which is cheap for a single tag. The tag is put on an element of the same
// namespace so that foreign names get the same adjustments (viewBox).
void reparseAttributes(const GumboElement& e, Namespace ns, Node& node) {
    std::string_view tag(e.original_tag.data ? e.original_tag.data : "", e.original_tag.length);
    std::size_t at = 0;
    while (at + 1 < tag.size() && !(tag[at] == '<' && ascii::isAlpha(tag[at + 1]))) ++at;
    while (at < tag.size() && !ascii::isSpace(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
    std::string probe = "<!DOCTYPE html><body>";
    probe += ns == Namespace::Svg ? "<svg><g" : ns == Namespace::MathMl ? "<math><mi" : "<span";
    probe += tag.substr(at);
    bool found = false;
    withGumboDocument(probe, true, [&](const GumboNode& document) {
        const GumboNode* html = firstElement(document.v.document.children);
        const GumboNode* body = html ? childElement(*html, GUMBO_TAG_BODY) : nullptr;
        const GumboNode* probed = body ? firstElement(body->v.element.children) : nullptr;
        if (probed && ns != Namespace::Html) probed = firstElement(probed->v.element.children);
        if (!probed) return;
        convertAttributes(probed->v.element.attributes, node);
        found = true;
    });
    if (!found) convertAttributes(e.attributes, node);
}

std::unique_ptr<Node> convertElement(const GumboElement& e) {
    Namespace ns = namespaceOf(e.tag_namespace);
    std::string name =
        e.tag == GUMBO_TAG_UNKNOWN ? nameFromSource(e.original_tag) : std::string(gumbo_normalized_tagname(e.tag));
    if (ns == Namespace::Svg) {
        GumboStringPiece piece{name.data(), name.size()};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
    }
    auto node = Node::element(std::move(name), ns);
    if (attributesMisread(e))
        reparseAttributes(e, ns, *node);
    else
        convertAttributes(e.attributes, *node);
    return node;
}

// Copies the children of `from` under `to`, depth first with an explicit
// stack. Neighbouring text (gumbo keeps white space, CDATA and foster-parented
// runs apart) is joined into one node, as the DOM holds it after parsing.
void convertChildren(const GumboVector& fromChildren, Node& to) {
    struct Level {
        const GumboVector* from;
        unsigned next;
        Node* to;
    };
    std::vector<Level> levels{{&fromChildren, 0, &to}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.from->length) {
            levels.pop_back();
            continue;
        }
        const auto* g = static_cast<const GumboNode*>(level.from->data[level.next++]);
        Node* into = level.to;
        switch (g->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                auto element = convertElement(g->v.element);
                // Without a name it could not be written back; its content stays in its place.
                Node* placed = element->name.empty() ? into : into->appendChild(std::move(element));
                if (g->v.element.children.length > 0)
                    levels.push_back({&g->v.element.children, 0, placed});  // invalidates `level`
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (!into->children.empty() && into->children.back()->isText())
                    into->children.back()->text += g->v.text.text;
                else
                    into->appendChild(Node::textNode(g->v.text.text));
                break;
            case GUMBO_NODE_COMMENT: into->appendChild(Node::comment(g->v.text.text)); break;
            case GUMBO_NODE_DOCUMENT: break;
        }
    }
}

// Start tags that always leave SVG and MathML for HTML (and <font> with one of
// its styling attributes). A browser never builds a foreign element with one of
// these names, so finding one means gumbo read the markup differently.
bool breaksOutOfForeign(const Node& n) {
    static constexpr std::array<std::string_view, 44> NAMES = {
        "b",  "big", "blockquote", "body", "br", "center", "code", "dd",   "div",   "dl",    "dt",
        "em", "embed", "h1",      "h2",   "h3", "h4",     "h5",   "h6",   "head",  "hr",    "i",
        "img", "li", "listing",   "menu", "meta", "nobr", "ol",   "p",    "pre",   "ruby",  "s",
        "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u",     "ul",    "var"};
    if (n.type != NodeType::Element || n.ns == Namespace::Html) return false;
    if (n.name == "font") return n.hasAttr("color") || n.hasAttr("face") || n.hasAttr("size");
    return std::find(NAMES.begin(), NAMES.end(), n.name) != NAMES.end();
}

// Where SVG or MathML may hold HTML elements: the integration points.
bool holdsHtml(const Node& n) {
    auto is = [&](std::string_view name) { return ascii::equalsIgnoreCase(n.name, name); };
    if (n.ns == Namespace::Svg) return is("foreignObject") || is("desc") || is("title");
    if (is("mi") || is("mo") || is("mn") || is("ms") || is("mtext")) return true;
    if (!is("annotation-xml")) return false;
    const std::string* encoding = n.attr("encoding");
    return encoding && (ascii::equalsIgnoreCase(*encoding, "text/html") ||
                        ascii::equalsIgnoreCase(*encoding, "application/xhtml+xml"));
}

// An HTML element straight inside SVG or MathML outside an integration point
// is one a browser would have put after the foreign element.
bool misplacedHtml(const Node& n) {
    const Node* parent = n.parent;
    return n.type == NodeType::Element && n.ns == Namespace::Html && parent && parent->type == NodeType::Element &&
           parent->ns != Namespace::Html && !holdsHtml(*parent);
}

bool hasMisreadForeign(Node& root) {
    bool found = false;
    root.forEach([&](Node& n) {
        found = breaksOutOfForeign(n) || misplacedHtml(n);
        return !found;
    });
    return found;
}

// Gumbo's own fragment mode follows an older draft of the standard, under
// which tags such as <p> inside <svg> stay in the SVG namespace instead of
// breaking out of it as browsers do. A sanitiser that reads a tree differently
// from the browser that later shows its output can be fooled, so a fragment is
// parsed as the body of a standards-mode document instead, which gives the
// tree a browser builds for body.innerHTML = html. The one place the two differ
// is a comment after </body> or </html>: the document puts it outside the body,
// and it is kept at the end of the fragment.
std::unique_ptr<Node> parseOnce(std::string_view html) {
    static constexpr std::string_view PREFIX = "<!DOCTYPE html><body>";
    std::string source;
    source.reserve(PREFIX.size() + html.size());
    source += PREFIX;
    source += html;
    auto result = Node::fragment();
    withGumboDocument(source, false, [&](const GumboNode& document) {
        const GumboVector& top = document.v.document.children;
        for (unsigned i = 0; i < top.length; ++i) {
            const auto* node = static_cast<const GumboNode*>(top.data[i]);
            if (node->type != GUMBO_NODE_ELEMENT) continue;
            const GumboNode* body = childElement(*node, GUMBO_TAG_BODY);
            if (body) convertChildren(body->v.element.children, *result);
            const GumboVector& inHtml = node->v.element.children;
            for (unsigned j = 0; j < inHtml.length; ++j) {
                const auto* stray = static_cast<const GumboNode*>(inHtml.data[j]);
                if (stray->type == GUMBO_NODE_COMMENT) result->appendChild(Node::comment(stray->v.text.text));
            }
        }
        for (unsigned i = 0; i < top.length; ++i) {
            const auto* stray = static_cast<const GumboNode*>(top.data[i]);
            if (stray->type == GUMBO_NODE_COMMENT) result->appendChild(Node::comment(stray->v.text.text));
        }
    });
    return result;
}

}  // namespace

// Gumbo predates the rule that </p> and </br> inside SVG or MathML leave it, and
// builds an SVG <p> there, with what follows inside it. Written back, that
// element reads as HTML, so the tree would change on every save. Reading our
// own serialisation again gives the tree a browser builds; twice is enough for
// any nesting seen, and the bound keeps a pathological input from looping.
std::unique_ptr<Node> parseFragment(std::string_view html) {
    if (auto plain = detail::parsePlain(html)) return plain;
    return detail::parseFragmentWithGumbo(html);
}

std::unique_ptr<Node> detail::parseFragmentWithGumbo(std::string_view html) {
    auto tree = parseOnce(html);
    for (int round = 0; round < 3 && hasMisreadForeign(*tree); ++round) tree = parseOnce(innerHTML(*tree));
    return tree;
}

std::unique_ptr<Node> parseDocument(std::string_view html) {
    // A browser's decoder eats the byte order mark before parsing; left in, it
    // would be text before <html> and push the head's content into the body.
    if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
    // Markup that is all body content: the parser drops the white space
    // before it (written out or as references) and puts the rest in a body
    // after an empty head.
    if (auto plain = detail::parsePlain(html)) {
        if (!plain->children.empty() && plain->children.front()->isText()) {
            std::string& text = plain->children.front()->text;
            std::size_t lead = 0;
            while (lead < text.size() && ascii::isSpace(text[lead])) ++lead;
            text.erase(0, lead);
            if (text.empty()) plain->children.front()->detach();
        }
        auto root = Node::element("html");
        root->appendChild(Node::element("head"));
        root->appendChild(Node::element("body"))->appendChild(std::move(plain));
        auto result = Node::fragment();
        result->appendChild(std::move(root));
        return result;
    }
    return detail::parseDocumentWithGumbo(html);
}

std::unique_ptr<Node> detail::parseDocumentWithGumbo(std::string_view html) {
    if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
    auto result = Node::fragment();
    withGumboDocument(html, false,
                      [&](const GumboNode& document) { convertChildren(document.v.document.children, *result); });
    return result;
}

}  // namespace orvelle::html
