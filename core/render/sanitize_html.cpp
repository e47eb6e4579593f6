// safeHTML: the HTML safety check. It does what the page's DOMPurify setup
// does (DOMPurify 3.5 with its HTML profile, our forbidden tags and
// attributes, the extra attributes and the attribute hook), step for step,
// so that content cleaned here and content cleaned in the web view agree:
//
//   1. Empty input gives empty text; input without a '<' is returned as it is.
//   2. The text is parsed as a whole document, the way DOMParser does, so
//      that what a document parser puts in the head (a leading <title>,
//      <meta>, <noscript>) never reaches the content. Leading white space,
//      which document parsing drops, is put back at the start of the body.
//   3. The body is walked in document order. Each node is kept, dropped with
//      everything inside it, or unwrapped (replaced by its children, which
//      are then walked in its place):
//      - comments are dropped;
//      - an element holding only text and comments whose text and markup both
//        look like markup is dropped (markup smuggled through a comment);
//      - raw-text and void elements in shapes the parser never makes are
//        dropped;
//      - an element not on the allow-list is unwrapped, or dropped when its
//        content is never safe to keep (script, style, svg, math, ...);
//      - an element outside the HTML namespace is dropped.
//   4. The attributes of each kept element are checked last to first: the
//      value is trimmed, passed to the content rules (the hook), refused when
//      it could break out of an attribute in a serialised tree, and then
//      tested against the allow-list and the address rules; an id or name
//      that would shadow a property of document or of a form goes too.
//      DOMPurify also drops a whole <form> whose controls shadow the form's
//      own properties; that guards its walk over a live DOM, which our tree
//      is not, so a form is unwrapped like any other forbidden element (as
//      DOMPurify does in jsdom, which has no such named properties).
//   5. The body's children are serialised as innerHTML.
//   6. Unlike DOMPurify, the result is made to read back as itself: a link
//      nested in a link is unwrapped, leading line breaks of a pre are
//      dropped, and the result is cleaned again until it stops changing
//      (see MAX_PASSES).
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/render/sanitize.h"
#include "core/render/sanitize_tables.h"

namespace orvelle::render {
namespace {

using html::Node;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
    if (s.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (asciiLower(s[i]) != lowerPrefix[i]) return false;
    }
    return true;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (s == n) return true;
    }
    return false;
}

// '<' followed by '/', '!' or a word character: text that a parser could read
// as the start of a tag, an end tag or a comment.
bool looksLikeMarkup(std::string_view s) {
    for (std::size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', at + 1)) {
        if (at + 1 < s.size() && (s[at + 1] == '/' || s[at + 1] == '!' || isWordChar(s[at + 1]))) return true;
    }
    return false;
}

// An attribute value that would close a comment, a CDATA section or a
// raw-text element if the tree were ever serialised and read again in
// another context (the mutation attacks on serialise-and-reparse).
bool breaksOutOfAttribute(std::string_view v) {
    if (v.find("-->") != std::string_view::npos || v.find("--!>") != std::string_view::npos ||
        v.find("]>") != std::string_view::npos) {
        return true;
    }
    for (std::size_t at = v.find("</"); at != std::string_view::npos; at = v.find("</", at + 1)) {
        std::string_view rest = v.substr(at + 2);
        for (std::string_view tag : {"style", "script", "title", "xmp", "textarea", "noscript", "iframe", "noembed",
                                     "noframes"}) {
            if (startsWithNoCase(rest, tag)) return true;
        }
    }
    return false;
}

// Characters removed before an address is judged, so that "java\tscript:"
// or "java&#8203;script:" reads as the scheme it is.
bool isAddressFiller(char32_t cp) {
    return cp <= 0x20 || cp == 0xA0 || cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x2029) ||
           cp == 0x205F || cp == 0x3000;
}

std::string compactAddress(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    std::size_t pos = 0;
    while (pos < v.size()) {
        std::size_t start = pos;
        char32_t cp = text::nextCodePoint(v, pos);
        if (!isAddressFiller(cp)) out.append(v.substr(start, pos - start));
    }
    return out;
}

bool isSchemeChar(char c) { return isAsciiLetter(c) || c == '+' || c == '.' || c == '-'; }

