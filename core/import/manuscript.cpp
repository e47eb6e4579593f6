// Cutting a manuscript's HTML into elements. Level-1 headings start elements
// (level-2 ones too in an anthology, where stories sit under parts); what a
// heading says decides the element's type and title; a heading that is only
// a name right after a bare "Chapter 4" titles that chapter instead of
// starting another. Then the notes become the book's notes, a title page the
// author typed is read and dropped, pictures at the head of chapters become
// heading pictures, and every element remembers the text it came in with, so
// a later re-import can tell what the author changed.
#include <algorithm>
#include <unordered_map>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/headings_outline.h"
#include "core/import/manuscript_shapes.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

using model::str;

const std::set<std::string, std::less<>>& headImageTypes() {
    static const std::set<std::string, std::less<>> types = {
        "chapter", "part", "volume", "prologue", "epilogue", "foreword", "introduction", "preface",
        "afterword", "uncategorized", "acknowledgments", "about", "alsoby"};
    return types;
}

std::string nodeText(const html::Node& n) { return collapseSpace(n.textContent()); }

bool isEmptyBlock(const html::Node& n) {
    if (n.isText()) return text::trim(n.text).empty();
    if (!n.isElement()) return true;
    if (!text::trim(n.textContent()).empty()) return false;
    return !n.is("img") && !n.is("hr") && !const_cast<html::Node&>(n).querySelector("img, hr, table");
}

