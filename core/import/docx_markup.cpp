/*
 * Builds and writes out the Markup tree. The factories make text, raw HTML and element nodes, and
 * element marks block tags to be kept even when empty. appendMarkup is the single way in: it joins
 * adjacent plain text and folds a non-fresh element into an equal last sibling. Because it
 * recurses into the children, merges cascade downward. write turns the tree into HTML with an
 * explicit stack, skipping elements without content. writesHeadingOne walks the tree the same way
 * to find an h1, and markupText gathers the plain text.
 */
#include "core/import/docx_markup.h"

#include "core/base/html.h"

namespace orvelle::import::docx {

Markup Markup::textNode(std::string text) {
    Markup m;
    m.text = std::move(text);
    return m;
}

Markup Markup::rawHTML(std::string html) {
    Markup m;
    m.text = std::move(html);
    m.raw = true;
    return m;
}

Markup Markup::element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs, bool fresh) {
    Markup m;
    m.tag = std::move(tag);
    m.attrs = std::move(attrs);
    m.fresh = fresh;
    static const char* const BLOCKS[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "td", "th", "tr",
                                         "table", "thead", "tbody", "pre", "br", "img", "hr", "ol", "ul"};
    for (const char* b : BLOCKS)
        if (m.tag == b) m.keepEmpty = true;
    return m;
}

bool Markup::sameElement(const Markup& other) const {
    // Text never counts as equal; attributes must match exactly and in the same order.
    if (isText() || attrs != other.attrs) return false;
    // For an anyList node the tag may differ, so a ul merges into an ol before it and an ol into a
    // ul.
    if (anyList) return other.tag == "ul" || other.tag == "ol";
    return tag == other.tag;
}

void appendMarkup(std::vector<Markup>& into, Markup node) {
    if (node.isText()) {
        // Empty text is dropped; raw HTML never joins neighbouring text, so it stays one unescaped
        // piece.
        if (node.text.empty()) return;
        if (!node.raw && !into.empty() && into.back().isText() && !into.back().raw) {
            into.back().text += node.text;
            return;
        }
        into.push_back(std::move(node));
        return;
    }
    // The merged node's own first and ltype are dropped; the earlier element keeps its values.
    if (!node.fresh && !into.empty() && node.sameElement(into.back())) {
        Markup& last = into.back();
        // Example: code paragraphs holding "a" and "b" with a line-break separator end as one text
        // child, "a" + separator + "b", since the texts merge.
        if (!node.separator.empty()) appendMarkup(last.children, Markup::textNode(node.separator));
        // Children go through appendMarkup too, so a deeper list item landing in the last li can
        // merge into that li's own nested list.
        for (Markup& child : node.children) appendMarkup(last.children, std::move(child));
        return;
    }
    into.push_back(std::move(node));
}

void appendAll(std::vector<Markup>& into, std::vector<Markup> nodes) {
    for (Markup& n : nodes) appendMarkup(into, std::move(n));
}

Markup wrapMarkup(Markup element, std::vector<Markup> children) {
    for (Markup& c : children) appendMarkup(element.children, std::move(c));
    return element;
}

namespace {

bool isVoid(const std::string& tag) { return tag == "br" || tag == "img" || tag == "hr"; }

bool hasContent(const Markup& m) {
    if (m.isText()) return !m.text.empty();
    if (m.keepEmpty) return true;
    for (const Markup& c : m.children)
        if (hasContent(c)) return true;
    return false;
}

// Iterative: a crafted document may nest thousands of levels.
void write(const std::vector<Markup>& nodes, std::string& out) {
    struct Frame {
        const std::vector<Markup>* list;
        std::size_t next;
        const Markup* owner;
    };
    std::vector<Frame> stack{{&nodes, 0, nullptr}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        // A finished list closes its owner's tag; the root frame has no owner.
        if (f.next == f.list->size()) {
            if (f.owner) out += "</" + f.owner->tag + ">";
            stack.pop_back();
            continue;
        }
        const Markup& m = (*f.list)[f.next++];
        if (m.isText()) {
            out += m.raw ? m.text : html::escapeText(m.text);
            continue;
        }
        // An inline element without content is left out with everything under it; block tags have
        // keepEmpty set and are always written.
        if (!hasContent(m)) continue;
        out += "<" + m.tag;
        for (const auto& [name, value] : m.attrs) out += " " + name + "=\"" + html::escapeAttr(value) + "\"";
        // ltype is written after the ordinary attributes.
        if (!m.ltype.empty()) out += " data-ltype=\"" + html::escapeAttr(m.ltype) + "\"";
        out += ">";
        // Void elements get no closing tag, and their children are never written.
        if (isVoid(m.tag)) continue;
        stack.push_back({&m.children, 0, &m});
    }
}

}  // namespace

bool writesHeadingOne(const std::vector<Markup>& nodes) {
    static constexpr std::string_view OPAQUE[] = {"select", "template", "textarea", "title",    "style",
                                                  "script", "xmp",      "iframe",   "noembed",  "noframes",
                                                  "noscript", "plaintext", "svg",   "math"};
    struct Frame {
        const std::vector<Markup>* list;
        std::size_t next;
    };
    std::vector<Frame> stack{{&nodes, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.list->size()) {
            stack.pop_back();
            continue;
        }
        const Markup& m = (*f.list)[f.next++];
        // As write() goes: text, and elements it leaves out with all they hold.
        if (m.isText() || !hasContent(m)) continue;
        if (m.tag == "h1") return true;
        // After a plaintext start tag the parser reads the rest of the document as text, so no
        // later h1 can count.
        if (m.tag == "plaintext") return false;  // everything after it is text
        bool opaque = false;
        for (std::string_view tag : OPAQUE) opaque = opaque || m.tag == tag;
        // Children of opaque and void elements are not searched.
        if (!opaque && !isVoid(m.tag)) stack.push_back({&m.children, 0});
    }
    return false;
}

std::string writeMarkup(const std::vector<Markup>& nodes) {
    std::string out;
    write(nodes, out);
    return out;
}

std::string markupText(const std::vector<Markup>& nodes) {
    std::string out;
    std::vector<const Markup*> stack;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const Markup* m = stack.back();
        stack.pop_back();
        // Raw HTML is left out, so note references add no text; children are pushed in reverse so
        // they pop in document order.
        if (!m->raw) out += m->text;
        for (auto it = m->children.rbegin(); it != m->children.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

}  // namespace orvelle::import::docx