// A value allowed in an attribute that may hold an address: a known safe
// scheme, or something that does not start with a scheme at all (a relative
// address, a number, a word).
bool isAllowedAddress(std::string_view v) {
    if (v.empty()) return false;
    for (std::string_view scheme :
         {"ftp", "ftps", "http", "https", "mailto", "tel", "callto", "sms", "cid", "xmpp", "matrix"}) {
        if (startsWithNoCase(v, scheme) && v.size() > scheme.size() && v[scheme.size()] == ':') return true;
    }
    if (!isAsciiLetter(v[0])) return true;
    std::size_t k = 0;
    while (k < v.size() && isSchemeChar(v[k])) ++k;
    return k == v.size() || v[k] != ':';
}

bool isDataAttributeName(std::string_view name) {
    if (!name.starts_with("data-") || name.size() == 5) return false;
    std::size_t pos = 5;
    while (pos < name.size()) {
        char c = name[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!(isWordChar(c) || c == '-' || c == '.')) return false;
            ++pos;
            continue;
        }
        if (text::nextCodePoint(name, pos) < 0xB7) return false;
    }
    return true;
}

bool isAriaAttributeName(std::string_view name) {
    if (!name.starts_with("aria-") || name.size() == 5) return false;
    for (char c : name.substr(5)) {
        if (!(isWordChar(c) || c == '-')) return false;
    }
    return true;
}

bool isUriSafeAttribute(std::string_view name) {
    return oneOf(name, {"alt", "class", "for", "id", "label", "name", "pattern", "placeholder", "role", "summary",
                        "title", "value", "style", "xmlns"});
}

bool isValidAttribute(std::string_view tag, std::string_view name, std::string_view value) {
    // A "for" outside label and output, and "patchsrc", link an element to
    // markup elsewhere in the page.
    if (name == "patchsrc" || (name == "for" && tag != "label" && tag != "output")) return false;
    if ((name == "id" || name == "name") && detail::isDomPropertyName(value)) return false;
    if (isDataAttributeName(name) || isAriaAttributeName(name)) return true;
    if (!detail::isAllowedAttribute(name)) return false;
    if (isUriSafeAttribute(name)) return true;
    if (isAllowedAddress(compactAddress(value))) return true;
    // Of the elements that may take a data address only img is allowed here.
    if ((name == "src" || name == "href" || name == "xlink:href") && tag == "img" && value.starts_with("data:")) {
        return true;
    }
    return value.empty();
}

// data-ids of a store link: a JSON object keyed by platform, each entry an
// object of text fields. Everything else is dropped; custom addresses must be
// clean web addresses; other fields are tamed, because renderers put them
// into addresses and attributes.
std::string cleanStoreIds(std::string_view raw) {
    auto parsed = json::parse(raw);
    json::Json out = json::Json::object();
    if (parsed.ok() && parsed->is_object()) {
        for (const auto& [platform, entry] : parsed->items()) {
            if (unsafeKey(platform) || !entry.is_object()) continue;
            json::Json clean = json::Json::object();
            for (const auto& [field, value] : entry.items()) {
                if (unsafeKey(field) || !value.is_string()) continue;
                const std::string& text = value.get_ref<const std::string&>();
                if (field == "custom") {
                    if (isWebAddress(text)) clean[field] = text;
                } else {
                    clean[field] = tame(text);
                }
            }
            out[platform] = std::move(clean);
        }
    }
    return json::stringify(out);
}

// The product's own rules for each attribute, run before the allow-list.
// Returns false when the attribute must go; may rewrite the value.
bool passesContentRules(std::string_view name, std::string& value) {
    if (name == "src") return SAFE_IMG.test(value);
    if (name == "href" || name == "xlink:href") {
        std::string address = text::trim(value);
        return startsWithNoCase(address, "http:") || startsWithNoCase(address, "https:") ||
               startsWithNoCase(address, "mailto:") || address.starts_with('#');
    }
    if (name == "data-ids") {
        value = cleanStoreIds(value);
        return true;
    }
    if (name.starts_with("data-")) return value.find_first_of("<>\"'`;{}()\\") == std::string::npos;
    if (name == "style") return isSafeStyle(value);
    return true;
}

