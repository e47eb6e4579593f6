// Store conversions of finished EPUB 3 pages: EPUB 2 pages and stylesheet,
// Kobo's sentence spans, tolino's ids.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/ebook/epub.h"
#include "core/ebook/xml_text.h"

namespace orvelle::ebook {

namespace {

// These elements become a div in toEpub2Page, which keeps the old name as the element's first
// class. toEpub2CSS turns selectors that name them into that class, so their styles still apply.
constexpr std::array<std::string_view, 9> TO_DIV = {"section", "nav",     "header", "footer", "aside",
                                                    "figure",  "figcaption", "article", "main"};
// These elements become a span in the same way. toEpub2CSS appends .u and .s rules so that
// underline and line-through are kept.
constexpr std::array<std::string_view, 4> TO_SPAN = {"mark", "time", "u", "s"};

// This tests whether an id or link fragment may stay as written: it must begin with an ASCII
// letter or an underscore. An empty string fails, so "12" becomes "q12" and an empty fragment "#"
// becomes "#q".
bool startsWithNameStart(std::string_view s) {
    if (s.empty()) return false;
    char c = s[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Used by tolinoFixIds. An empty string never counts as starting with a digit.
bool startsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// root owns the whole parsed tree. html, head and body are borrowed pointers into it, are null
// when not found, and are only valid while root lives.
struct ParsedPage {
    std::unique_ptr<html::Node> root;  // the fragment parseDocument gives
    html::Node* html = nullptr;
    html::Node* head = nullptr;
    html::Node* body = nullptr;
};

// head and body are searched for only inside the html element. A page with no html element
// therefore leaves all three pointers null.
ParsedPage parsePage(std::string_view page) {
    ParsedPage out;
    // The XML declaration is not HTML; gumbo would keep it as a comment.
    if (page.substr(0, 5) == "<?xml") {
        // An XML declaration without a closing "?>" is left in place and goes to the parser as it
        // is.
        auto end = page.find("?>");
        if (end != std::string_view::npos) page.remove_prefix(end + 2);
    }
    out.root = html::parseDocument(page);
    out.html = out.root->querySelector("html");
    if (out.html) {
        out.head = out.html->querySelector("head");
        out.body = out.html->querySelector("body");
    }
    return out;
}

// The root is written by hand: the XHTML serialiser leaves namespace
// declarations to the reader, and a package page must declare its own.
std::string writePage(const ParsedPage& page, std::string_view doctype, bool epubPrefix) {
    // The declaration and doctype are always written. When there is no html element, they are the
    // whole result.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += doctype;
    out += "\n";
    if (!page.html) return out;
    out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
    if (epubPrefix) out += " xmlns:epub=\"http://www.idpf.org/2007/ops\"";
    for (const html::Attribute& a : page.html->attrs) {
        // The namespace attributes were written above, so copies from the parsed page are skipped
        // to avoid duplicate attributes on the root.
        if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
        out += " " + a.name + "=\"" + xmlAttr(a.value) + "\"";
    }
    // The inner XHTML of the html element is the head and body, so the root tag written here wraps
    // them.
    out += ">\n" + html::innerXHTML(*page.html) + "\n</html>\n";
    return out;
}

// The sentence ends Kobo readers step through: a run up to and including a
// full stop, question mark, exclamation mark or ellipsis, with closing quotes
// and brackets and the white space after it.
std::vector<std::string> sentences(std::string_view text) {
    // Each piece runs from start up to an end mark, then any further end marks or closing marks,
    // then white space. Joined together, the pieces give back text exactly. For example, Hi.
    // "Yes!" ok splits as Hi.␠ then "Yes!"␠ then ok: the quote after the ! is a closer, and the
    // space goes with it.
    std::vector<std::string> out;
    std::size_t start = 0, i = 0;
    auto isEnd = [&](std::size_t at, std::size_t& len) {
        char c = text[at];
        if (c == '.' || c == '?' || c == '!') return len = 1, true;
        if (text.substr(at, 3) == "\xE2\x80\xA6") return len = 3, true;  // …
        return false;
    };
    auto isCloser = [&](std::size_t at, std::size_t& len) {
        char c = text[at];
        if (c == '"' || c == '\'' || c == ')' || c == ']' || c == '}') return len = 1, true;
        for (std::string_view q : {"\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xBB", "\xE2\x80\xBA", "\xE2\x80\x9C"})
            if (text.substr(at, q.size()) == q) return len = q.size(), true;
        return false;
    };
    auto isSpace = [&](std::size_t at, std::size_t& len) {
        char c = text[at];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') return len = 1, true;
        if (text.substr(at, 2) == "\xC2\xA0") return len = 2, true;
        return false;
    };
    // Repeated marks such as ?! or ... are absorbed by the closer loop, so they end one sentence,
    // not several.
    while (i < text.size()) {
        std::size_t len = 0;
        if (!isEnd(i, len)) {
            ++i;
            continue;
        }
        i += len;
        while (i < text.size() && (isEnd(i, len) || isCloser(i, len))) i += len;
        while (i < text.size() && isSpace(i, len)) i += len;
        out.emplace_back(text.substr(start, i - start));
        start = i;
    }
    // Text after the last end mark becomes the final piece. Empty text gives no pieces.
    if (start < text.size()) out.emplace_back(text.substr(start));
    return out;
}

// Only ASCII white space is tested, so empty text counts as blank. Blank text is left unwrapped
// and takes no segment number.
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') return false;
    // A no-break space alone still counts as blank only when nothing else is there.
    return true;
}

// These are the HTML-namespace elements whose text kepubPage numbers as one paragraph.
bool isParagraphTag(const html::Node& n) {
    static constexpr std::array<std::string_view, 15> TAGS = {"p",  "h1", "h2", "h3", "h4", "h5", "h6", "li",
                                                             "dt", "dd", "figcaption", "td", "th", "caption", "pre"};
    if (!n.isElement() || n.ns != html::Namespace::Html) return false;
    for (std::string_view t : TAGS)
        if (n.name == t) return true;
    return false;
}

// kepubPage uses this so that only the innermost such element is a paragraph. For example, an li
// that holds a p yields the p, and text directly in the li gets no spans.
bool hasParagraphDescendant(html::Node& n) {
    for (auto& child : n.children) {
        if (isParagraphTag(*child)) return true;
        if (child->isElement() && hasParagraphDescendant(*child)) return true;
    }
    return false;
}

// The id has the form kobo.<paragraph>.<segment>; paragraph 3, segment 2 gives kobo.3.2.
std::unique_ptr<html::Node> koboSpan(int paragraph, int segment) {
    auto span = html::Node::element("span");
    span->setAttr("class", "koboSpan");
    span->setAttr("id", "kobo." + std::to_string(paragraph) + "." + std::to_string(segment));
    return span;
}

// Every non-blank sentence of each text node, and every img, gets its own span. Segments count
// from 1 in document order across the whole paragraph.
void spanParagraph(html::Node& paragraph, int number) {
    int segment = 0;
    // Collected first: wrapping changes the tree under the walk.
    std::vector<html::Node*> ordered;
    // Every text node and img is gathered before anything is wrapped. The loop below detaches and
    // replaces nodes, which would disturb a walk still in progress.
    paragraph.forEach([&](html::Node& n) {
        if (n.isText() || n.is("img")) ordered.push_back(&n);
        return true;
    });
    for (html::Node* n : ordered) {
        // Text and images inside an svg are left as they are and take no segment number.
        if (n->closest("svg")) continue;
        if (n->is("img")) {
            // The parent and the following sibling are recorded before the detach, so the new span
            // goes back into the img's old place.
            html::Node* parent = n->parent;
            html::Node* next = n->nextSibling();
            auto img = n->detach();
            auto span = koboSpan(number, ++segment);
            span->appendChild(std::move(img));
            parent->insertBefore(std::move(span), next);
            continue;
        }
        // A node with only white space is left as it is, for example the text between two inline
        // tags.
        if (blank(n->text)) continue;
        auto pieces = sentences(n->text);
        // A fragment gathers the pieces so that one replaceWith puts them all where the text node
        // was. Blank pieces stay bare text without a span.
        auto holder = html::Node::fragment();
        for (const std::string& piece : pieces) {
            if (blank(piece)) {
                holder->appendChild(html::Node::textNode(piece));
                continue;
            }
            auto span = koboSpan(number, ++segment);
            span->appendChild(html::Node::textNode(piece));
            holder->appendChild(std::move(span));
        }
        n->replaceWith(std::move(holder));
    }
}

}  // namespace

// When the page has no html element, it is returned unchanged. Otherwise attributes, meta, element
// names and ids are reworked in place, and the page is written with the XHTML 1.1 doctype.
std::string toEpub2Page(std::string_view page) {
    ParsedPage doc = parsePage(page);
    if (!doc.html) return std::string(page);
    for (auto it = doc.html->attrs.begin(); it != doc.html->attrs.end();) {
        // lang and namespace declarations are removed from the root. writePage declares the XHTML
        // namespace again itself.
        if (it->name == "lang" || it->name == "xmlns" || it->name.starts_with("xmlns:")) it = doc.html->attrs.erase(it);
        else ++it;
    }
    // A charset meta is swapped for the http-equiv Content-Type form.
    if (doc.head)
        for (html::Node* meta : doc.head->querySelectorAll("meta[charset]")) {
            auto replacement = html::Node::element("meta");
            replacement->setAttr("http-equiv", "Content-Type");
            replacement->setAttr("content", "application/xhtml+xml; charset=utf-8");
            meta->replaceWith(std::move(replacement));
        }
    // Elements are gathered first, because the loop below detaches wbr elements and renames
    // others.
    std::vector<html::Node*> elements;
    doc.html->forEach([&](html::Node& n) {
        if (n.isElement()) elements.push_back(&n);
        return true;
    });
    for (html::Node* n : elements) {
        // wbr elements are removed outright.
        if (n->is("wbr")) {
            n->detach();
            continue;
        }
        for (auto it = n->attrs.begin(); it != n->attrs.end();) {
            const std::string& a = it->name;
            // Attributes are erased one by one with the iterator that erase returns. type is
            // removed only from ol elements.
            bool drop = a.starts_with("epub:") || a.starts_with("aria-") || a.starts_with("data-") || a == "role" ||
                        a == "hidden" || a == "lang" || a == "start" || a == "value" || a == "reversed" ||
                        (a == "type" && n->is("ol"));
            if (drop) it = n->attrs.erase(it);
            else ++it;
        }
        // An id that does not start with a letter or underscore gets a "q" prefix. The same prefix
        // goes on the fragment of any href, so "ch2.xhtml#3" becomes "ch2.xhtml#q3" and still
        // reaches id "q3".
        if (const std::string* id = n->attr("id"); id && !startsWithNameStart(*id)) n->setAttr("id", "q" + *id);
        if (const std::string* href = n->attr("href")) {
            auto hash = href->find('#');
            if (hash != std::string::npos && !startsWithNameStart(std::string_view(*href).substr(hash + 1))) {
                std::string fixed = *href;
                fixed.insert(hash + 1, "q");
                n->setAttr("href", fixed);
            }
        }
        // Elements in the SVG or MathML namespaces keep their names. Their attributes were still
        // cleaned above.
        if (n->ns != html::Namespace::Html) continue;
        std::string old = n->name;
        bool toDiv = false, toSpan = false;
        for (auto t : TO_DIV) toDiv = toDiv || old == t;
        for (auto t : TO_SPAN) toSpan = toSpan || old == t;
        if (!toDiv && !toSpan) continue;
        n->name = toDiv ? "div" : "span";
        // The old name goes first in the class list, so <section class="x"> becomes <div
        // class="section x">.
        std::string cls = n->attrOr("class");
        n->setAttr("class", cls.empty() ? old : old + " " + cls);
    }
    // epubPrefix is false because every epub: attribute was removed above.
    return writePage(doc, "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                          "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">",
                     false);
}

// The CSS is scanned, not parsed. Selector text runs to the next "{", and a rule's block runs to
// the next "}". Comments, at-rule preludes and blocks are copied unchanged; only selector text is
// rewritten.
std::string toEpub2CSS(std::string_view css) {
    std::string out;
    out.reserve(css.size() + 64);
    auto nameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    // Walk rule by rule: selector text runs up to "{", a block to its "}".
    // At-rules keep their prelude; their nested rules are handled as rules.
    std::size_t i = 0;
    while (i < css.size()) {
        // Comments pass through.
        if (css.substr(i, 2) == "/*") {
            auto end = css.find("*/", i + 2);
            end = end == std::string_view::npos ? css.size() : end + 2;
            out.append(css.substr(i, end - i));
            i = end;
            continue;
        }
        // A lone "}" here closes an at-rule block such as @media. The rules inside that block were
        // handled one by one as ordinary rules.
        if (css[i] == '}' || css[i] == ' ' || css[i] == '\n' || css[i] == '\t' || css[i] == '\r') {
            out += css[i++];
            continue;
        }
        if (css[i] == '@') {
            // The prelude up to "{" or ";" stays as it is.
            std::size_t end = css.find_first_of("{;", i);
            // The "{" or ";" is copied with the prelude. For @media, scanning then continues
            // inside the block.
            end = end == std::string_view::npos ? css.size() : end + 1;
            std::string_view prelude = css.substr(i, end - i);
            out.append(prelude);
            i = end;
            // @font-face and @page hold declarations, not rules.
            if (prelude.starts_with("@font-face") || prelude.starts_with("@page")) {
                // The declarations are copied up to the first "}".
                std::size_t close = css.find('}', i);
                close = close == std::string_view::npos ? css.size() : close + 1;
                out.append(css.substr(i, close - i));
                i = close;
            }
            continue;
        }
        std::size_t open = css.find('{', i);
        // Trailing text with no "{" is copied unchanged.
        if (open == std::string_view::npos) {
            out.append(css.substr(i));
            break;
        }
        std::string_view selector = css.substr(i, open - i);
        std::string sel;
        for (std::size_t k = 0; k < selector.size();) {
            // A tag is replaced only where a compound selector starts: at the beginning, or after
            // white space, a comma, a combinator or "(". A name character after the tag blocks the
            // match. So "article p" becomes ".article p", while "div.section", "ul" and
            // "main-menu" stay as they are.
            bool boundary = k == 0 || std::string_view(" \t\n,>+~(").find(selector[k - 1]) != std::string_view::npos;
            bool replaced = false;
            if (boundary)
                for (auto group : {std::vector<std::string_view>(TO_DIV.begin(), TO_DIV.end()),
                                   std::vector<std::string_view>(TO_SPAN.begin(), TO_SPAN.end())})
                    for (std::string_view tag : group) {
                        if (selector.substr(k, tag.size()) != tag) continue;
                        std::size_t after = k + tag.size();
                        if (after < selector.size() && nameChar(selector[after])) continue;
                        sel += ".";
                        sel += tag;
                        k = after;
                        replaced = true;
                        break;
                    }
            if (!replaced) sel += selector[k++];
        }
        out += sel;
        // The declaration block is copied unchanged.
        std::size_t close = css.find('}', open);
        close = close == std::string_view::npos ? css.size() : close + 1;
        out.append(css.substr(open, close - open));
        i = close;
    }
    // Renamed u and s elements lose their default decoration, so these rules give it back through
    // the class.
    out += "\n.u { text-decoration: underline; }\n.s { text-decoration: line-through; }\n";
    return out;
}

// When the page has no body, it is returned unchanged. Otherwise paragraphs and stray images are
// numbered from 1 in document order. Their text and pictures are wrapped in kobo spans, and the
// body's content is moved inside div#book-columns > div#book-inner.
std::string kepubPage(std::string_view page) {
    ParsedPage doc = parsePage(page);
    if (!doc.body) return std::string(page);
    // Find the paragraphs in document order.
    std::vector<html::Node*> paragraphs;
    doc.body->forEach([&](html::Node& n) {
        if (!n.isElement()) return true;
        // Anything inside an element already taken as a paragraph is skipped. Its images and text
        // are spanned by spanParagraph.
        for (html::Node* p = n.parent; p && p != doc.body; p = p->parent)
            if (std::find(paragraphs.begin(), paragraphs.end(), p) != paragraphs.end()) return true;
        if (n.ns != html::Namespace::Html) return true;
        // An img outside any paragraph counts as a paragraph of its own, with one segment. For
        // example, body: p, img, p gives spans kobo.1.n, kobo.2.1 and kobo.3.n.
        if (isParagraphTag(n) && !hasParagraphDescendant(n)) paragraphs.push_back(&n);
        else if (n.is("img")) paragraphs.push_back(&n);
        return true;
    });
    int number = 0;
    for (html::Node* p : paragraphs) {
        ++number;
        if (p->is("img")) {
            html::Node* parent = p->parent;
            html::Node* next = p->nextSibling();
            auto img = p->detach();
            auto span = koboSpan(number, 1);
            span->appendChild(std::move(img));
            parent->insertBefore(std::move(span), next);
        } else {
            spanParagraph(*p, number);
        }
    }
    // Every child of the body is moved in order into book-inner, which then becomes the body's
    // only content.
    auto columns = html::Node::element("div");
    columns->setAttr("id", "book-columns");
    auto inner = html::Node::element("div");
    inner->setAttr("id", "book-inner");
    while (!doc.body->children.empty()) inner->appendChild(doc.body->children.front()->detach());
    columns->appendChild(std::move(inner));
    doc.body->appendChild(std::move(columns));
    // This uses the HTML5 doctype and declares the epub prefix on the root.
    return writePage(doc, "<!DOCTYPE html>", true);
}

// The text is scanned as plain bytes. Only attributes written with one leading space and double
// quotes are recognised. An id or idref value that starts with a digit gets a "t" prefix, and so
// does an href or src fragment, so id="5" and href="a.xhtml#5" become id="t5" and
// href="a.xhtml#t5".
std::string tolinoFixIds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (std::string_view attr : {" id=\"", " idref=\"", " href=\"", " src=\""}) {
            // Each attribute form is tried at this position, and the first match is rewritten.
            if (text.substr(i, attr.size()) != attr) continue;
            out.append(attr);
            i += attr.size();
            std::size_t end = text.find('"', i);
            // A value with no closing quote runs to the end of the text.
            if (end == std::string_view::npos) end = text.size();
            std::string value(text.substr(i, end - i));
            if (attr == " id=\"" || attr == " idref=\"") {
                if (startsWithDigit(value)) value.insert(0, "t");
            } else {
                auto hash = value.find('#');
                if (hash != std::string::npos && startsWithDigit(std::string_view(value).substr(hash + 1)))
                    value.insert(hash + 1, "t");
            }
            out += value;
            // i stops on the closing quote. The byte-copy branch writes it on the next pass.
            i = end;
            matched = true;
            break;
        }
        if (!matched) out += text[i++];
    }
    return out;
}

}  // namespace orvelle::ebook