bool isHeading(const html::Node& n, bool anthology) {
    return n.is("h1") || (anthology && n.is("h2"));
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string t = collapseSpace(s);
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find(' ', start);
        if (end == std::string::npos) end = t.size();
        out.push_back(t.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool startsUpper(std::string_view w) {
    std::size_t pos = 0;
    char32_t c = text::nextCodePoint(w, pos);
    return text::isLetter(c) && text::toUpper(w.substr(0, pos)) == w.substr(0, pos) &&
           text::toLower(w.substr(0, pos)) != w.substr(0, pos);
}

// A short italic line under a story's heading naming its author ("by Ann Lee").
std::optional<std::string> bylineName(const html::Node& p, bool anthology) {
    if (!p.is("p")) return std::nullopt;
    bool italic = false;
    for (const auto& child : p.children) {
        if (child->isText()) {
            if (!text::trim(child->text).empty()) return std::nullopt;
        } else if (child->is("em") || child->is("i")) {
            italic = true;
        } else if (!child->is("br")) {
            return std::nullopt;
        }
    }
    if (!italic) return std::nullopt;
    std::vector<std::string> ws = words(p.textContent());
    if (ws.empty() || ws.size() > 6) return std::nullopt;
    bool by = text::toLower(ws[0]) == "by";
    if (!by && !anthology) return std::nullopt;
    static const std::set<std::string> PARTICLES = {"de", "van", "von", "du", "da", "di", "le", "la"};
    std::size_t first = by ? 1 : 0;
    if (first >= ws.size()) return std::nullopt;
    for (std::size_t i = first; i < ws.size(); ++i) {
        if (i > first && i + 1 < ws.size() && PARTICLES.count(ws[i])) continue;
        if (!startsUpper(ws[i])) return std::nullopt;
    }
    std::string name;
    for (std::size_t i = first; i < ws.size(); ++i) name += (name.empty() ? "" : " ") + ws[i];
    return name;
}

std::string defaultTitle(std::string_view type) {
    const Json* info = model::typeInfo(type);
    return info ? info->value("title", "") : "";
}

struct Piece {
    Json element;
    std::string html;
    // The document's nodes `html` was written from, and that text: while
    // `html` is unchanged its blocks are read from the nodes themselves,
    // sparing a parse of the whole manuscript.
    std::vector<html::Node*> nodes;
    std::string fromNodes;
    bool content = false;    // something was added after the heading
    bool headed = false;     // started by a heading
    bool numberLine = false; // its heading is a chapter line ("Chapter 3", "Chapter 3: Arrival")
    bool named = false;      // its heading is a bare name, read as a chapter title
    bool ordinal = false;    // its heading is the next chapter number alone ("IV" after "III")
    std::vector<int> places; // places inside the manuscript that links point to
};

// Words that open a dedication page.
bool opensDedication(const std::string& pageText) {
    std::string t = text::toLower(collapseSpace(pageText));
    static const std::vector<std::string> OPENERS = {"in loving memory", "in memory", "dedicated to", "for", "to",
                                                     "für", "pour", "para", "voor", "för", "til", "dla", "per"};
    for (const std::string& o : OPENERS) {
        if (t.compare(0, o.size(), o) != 0) continue;
        if (t.size() == o.size()) return true;
        std::size_t pos = o.size();
        if (!text::isLetterOrDigit(text::nextCodePoint(t, pos))) return true;
    }
    return false;
}

// The first page of an untitled opening chapter that reads as a dedication
// moves into a Dedication element of its own. Only the first page: a page
// further on is the story, and its opening words ("To the north lay the
// sea.") are no dedication. Nor is anything in text typed with an empty
// paragraph between all paragraphs, where "pages" are single paragraphs.
void splitDedication(std::vector<Piece>& pieces) {
    if (pieces.empty()) return;
    Piece& first = pieces.front();
    if (str(first.element, "type") != "chapter" || !str(first.element, "title").empty() || first.headed) return;
    auto root = html::parseFragment(first.html);
    std::vector<std::vector<html::Node*>> pages(1);
    for (const auto& child : root->children) {
        if (child->is("p") && isEmptyBlock(*child)) {
            if (!pages.back().empty()) pages.emplace_back();
            continue;
        }
        pages.back().push_back(child.get());
    }
    while (!pages.empty() && pages.back().empty()) pages.pop_back();
    const auto single = std::count_if(pages.begin(), pages.end(), [](const auto& p) { return p.size() == 1; });
    if (pages.size() > 4 && static_cast<std::size_t>(single) * 2 > pages.size()) return;
    if (pages.size() > 1) pages.resize(1);
    for (auto& page : pages) {
        if (page.empty()) continue;
        std::string t;
        for (html::Node* n : page) t += n->textContent() + " ";
        if (text::countWords(t) > 40 || !opensDedication(t)) continue;
        std::string dedicationHTML;
        for (html::Node* n : page) {
            dedicationHTML += html::outerHTML(*n);
            n->detach();
        }
        Piece dedication;
        dedication.element = model::newElement("dedication");
        dedication.element["title"] = "Dedication";
        dedication.html = dedicationHTML;
        bool remains = false;
        for (const auto& child : root->children)
            if (!isEmptyBlock(*child)) remains = true;
        if (remains) {
            first.html = html::innerHTML(*root);
            pieces.insert(pieces.begin() + 1, std::move(dedication));
        } else {
            pieces.front() = std::move(dedication);
        }
        return;
    }
}

// A dedication letter runs to pages; set centred in italics like a one-line
// dedication it would be hard to read.
constexpr std::size_t SHORT_DEDICATION_WORDS = 40;

// The stand-alone words that name a front-matter section inside a longer
// heading ("Author's Preface", "Introduction to the Second Edition").
std::string frontWordIn(const std::string& title) {
    static const std::array<std::pair<std::string_view, std::string_view>, 7> WORDS = {{
        {"foreword", "foreword"}, {"preface", "preface"}, {"introduction", "introduction"},
        {"prologue", "prologue"}, {"dedication", "dedication"}, {"epigraph", "epigraph"},
        {"dedicatory", "dedication"}}};
    for (const std::string& w : words(text::toLower(title))) {
        std::string bare;
        for (std::size_t pos = 0; pos < w.size();) {
            std::size_t start = pos;
            if (text::isLetterOrDigit(text::nextCodePoint(w, pos))) bare += w.substr(start, pos - start);
        }
        for (const auto& [word, type] : WORDS)
            if (bare == word) return std::string(type);
    }
    return "";
}

// A section under a heading like "To the Reader" is a dedication when it is
// short, or a letter: its first paragraph a salutation ("Sir:—", "Dear
// Friend,"). Prose under "To Begin With" is an opening chapter.
bool readsAsDedication(const std::string& sectionHTML) {
    if (text::countWords(importPlainText(sectionHTML)) <= SHORT_DEDICATION_WORDS) return true;
    auto root = html::parseFragment(sectionHTML);
    html::Node* first = root->querySelector("p");
    if (!first) return false;
    std::string t = collapseSpace(first->textContent());
    if (text::countWords(t) > 6) return false;
    while (!t.empty() && (t.back() == ' ' || t.ends_with("\u2014") || t.ends_with("\u2013") || t.back() == '-')) {
        if (t.back() == ' ' || t.back() == '-') t.pop_back();
        else t.resize(t.size() - 3);
    }
    return !t.empty() && (t.back() == ':' || t.back() == ',');
}

// Titled sections before the first "Chapter N" heading are what an author
// puts in front of the story: a dedication letter, a preface, a note to the
// reader. Counted as chapters they would shift every chapter number after
// them, so each becomes the type its heading names, or an unnumbered chapter.
void typeFrontSections(std::vector<Piece>& pieces) {
    auto firstNumbered = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.numberLine; });
    // Without "Chapter N" headings the chapters are named ("A", "The Storm"):
    // only the opening sections that name front matter ("Author's Preface")
    // are front matter, up to the first that does not.
    const bool named = firstNumbered == pieces.end();
    for (auto it = pieces.begin(); it != firstNumbered; ++it) {
        Piece& piece = *it;
        if (!piece.headed || !piece.named || str(piece.element, "type") != "chapter" ||
            model::isFalse(piece.element, "numbered"))
            continue;
        std::string title = str(piece.element, "title");
        std::string type = frontWordIn(title);
        if (named && type.empty()) break;
        if (type.empty() && opensDedication(title) && readsAsDedication(piece.html)) type = "dedication";
        if (type.empty()) {
            piece.element["numbered"] = false;
            continue;
        }
        Json element = model::newElement(type);
        element["title"] = title;
        for (const char* key : {"subtitle", "author", "showHeading"})
            if (piece.element.contains(key)) element[key] = piece.element[key];
        if (type == "dedication" || type == "epigraph") {
            // The author gave it a heading: it shows, and the contents list it.
            if (!element.contains("showHeading")) element["showHeading"] = true;
            element["toc"] = true;
            if (text::countWords(importPlainText(piece.html)) > SHORT_DEDICATION_WORDS)
                element["headOwn"] = Json{{"place", "top"}, {"text", "plain"}};
        }
        piece.element = std::move(element);
    }
}