void sanitizeAttributes(Node& element) {
    const std::string tag = lowerAscii(element.name);
    bool restoreIs = false;
    for (std::size_t l = element.attrs.size(); l-- > 0;) {
        html::Attribute& attr = element.attrs[l];
        const std::string name = lowerAscii(attr.name);
        std::string value = attr.name == "value" ? attr.value : text::trim(attr.value);
        const bool keep = passesContentRules(name, value);
        if (breaksOutOfAttribute(value) || !keep || !isValidAttribute(tag, name, value)) {
            element.attrs.erase(element.attrs.begin() + static_cast<std::ptrdiff_t>(l));
            // A removed "is" comes back empty, so that a customised built-in
            // element cannot be upgraded later by putting its value back.
            if (name == "is") restoreIs = true;
            continue;
        }
        if (value != attr.value) attr.value = std::move(value);
    }
    if (restoreIs) element.attrs.push_back({"is", ""});
}

bool isVoidElement(std::string_view tag) {
    return oneOf(tag, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                       "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool isLiteralTextElement(std::string_view tag) {
    return oneOf(tag, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"});
}

bool hasElementChild(const Node& node) {
    for (const auto& child : node.children) {
        if (child->isElement()) return true;
    }
    return false;
}

// A void element with children, a raw-text element with an element child, or
// a script-like element whose text reads as markup: shapes only a tampered
// tree has, dangerous to serialise.
bool isMalformed(const Node& element, std::string_view tag) {
    const bool isVoid = isVoidElement(tag);
    const bool literal = isLiteralTextElement(tag);
    if (!isVoid && !literal && tag != "textarea" && tag != "title") return false;
    if (element.ns != html::Namespace::Html) return false;
    if (isVoid) return !element.children.empty();
    if (hasElementChild(element)) return true;
    return literal && looksLikeMarkup(element.textContent());
}

// An element holding only text and comments whose text reads as markup and
// whose serialised form does too: markup hidden from the walk, which a
// second parse would turn into live elements.
bool hidesMarkup(const Node& element) {
    if (element.children.empty() || hasElementChild(element)) return false;
    bool anyAngle = false;
    for (const auto& child : element.children) {
        if (child->isText() && child->text.find('<') != std::string::npos) anyAngle = true;
    }
    if (!anyAngle || !looksLikeMarkup(element.textContent())) return false;
    return looksLikeMarkup(html::innerHTML(element));
}

// Replaces parent's child at index by that child's own children.
void unwrapChild(Node& parent, std::size_t index) {
    auto& siblings = parent.children;
    const auto at = siblings.begin() + static_cast<std::ptrdiff_t>(index);
    std::unique_ptr<Node> removed = std::move(*at);
    siblings.erase(at);
    for (auto& child : removed->children) child->parent = &parent;
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_move_iterator(removed->children.begin()),
                    std::make_move_iterator(removed->children.end()));
    removed->children.clear();
    removed->parent = nullptr;
}

enum class Verdict { Keep, Drop, Unwrap };

Verdict judge(const Node& node) {
    if (node.type == html::NodeType::Text) return Verdict::Keep;
    if (node.type != html::NodeType::Element) return Verdict::Drop;
    const std::string tag = lowerAscii(node.name);
    if (hidesMarkup(node) || isMalformed(node, tag)) return Verdict::Drop;
    if (!detail::isAllowedTag(tag)) return detail::dropsContent(tag) ? Verdict::Drop : Verdict::Unwrap;
    if (node.ns != html::Namespace::Html) return Verdict::Drop;
    return Verdict::Keep;
}

// Walks root's descendants in document order with an explicit stack, so a
// hostile fragment nested a hundred thousand deep cannot exhaust the call
// stack. An unwrapped element's children take its place and are walked next.
void sanitizeTree(Node& root) {
    struct Frame {
        Node* parent;
        std::size_t index;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Node* parent = frame.parent;
        auto& siblings = parent->children;
        if (frame.index >= siblings.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = frame.index;
        Node& node = *siblings[i];
        const auto at = siblings.begin() + static_cast<std::ptrdiff_t>(i);
        switch (judge(node)) {
            case Verdict::Keep:
                ++frame.index;
                if (node.isElement()) {
                    sanitizeAttributes(node);
                    if (!node.children.empty()) stack.push_back({&node, 0});
                }
                break;
            case Verdict::Drop:
                siblings.erase(at);
                break;
            case Verdict::Unwrap:
                unwrapChild(*parent, i);
                break;
        }
    }
}

// Links inside links (and nobr inside nobr) come out of the parser's repair
// of badly nested markup, but written out they read back differently, and
// deep enough they keep changing from one parse to the next. The inner one
// is unwrapped: its words stay, inside the outer link.
void unwrapNestedLinks(Node& root) {
    struct Frame {
        Node* parent;
        std::size_t index;
        bool inLink;
        bool inNobr;
    };
    std::vector<Frame> stack{{&root, 0, false, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.index >= frame.parent->children.size()) {
            stack.pop_back();
            continue;
        }
        Node& node = *frame.parent->children[frame.index];
        const bool link = node.isElement() && node.name == "a";
        const bool nobr = node.isElement() && node.name == "nobr";
        if ((link && frame.inLink) || (nobr && frame.inNobr)) {
            unwrapChild(*frame.parent, frame.index);
            continue;
        }
        ++frame.index;
        if (!node.children.empty()) {
            const Frame inner{&node, 0, frame.inLink || link, frame.inNobr || nobr};
            stack.push_back(inner);
        }
    }
}

// The parser drops one line break right after <pre> and innerHTML writes none
// back, so every parse of the output would eat one more leading line break.
// Dropping them all at once gives what repeated cleaning would end with.
void dropLeadingLineBreaksOfPre(Node& root) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->isElement() && node->ns == html::Namespace::Html && node->name == "pre") {
            auto& kids = node->children;
            while (!kids.empty() && kids.front()->isText()) {
                std::string& text = kids.front()->text;
                text.erase(0, text.find_first_not_of('\n'));
                if (!text.empty()) break;
                kids.erase(kids.begin());
            }
        }
        for (auto& child : node->children) stack.push_back(child.get());
    }
}

