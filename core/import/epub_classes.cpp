#include "core/import/epub_classes.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::import {

namespace {

// A quotation is set in at least this far; a first-line indent is about 1.5em
// too, but a first-line indent is text-indent, not a margin.
constexpr double QUOTE_INSET_EM = 1.5;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A CSS length in em (12pt, 16px to the em); 0 when it isn't one.
double lengthEm(std::string_view v) {
    std::string s = text::trim(v);
    char* end = nullptr;
    double n = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return 0;
    std::string unit = lower(end);
    if (unit == "em" || unit == "rem") return n;
    if (unit == "pt") return n / 12;
    if (unit == "px") return n / 16;
    if (unit == "in") return n * 6;
    if (unit == "cm") return n * 6 / 2.54;
    if (unit == "mm") return n * 6 / 25.4;
    if (unit == "pc") return n;
    if (unit == "%") return n / 100 * 30;  // of a page some thirty em wide
    return 0;
}

void declare(ClassLook& look, const std::string& property, const std::string& value) {
    std::string v = lower(text::trim(value));
    if (property == "font-style") look.italic = v == "italic" || v == "oblique";
    else if (property == "font-weight") look.bold = v == "bold" || v == "bolder" || std::atoi(v.c_str()) >= 600;
    else if (property == "text-decoration" || property == "text-decoration-line")
        look.underline = v.find("underline") != std::string::npos;
    else if (property == "font-variant" || property == "font-variant-caps") look.smallCaps = v.find("small-caps") != std::string::npos;
    else if (property == "text-align") look.centred = v == "center";
    else if (property == "text-indent") look.hanging = lengthEm(v) < 0;
    else if (property == "margin-left" || property == "padding-left" || property == "margin-inline-start")
        look.insetEm += lengthEm(v);
    else if (property == "margin") {
        // The fourth value, or the second when there are two or three.
        std::vector<std::string> parts;
        std::string cur;
        for (char c : v + " ") {
            if (c == ' ') {
                if (!cur.empty()) parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (parts.size() == 4) look.insetEm += lengthEm(parts[3]);
        else if (parts.size() >= 2) look.insetEm += lengthEm(parts[1]);
        else if (parts.size() == 1) look.insetEm += lengthEm(parts[0]);
    } else if (property == "border-top" || property == "border-bottom" || property == "border") {
        // A border drawn at all: not none or hidden, and not of no width.
        std::string first = v.substr(0, v.find(' '));
        bool noWidth = !first.empty() && (std::isdigit(static_cast<unsigned char>(first[0])) || first[0] == '.') &&
                       lengthEm(first) <= 0;
        look.rule = !v.empty() && v.find("none") == std::string::npos && v.find("hidden") == std::string::npos && !noWidth;
    }
}

// The class a simple selector names: ".T3" and "p.T3" give "T3"; anything
// with a combinator, a second class, an id or a pseudo-class gives "".
std::string classOf(std::string selector) {
    selector = text::trim(selector);
    std::size_t dot = selector.find('.');
    if (dot == std::string::npos || selector.find('.', dot + 1) != std::string::npos) return "";
    for (char c : selector)
        if (c == ' ' || c == '>' || c == '+' || c == '~' || c == ':' || c == '#' || c == '[' || c == '*') return "";
    return selector.substr(dot + 1);
}

bool isBlockTag(const html::Node& n) {
    return n.is("p") || n.is("div") || n.is("h1") || n.is("h2") || n.is("h3") || n.is("h4") || n.is("h5") ||
           n.is("h6") || n.is("li") || n.is("blockquote") || n.is("section");
}

ClassLook lookOf(const html::Node& n, const ClassLooks& looks) {
    ClassLook out;
    std::string cls = n.attrOr("class");
    std::string cur;
    for (char c : cls + " ") {
        if (c != ' ' && c != '\t' && c != '\n') {
            cur += c;
            continue;
        }
        if (auto it = looks.find(cur); !cur.empty() && it != looks.end()) {
            const ClassLook& l = it->second;
            out.italic |= l.italic;
            out.bold |= l.bold;
            out.underline |= l.underline;
            out.smallCaps |= l.smallCaps;
            out.centred |= l.centred;
            out.hanging |= l.hanging;
            out.rule |= l.rule;
            out.insetEm += l.insetEm;
        }
        cur.clear();
    }
    return out;
}

// Moves the node's children into a new element of `tag` that becomes its
// only child.
void wrapContent(html::Node& n, const char* tag, const char* cls = nullptr) {
    auto wrapper = html::Node::element(tag);
    if (cls) wrapper->setAttr("class", cls);
    while (!n.children.empty()) wrapper->appendChild(n.children.front()->detach());
    n.appendChild(std::move(wrapper));
}

}  // namespace

void readClassLooks(std::string_view css, ClassLooks& looks) {
    std::string s;
    // Comments out first.
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (css.compare(i, 2, "/*") == 0) {
            std::size_t end = css.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        s += css[i];
    }
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t brace = s.find('{', pos);
        if (brace == std::string::npos) return;
        std::string selectors = text::trim(s.substr(pos, brace - pos));
        // A statement at-rule ("@import url(a.css);") ends at its semicolon.
        if (std::size_t semi = selectors.rfind(';'); semi != std::string::npos)
            selectors = text::trim(selectors.substr(semi + 1));
        if (selectors.rfind("@", 0) == 0) {
            // At-rules (@media, @font-face) hold no class looks we read: past
            // their whole block, nested braces and all.
            int depth = 0;
            std::size_t i = brace;
            for (; i < s.size(); ++i) {
                if (s[i] == '{') ++depth;
                else if (s[i] == '}' && --depth == 0) break;
            }
            pos = i + 1;
            continue;
        }
        std::size_t close = s.find('}', brace);
        if (close == std::string::npos) return;
        std::string body = s.substr(brace + 1, close - brace - 1);
        pos = close + 1;
        std::vector<std::string> names;
        std::string cur;
        for (char c : selectors + ",") {
            if (c == ',') {
                if (std::string name = classOf(cur); !name.empty()) names.push_back(name);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (names.empty()) continue;
        std::size_t at = 0;
        while (at < body.size()) {
            std::size_t semi = body.find(';', at);
            if (semi == std::string::npos) semi = body.size();
            std::string decl = body.substr(at, semi - at);
            at = semi + 1;
            std::size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            std::string property = lower(text::trim(decl.substr(0, colon)));
            std::string value = decl.substr(colon + 1);
            if (std::size_t bang = value.find('!'); bang != std::string::npos) value.resize(bang);
            for (const std::string& name : names) declare(looks[name], property, value);
        }
    }
}

void applyClassLooks(html::Node& body, const ClassLooks& looks) {
    if (looks.empty()) return;
    std::vector<html::Node*> elements;
    body.forEach([&](html::Node& n) {
        if (n.isElement() && n.hasAttr("class")) elements.push_back(&n);
        return true;
    });
    for (html::Node* n : elements) {
        ClassLook look = lookOf(*n, looks);
        if (isBlockTag(*n)) {
            bool empty = text::trim(n->textContent()).empty() && !n->querySelector("img");
            if (n->is("p") && empty && look.rule) {
                n->name = "hr";
                n->attrs.clear();
                continue;
            }
            if (looks.count(n->attrOr("class"))) n->removeAttr("class");
            if (n->is("p") && !empty) {
                // A paragraph whose class is italic reads as emphasis throughout.
                if (look.italic) wrapContent(*n, "em");
                if (look.bold) wrapContent(*n, "strong");
                if (look.insetEm >= QUOTE_INSET_EM && !look.hanging && !look.centred) n->setAttr("data-inset", "1");
            }
            continue;
        }
        if (look.italic) wrapContent(*n, "em");
        if (look.bold) wrapContent(*n, "strong");
        if (look.underline) wrapContent(*n, "u");
        if (look.smallCaps) wrapContent(*n, "span", "smallcaps");
        // The converter's span has said what it had to say.
        if (n->is("span") && n->attrs.size() == 1 && looks.count(n->attrOr("class"))) {
            while (!n->children.empty()) n->parent->insertBefore(n->children.front()->detach(), n);
            n->detach();
        }
    }
    // Runs of inset paragraphs, siblings with nothing between, are one
    // quotation; verse when every one of them breaks its lines by hand.
    std::vector<html::Node*> inset;
    body.forEach([&](html::Node& n) {
        if (n.is("p") && n.hasAttr("data-inset")) inset.push_back(&n);
        return true;
    });
    html::Node* quote = nullptr;
    html::Node* last = nullptr;
    for (html::Node* p : inset) {
        html::Node* previous = p->previousSibling();
        while (previous && previous->isText() && text::trim(previous->text).empty()) previous = previous->previousSibling();
        bool joins = quote && previous == last;
        bool broken = p->querySelector("br") != nullptr;
        if (!joins) {
            auto made = html::Node::element("blockquote");
            quote = p->parent->insertBefore(std::move(made), p);
            if (broken) quote->setAttr("class", "verse");
        } else if (!broken) {
            quote->removeAttr("class");
        }
        p->removeAttr("data-inset");
        quote->appendChild(p->detach());
        last = quote;
    }
}

}  // namespace orvelle::import