bool elementHasContent(const Json& el) {
    std::string h = str(el, "html");
    if (h.find("<img") != std::string::npos) return true;
    return !importPlainText(h).empty();
}

}  // namespace

HeadingClass classifyHeading(std::string_view textIn) {
    std::string t = collapseSpace(textIn);
    HeadingClass out;
    if (auto title = unnumberedChapterTitle(t)) {
        out.title = *title;
        out.numbered = false;
        return out;
    }
    if (auto title = numberedHeadingTitle(t, false)) {
        out.title = *title;
        return out;
    }
    if (auto title = numberedHeadingTitle(t, true)) {
        out.type = "part";
        out.title = *title;
        return out;
    }
    if (isEditionHeading(t)) {
        out.type = "afterword";
        out.title = t;
        return out;
    }
    std::string known = knownHeading(t);
    if (!known.empty()) {
        out.type = known;
        std::string lower = text::toLower(t);
        std::string fallback = defaultTitle(known);
        out.title = lower.find("contributor") != std::string::npos || fallback.empty() ? t : fallback;
        return out;
    }
    out.title = t;
    return out;
}

Json splitDocument(std::string_view htmlText) {
    auto root = html::parseFragment(htmlText);
    return splitDocument(*root);
}

Json splitDocument(html::Node& root) {
    fitTablesToGrid(root);
    keepLinkAddresses(root);
    InternalLinks links;
    links.mark(root);
    // Places in blocks that hold no text go with what follows.
    std::vector<int> waiting;
    auto claim = [&](const html::Node& node, Piece* piece) {
        if (links.empty()) return;
        std::vector<int> found = links.placesIn(node);
        if (!piece) {
            waiting.insert(waiting.end(), found.begin(), found.end());
            return;
        }
        piece->places.insert(piece->places.end(), waiting.begin(), waiting.end());
        piece->places.insert(piece->places.end(), found.begin(), found.end());
        waiting.clear();
    };
    std::vector<html::Node*> top;
    for (const auto& child : root.children) top.push_back(child.get());

    // An anthology: a part heading at level 1 directly followed, among the
    // level-1 and level-2 headings, by a level-2 heading.
    bool anthology = false;
    const html::Node* previous = nullptr;
    for (html::Node* n : top) {
        if (!n->is("h1") && !n->is("h2")) continue;
        if (previous && previous->is("h1") && n->is("h2") && classifyHeading(nodeText(*previous)).type == "part")
            anthology = true;
        previous = n;
    }

    std::vector<Piece> pieces;
    bool afterHeading = false;
    int lastNumber = 0;  // the number of the last heading that was only a number
    auto current = [&]() -> Piece* { return pieces.empty() ? nullptr : &pieces.back(); };
    for (html::Node* node : top) {
        if (node->isElement() && isHeading(*node, anthology)) {
            std::string t = nodeText(*node);
            HeadingClass cls = classifyHeading(t);
            Piece* cur = current();
            bool onlyName = cls.type == "chapter" && cls.numbered && cls.title == t && text::utf16Length(t) <= 60;
            if (onlyName && cur && !cur->content && str(cur->element, "type") == "chapter" &&
                str(cur->element, "title").empty() && !model::isFalse(cur->element, "numbered") &&
                !node->hasAttr("data-type") && !t.empty()) {
                cur->element["title"] = t;
                claim(*node, cur);
                afterHeading = true;
                continue;
            }
            std::string type = cls.type;
            std::string title = cls.title;
            std::string dataType = node->attrOr("data-type");
            if (!dataType.empty() && model::isType(dataType) && dataType != type &&
                !(dataType == "chapter" && cls.type == "chapter")) {
                type = dataType;
                title = t;
            }
            Piece piece;
            piece.element = model::newElement(type);
            piece.element["title"] = title;
            piece.headed = true;
            piece.named = type == "chapter" && cls.type == "chapter" && cls.numbered && cls.title == t &&
                          !node->hasAttr("data-type");
            piece.numberLine = cls.type == "chapter" && type == "chapter" && cls.numbered && !onlyName &&
                               numberedHeadingTitle(t, false).has_value();
            if (!cls.numbered && type == cls.type) piece.element["numbered"] = false;
            if (node->hasClass("hidden-heading")) piece.element["showHeading"] = false;
            // Chapter numbers standing alone count up from one; a letter
            // heading "C" or "V" in a dictionary is no chapter number.
            const int number = bareNumberValue(t);
            piece.ordinal = number > 0 && (number == 1 || number == lastNumber + 1);
            lastNumber = number;
            // Where the heading stood in the manuscript's outline, so the
            // import check can take chapters from another level.
            if (const std::string* level = node->attr("data-level"); level && level->size() == 1) {
                piece.element["importLevel"] = (*level)[0] - '0';
                if (title != t) piece.element["importHeading"] = t;
            }
            pieces.push_back(std::move(piece));
            claim(*node, &pieces.back());
            afterHeading = true;
            continue;
        }
        Piece* cur = current();
        // A chapter headed by its number alone ("IV") with its name on the
        // line after it, as ebooks set an ordinal over a title: the name
        // titles the numbered chapter.
        if (afterHeading && cur && !cur->content && node->is("p") && cur->headed && cur->ordinal &&
            str(cur->element, "type") == "chapter" && !model::isFalse(cur->element, "numbered")) {
            const std::string name = nodeText(*node);
            const std::size_t len = text::utf16Length(name);
            const bool sentence = !name.empty() && std::string_view(".!?,;:").find(name.back()) != std::string::npos;
            if (len > 0 && len <= 60 && !sentence && !node->querySelector("img, br")) {
                if (!cur->element.contains("importHeading") && cur->element.contains("importLevel"))
                    cur->element["importHeading"] = str(cur->element, "title");
                cur->element["title"] = name;
                cur->ordinal = false;
                claim(*node, cur);
                continue;
            }
        }
        if (afterHeading && cur && node->is("p")) {
            if (node->hasClass("el-subtitle")) {
                cur->element["subtitle"] = nodeText(*node);
                claim(*node, cur);
                continue;
            }
            if (node->hasClass("el-author")) {
                cur->element["author"] = nodeText(*node);
                claim(*node, cur);
                continue;
            }
            if (str(cur->element, "type") == "chapter" && str(cur->element, "author").empty() && cur->headed &&
                !cur->content) {
                if (auto name = bylineName(*node, anthology)) {
                    cur->element["author"] = *name;
                    if (anthology) cur->element["numbered"] = false;
                    afterHeading = false;
                    claim(*node, cur);
                    continue;
                }
            }
        }
        if (node->isText() && text::trim(node->text).empty()) continue;
        if (!cur || model::kindOf(str(cur->element, "type")) == "part") {
            if (isEmptyBlock(*node)) {
                claim(*node, nullptr);
                continue;
            }
            Piece piece;
            piece.element = model::newElement("chapter");
            piece.element["title"] = "";
            pieces.push_back(std::move(piece));
            cur = current();
        }
        cur->html += node->isText() ? render::escapeHTML(node->text) : html::outerHTML(*node);
        cur->nodes.push_back(node);
        // A place marked on an empty line belongs to what follows it: Word
        // files from converters mark a page's start so before its heading.
        claim(*node, isEmptyBlock(*node) ? nullptr : cur);
        cur->content = true;
        afterHeading = false;
    }
    for (Piece& piece : pieces) piece.fromNodes = piece.html;
    typeFrontSections(pieces);
    splitDedication(pieces);

    render::InlineOptions review;
    review.reviewPreserving = true;
    // The root's children leave it all at once: detached one by one from the
    // front, each would move every child after it, which a project of
    // thousands of documents pays for squared.
    std::unordered_map<const html::Node*, std::unique_ptr<html::Node>> loose;
    loose.reserve(root.children.size());
    for (auto& child : root.children) {
        child->parent = nullptr;
        const html::Node* key = child.get();
        loose.emplace(key, std::move(child));
    }
    root.children.clear();
    Json out = Json::array();
    for (Piece& piece : pieces) {
        std::string type = str(piece.element, "type");
        if (model::kindOf(type) == "text") {
            std::unique_ptr<html::Node> fragment;
            if (piece.html == piece.fromNodes && !piece.nodes.empty()) {
                // The nodes leave the document for a fragment of their own;
                // nothing reads the document after this.
                fragment = html::Node::fragment();
                for (html::Node* node : piece.nodes) {
                    auto taken = loose.find(node);
                    fragment->appendChild(taken != loose.end() ? std::move(taken->second) : node->detach());
                }
            } else {
                fragment = html::parseFragment(piece.html);
            }
            // List numbers run on within an element, as the book numbers them.
            settleListNumbers(*fragment);
            Json blocks = render::toBlocks(*fragment, review);
            std::string rebuilt = render::blocksToEditorHTML(blocks);
            piece.element["html"] = rebuilt.empty() ? "<p><br></p>" : rebuilt;
        } else {
            piece.element.erase("html");
        }
        out.push_back(std::move(piece.element));
    }
    std::map<int, std::string> elementOfPlace;
    // Only pages of the author's own text can be linked to: an endnotes or
    // contents page is made anew from the book.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view kind = model::kindOf(str(out[i], "type"));
        if (kind != "text" && kind != "part") continue;
        for (int place : pieces[i].places) elementOfPlace.emplace(place, str(out[i], "id"));
    }
    links.resolve(out, elementOfPlace);
    return out;
}