// The first body element in document order, as getElementsByTagName("body")
// finds it. A document whose body was replaced by a frameset has none.
Node* findBody(Node& document) {
    std::vector<Node*> stack{&document};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->isElement() && node->ns == html::Namespace::Html && node->name == "body") return node;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

// One pass of the check over valid UTF-8 text holding a '<'.
std::string cleanOnce(const std::string& dirty) {
    std::size_t lead = 0;
    while (lead < dirty.size() && (dirty[lead] == ' ' || dirty[lead] == '\t' || dirty[lead] == '\n' ||
                                   dirty[lead] == '\r')) {
        ++lead;
    }
    std::unique_ptr<Node> document = html::parseDocument(dirty);
    Node* body = findBody(*document);
    if (body == nullptr) return {};
    if (lead > 0) {
        // A raw CR reads as LF everywhere else in the text; kept as a CR here
        // it would be written as a reference, which the next parse drops with
        // the rest of the white space before the first element.
        std::string space;
        for (std::size_t i = 0; i < lead; ++i)
            if (dirty[i] != '\r')
                space += dirty[i];
            else if (i + 1 >= lead || dirty[i + 1] != '\n')
                space += '\n';
        Node* first = body->children.empty() ? nullptr : body->children.front().get();
        body->insertBefore(Node::textNode(std::move(space)), first);
    }
    sanitizeTree(*body);
    unwrapNestedLinks(*body);
    dropLeadingLineBreaksOfPre(*body);
    return html::innerHTML(*body);
}

// Serialised HTML does not always read back as the same tree (a link that a
// table tore open, a carriage return that reads back as a line feed), so one
// pass can leave markup that a later parse turns into something the pass
// never saw. The result is cleaned again until it no longer changes, which
// also makes safeHTML(safeHTML(x)) == safeHTML(x). Real content settles in
// one or two passes; the bound only stops a pathological input from looping.
constexpr int MAX_PASSES = 6;

}  // namespace

std::string safeHTML(std::string_view input) {
    if (input.empty()) return {};
    std::string text = text::toValidUtf8(input);
    for (int pass = 0; pass < MAX_PASSES && text.find('<') != std::string::npos; ++pass) {
        std::string cleaned = cleanOnce(text);
        if (cleaned == text) break;
        text = std::move(cleaned);
    }
    return text;
}

}  // namespace orvelle::render