std::string importPlainText(std::string_view h) {
    std::string out;
    bool inTag = false;
    for (std::size_t i = 0; i < h.size(); ++i) {
        char c = h[i];
        if (inTag) {
            if (c == '>') {
                inTag = false;
                out += ' ';
            }
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (h.compare(i, 6, "&nbsp;") == 0) {
            out += ' ';
            i += 5;
            continue;
        }
        out += c;
    }
    return collapseSpace(out);
}

std::string hashText(std::string_view s) {
    std::u16string units = text::toUtf16(s);
    std::uint32_t h = 5381;
    for (char16_t c : units) h = h * 33u + static_cast<std::uint32_t>(c);
    std::string digits;
    std::uint32_t v = h;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v);
    return digits + ":" + std::to_string(units.size());
}

Json manuscriptElements(ConvertResult& conv, Found& found) {
    auto root = html::parseFragment(conv.html);

    // Notes: numbered references become the book's notes.
    std::vector<std::unique_ptr<html::Node>> removed;
    std::map<std::string, std::string> ids;  // target id → note id
    std::vector<html::Node*> targets;
    for (html::Node* link : root->querySelectorAll("a[href^=\"#footnote-\"], a[href^=\"#endnote-\"]")) {
        std::string targetId = link->attrOr("href").substr(1);
        if (targetId.rfind("footnote-ref-", 0) == 0 || targetId.rfind("endnote-ref-", 0) == 0) continue;
        html::Node* target = root->querySelector("[id=\"" + targetId + "\"]");
        if (!target) continue;
        bool inside = false;
        for (html::Node* p = link; p; p = p->parent)
            if (p == target) inside = true;
        if (inside) continue;
        auto known = ids.find(targetId);
        if (known == ids.end()) {
            auto copy = target->clone();
            std::vector<std::unique_ptr<html::Node>> backLinks;
            for (html::Node* back : copy->querySelectorAll("a[href^=\"#footnote-ref-\"], a[href^=\"#endnote-ref-\"]"))
                if (auto gone = back->detach()) backLinks.push_back(std::move(gone));
            std::string noteId = uid();
            while (found.notes.contains(noteId)) noteId = uid();
            found.notes[noteId] = Json{{"kind", targetId.rfind("endnote-", 0) == 0 ? "end" : "foot"},
                                       {"html", text::trim(html::innerHTML(*copy))}};
            known = ids.emplace(targetId, noteId).first;
            targets.push_back(target);
        }
        auto ref = html::Node::element("sup");
        ref->setAttr("class", "noteref");
        ref->setAttr("data-note", known->second);
        html::Node* replaced = link->parent && link->parent->is("sup") && link->parent->children.size() == 1
                                   ? link->parent
                                   : link;
        // Kept until the notes are out: a note may sit inside the link.
        if (replaced->parent) {
            replaced->parent->insertBefore(std::move(ref), replaced);
            if (auto gone = replaced->detach()) removed.push_back(std::move(gone));
        }
    }
    for (html::Node* t : targets) {
        html::Node* list = t->parent;
        if (auto gone = t->detach()) removed.push_back(std::move(gone));
        if (list && (list->is("ol") || list->is("ul")) && list->parent && !list->firstElementChild())
            removed.push_back(list->detach());
    }

    // Title-page lines. Only those opening the manuscript are its title
    // page; a title, author or date line further on is text the author
    // wrote there (a story's own title in a collection, a letter's date)
    // and stays as a paragraph.
    auto titleLine = [](const html::Node& n) {
        return n.is("p") && (n.hasClass("doc-title") || n.hasClass("doc-subtitle") || n.hasClass("doc-author") ||
                             n.hasClass("doc-date"));
    };
    std::set<const html::Node*> opening;
    bool titlePageWords = false;
    for (const auto& child : root->children) {
        if (titleLine(*child)) opening.insert(child.get());
        else if (!isEmptyBlock(*child)) break;
    }
    for (html::Node* line : root->querySelectorAll("p.doc-title, p.doc-subtitle, p.doc-author, p.doc-date")) {
        if (!opening.count(line)) {
            for (const char* cls : {"doc-title", "doc-subtitle", "doc-author", "doc-date"}) line->removeClass(cls);
            if (line->attrOr("class").empty()) line->removeAttr("class");
            continue;
        }
        std::string t = nodeText(*line);
        if (!t.empty()) titlePageWords = true;
        if (line->hasClass("doc-title") && conv.title.empty()) conv.title = t;
        if (line->hasClass("doc-author") && conv.author.empty()) conv.author = t;
        if (line->hasClass("doc-subtitle") && conv.subtitle.empty()) conv.subtitle = t;
        if (auto gone = line->detach()) removed.push_back(std::move(gone));
    }

    if (conv.headingLevels) found.chapterLevel = chapterLevelJson(chooseChapterLevel(*root, conv.title));

    // The tree as it stands: writing it out and reading it back would cost a
    // second parse of the whole manuscript.
    Json elements = splitDocument(*root);

    // A full-page picture closing an element opens the next one.
    if (!conv.fullPagePics.empty()) {
        for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
            Json& el = elements[i];
            Json& next = elements[i + 1];
            if (!headImageTypes().count(str(next, "type")) || model::kindOf(str(el, "type")) != "text") continue;
            Json blocks = render::toBlocks(str(el, "html"), {.reviewPreserving = true});
            while (!blocks.empty() && blocks.back().value("type", "") == "space") blocks.erase(blocks.size() - 1);
            if (blocks.empty() || blocks.back().value("type", "") != "image" ||
                !conv.fullPagePics.count(blocks.back().value("src", "")))
                continue;
            Json picture = blocks.back();
            blocks.erase(blocks.size() - 1);
            el["html"] = blocks.empty() ? "<p><br></p>" : render::blocksToEditorHTML(blocks);
            Json nextBlocks = Json::array();
            nextBlocks.push_back(picture);
            if (next.contains("html"))
                for (const Json& b : render::toBlocks(str(next, "html"), {.reviewPreserving = true})) nextBlocks.push_back(b);
            next["html"] = render::blocksToEditorHTML(nextBlocks);
        }
        Json kept = Json::array();
        for (Json& el : elements)
            if (elementHasContent(el) || !str(el, "title").empty() || model::kindOf(str(el, "type")) != "text")
                kept.push_back(std::move(el));
        elements = std::move(kept);
    }

    // A leading untitled chapter with more after it is the title page typed out.
    if (elements.size() > 1 && str(elements[0], "type") == "chapter" && str(elements[0], "title").empty()) {
        auto page = html::parseFragment(str(elements[0], "html"));
        std::vector<std::string> names;
        for (html::Node* p : page->querySelectorAll("p")) {
            std::string t = nodeText(*p);
            std::string lower = text::toLower(t);
            for (std::string_view by : {"by ", "von ", "par ", "por ", "door ", "av ", "af ", "di ", "de "}) {
                if (lower.rfind(by, 0) != 0) continue;
                std::string name = text::trim(t.substr(by.size()));
                while (!name.empty() && std::string_view(".,;:!").find(name.back()) != std::string_view::npos) name.pop_back();
                std::size_t len = text::utf16Length(name);
                if (len >= 2 && len <= 59 && conv.author.empty()) conv.author = name;
                break;
            }
            if (text::utf16Length(t) < 80) {
                static const std::array<std::pair<std::string_view, std::string_view>, 6> CREDITS = {{
                    {"edited by ", "edt"}, {"illustrated by ", "ill"}, {"translated by ", "trl"},
                    {"photographs by ", "pht"}, {"foreword by ", "aui"}, {"narrated by ", "nrt"}}};
                for (const auto& [phrase, role] : CREDITS)
                    if (lower.rfind(phrase, 0) == 0 && t.size() > phrase.size()) {
                        std::string name = text::trim(t.substr(phrase.size()));
                        conv.contributors.push_back({name, std::string(role)});
                        names.push_back(text::toLower(name));
                    }
            }
        }
        std::string pageText = importPlainText(str(elements[0], "html"));
        std::string lowerPage = text::toLower(pageText);
        bool drop = pageText.empty();
        if (!drop && text::utf16Length(pageText) < 160) {
            auto mentions = [&](const std::string& s) {
                return !s.empty() && lowerPage.find(text::toLower(s)) != std::string::npos;
            };
            drop = mentions(conv.title) || mentions(conv.author);
            for (const std::string& w : words(lowerPage))
                if (w == "by") drop = true;
            for (const std::string& n : names)
                if (mentions(n)) drop = true;
        }
        const std::string& first = str(elements[0], "html");
        if (drop && first.find("<img") == std::string::npos && first.find("noteref") == std::string::npos)
            elements.erase(0);
    }

    // Words anywhere (a heading, a title, a note) make a book, if a short
    // one: "No text found" is only for a file without any.
    bool any = false;
    for (const Json& el : elements)
        if (model::kindOf(str(el, "type")) == "text" && elementHasContent(el)) any = true;
    if (!any) {
        bool words = titlePageWords || !found.notes.empty();
        for (const Json& el : elements)
            if (!text::trim(str(el, "title")).empty()) words = true;
        if (!words) return Json::array();
        if (elements.empty()) {
            Json chapter = model::newElement("chapter");
            chapter["title"] = "";
            chapter["html"] = "<p><br></p>";
            elements.push_back(std::move(chapter));
        }
    }

    // Heading pictures.
    std::map<std::string, std::string> keys;  // src → key
    for (Json& el : elements) {
        if (!headImageTypes().count(str(el, "type")) || !el.contains("html")) continue;
        // Only an element with a picture can open with one; reading every
        // chapter's blocks to find out costs more than the rest of the step.
        if (str(el, "html").find("<img") == std::string::npos) continue;
        Json blocks = render::toBlocks(str(el, "html"), {.reviewPreserving = true});
        std::size_t first = 0;
        while (first < blocks.size() && blocks[first].value("type", "") == "space") ++first;
        if (first >= blocks.size() || blocks[first].value("type", "") != "image") continue;
        std::string src = blocks[first].value("src", "");
        if (src.rfind("data:", 0) != 0) continue;
        auto key = keys.find(src);
        if (key == keys.end()) {
            std::string k = "h" + uid();
            found.headImages[k] = Json{{"src", src}, {"alt", blocks[first].value("alt", "")}};
            key = keys.emplace(src, k).first;
        }
        el["headImage"] = key->second;
        if (conv.fullPagePics.count(src)) el["headImagePos"] = "fullpage";
        blocks.erase(first);
        std::string rebuilt = render::blocksToEditorHTML(blocks);
        el["html"] = rebuilt.empty() ? "<p><br></p>" : rebuilt;
    }

    for (Json& el : elements) {
        el["fromImport"] = true;
        el["importText"] = hashText(importPlainText(str(el, "html")));
        el["importTitle"] = str(el, "title");
    }
    return elements;
}

}  // namespace orvelle::import
