// EPUB books as manuscripts. An ebook is cut into documents, often one per
// chapter, but a document may hold many sections; the book's navigation
// (the EPUB 3 contents, else the NCX) says where each part the reader saw in
// the contents begins, so a document is cut at the anchors it names and each
// part becomes one level-1 heading with its content, typed by its own
// semantics and titled as the contents title it. Title pages, contents and
// covers are recognised by the types and classes the formatting programs
// write and left out: the import builds its own. Imprint, colophon and
// licence pages are back matter, never numbered chapters.
//
// Notes may live in the chapter or in a notes document of their own, so every
// spine document is parsed before any is converted, and note targets are
// looked up across the book.
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/import/convert_util.h"
#include "core/import/formulas.h"
#include "core/import/docx_package.h"
#include "core/import/epub_classes.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

const char* const UNREADABLE = "That EPUB file couldn’t be read: it has no book inside.";

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// How many steps a verse line's class indents it: "i2", "indent2",
// "indent-2", or "indent" for one, as ebook makers name their hanging
// indents. 0 for any other class.
int verseIndentOf(std::string_view cls) {
    std::string_view digits;
    if (cls == "indent") return 1;
    if (cls.size() >= 2 && cls[0] == 'i' && cls[1] >= '0' && cls[1] <= '9') digits = cls.substr(1);
    else if (cls.substr(0, 7) == "indent-") digits = cls.substr(7);
    else if (cls.substr(0, 6) == "indent") digits = cls.substr(6);
    if (digits.empty() || digits.size() > 2) return 0;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return std::min(n, 16);
}

std::vector<std::string> tokens(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string folderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

// The id a place of the book (a page, or an id inside it) has in the whole
// book's HTML, where every page's ids meet.
std::string placeId(std::string_view page, std::string_view id) {
    std::string out = "page-";
    for (char c : page) out += c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ? '_' : c;
    if (!id.empty()) out += "#" + std::string(id);
    return out;
}

// An href of a document in `folder` as an archive path: fragment and query
// dropped, escapes decoded, "." and ".." folded. Empty for addresses outside
// the archive.
std::string resolve(std::string_view folder, std::string_view href, std::string* fragment = nullptr) {
    std::string h(href);
    if (std::size_t hash = h.find('#'); hash != std::string::npos) {
        if (fragment) *fragment = percentDecode(h.substr(hash + 1));
        h.resize(hash);
    }
    if (std::size_t q = h.find('?'); q != std::string::npos) h.resize(q);
    std::string lower = lowerAscii(h);
    if (lower.find(':') != std::string::npos) return "";  // a scheme: not in the book
    h = percentDecode(h);
    std::string joined = (startsWith(h, "/") ? h.substr(1) : std::string(folder) + h);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string pictureMime(std::string_view path) {
    std::string lower = lowerAscii(path);
    if (endsWith(lower, ".png")) return "image/png";
    if (endsWith(lower, ".jpg") || endsWith(lower, ".jpeg")) return "image/jpeg";
    if (endsWith(lower, ".gif")) return "image/gif";
    if (endsWith(lower, ".webp")) return "image/webp";
    if (endsWith(lower, ".svg")) return "image/svg+xml";
    return "";
}

struct Item {
    std::string path;
    std::string mediaType;
    std::string properties;
};

struct Document {
    std::string path;
    std::unique_ptr<html::Node> root;
    html::Node* body = nullptr;
};

struct Note {
    html::Node* node = nullptr;
    bool end = false;
};

// EPUB types and classes to element types.
std::string mapType(std::string_view word) {
    static const std::map<std::string, std::string, std::less<>> TYPES = {
        {"chapter", "chapter"},       {"prologue", "prologue"},
        {"epilogue", "epilogue"},     {"dedication", "dedication"},
        {"epigraph", "epigraph"},     {"copyright", "copyright"},
        {"copyright-page", "copyright"}, {"foreword", "foreword"},
        {"introduction", "introduction"}, {"preface", "preface"},
        {"afterword", "afterword"},   {"acknowledgments", "acknowledgments"},
        {"acknowledgements", "acknowledgments"}, {"about-the-author", "about"},
        {"about-author", "about"},    {"aboutauthor", "about"},
        {"also-by", "alsoby"},        {"alsoby", "alsoby"},
        {"part", "part"},             {"volume", "part"},
        {"bibliography", "bibliography"}, {"none", "uncategorized"},
        {"uncategorized", "uncategorized"}};
    auto it = TYPES.find(lowerAscii(word));
    return it == TYPES.end() ? "" : it->second;
}

// The publisher's pages about the edition: kept, as back matter. The book
// model has no page of that kind, and an afterword is the back-matter page
// that is neither numbered nor one of a kind.
bool isEditionPage(std::string_view word) { return isEditionHeading(word) || lowerAscii(word) == "imprimatur"; }

// Front matter written as a chapter ("Author's Preface" typed chapter in a
// frontmatter page) takes the type its title names, else stays unnumbered.
std::string frontMatterType(const std::string& title) {
    std::string known = knownHeading(title);
    if (!known.empty()) return known;
    for (std::string_view word : {"preface", "foreword", "introduction", "prologue"})
        if (lowerAscii(title).find(word) != std::string::npos) return std::string(word);
    return "uncategorized";
}

bool isCoverPage(const html::Node& body);

bool isSkippedSign(std::string_view word) {
    static const std::set<std::string, std::less<>> SKIP = {
        "titlepage", "title-page", "halftitlepage", "halftitle", "half-title", "half-title-page", "toc",
        "table-of-contents", "contents", "cover", "coverpage", "cover-page"};
    std::string w = lowerAscii(word);
    if (startsWith(w, "element-type-")) w = w.substr(13);
    else if (startsWith(w, "element-")) w = w.substr(8);
    return SKIP.count(w) > 0;
}

std::string epubType(const html::Node& n) {
    for (const html::Attribute& a : n.attrs)
        if (a.name == "epub:type") return a.value;
    return "";
}

bool hasClassContaining(const html::Node& n, std::string_view part) {
    for (const std::string& c : tokens(n.attrOr("class")))
        if (lowerAscii(c).find(part) != std::string::npos) return true;
    return false;
}

bool isNoteElement(const html::Node& n) {
    if (!n.isElement() || n.is("a") || !n.hasAttr("id")) return false;
    for (const std::string& t : tokens(lowerAscii(epubType(n))))
        if (t != "noteref" && t.find("note") != std::string::npos) return true;
    if (n.is("aside") || n.is("li") || n.is("div") || n.is("p")) {
        std::string id = lowerAscii(n.attrOr("id"));
        for (std::string_view prefix : {"footnote", "endnote", "note", "fn", "en"}) {
            if (!startsWith(id, prefix)) continue;
            std::size_t at = prefix.size();
            if (at < id.size() && (id[at] == '-' || id[at] == '_')) ++at;
            if (at < id.size() && id[at] >= '0' && id[at] <= '9') return true;
        }
    }
    if ((n.is("aside") || n.is("div") || n.is("li")) && (n.hasClass("footnote") || n.hasClass("endnote"))) return true;
    return false;
}

bool isEndnote(const html::Node& n) {
    std::string t = lowerAscii(epubType(n));
    return t.find("endnote") != std::string::npos || t.find("rearnote") != std::string::npos ||
           n.hasClass("endnote") || n.hasClass("rearnote");
}

std::string textOf(const html::Node& n) { return collapseSpace(n.textContent()); }

// Whether a node is the page itself or sits right under it, through any
// wrappers of one child (Kobo's book-columns and book-inner divisions).
bool atTop(const html::Node& n, const html::Node& body) {
    if (&n == &body) return true;
    const html::Node* p = n.parent;
    while (p && p != &body && p->is("div")) {
        int elements = 0;
        for (const auto& c : p->children) elements += c->isElement();
        if (elements != 1) return false;
        p = p->parent;
    }
    return p == &body;
}

// A cover page: "cover" in the type or class of the page or what stands at its top.
bool isCoverPage(const html::Node& body) {
    std::vector<const html::Node*> nodes{&body};
    for (const auto& c : body.children)
        if (c->isElement()) nodes.push_back(c.get());
    for (const html::Node* n : nodes)
        for (const std::string& t : tokens(lowerAscii(epubType(*n) + " " + n->attrOr("class"))))
            if (t == "cover" || t.ends_with(":cover") || t == "coverpage" || t == "cover-page" ||
                t == "element-type-cover")
                return true;
    return false;
}

// Whether any text comes before `node` inside `root`, in reading order.
bool textBefore(const html::Node& root, const html::Node& node) {
    std::vector<const html::Node*> pending{&root};
    while (!pending.empty()) {
        const html::Node* n = pending.back();
        pending.pop_back();
        if (n == &node) return false;
        if (n->isText() && !text::trim(n->text).empty()) return true;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(it->get());
    }
    return false;
}

// The whole text of a back-link: a number or note mark in brackets, "↩" or "back".
bool isBackLinkText(std::string t) {
    t = text::trim(t);
    if (t == "\u21A9" || t == "\u21A9\uFE0E" || lowerAscii(t) == "back") return true;
    if (t.size() >= 2 && (t.front() == '[' || t.front() == '(')) t = t.substr(1, t.size() - 2);
    if (t.empty()) return false;
    for (char c : t)
        if (!(c >= '0' && c <= '9')) return t == "*" || t == "\u2020" || t == "\u2021";
    return true;
}

// Nodes taken out of a document are kept until the conversion ends: a match
// may sit inside another match, and a note may sit inside a link or heading
// that goes, while pointers to them are still held.
using Graveyard = std::vector<std::unique_ptr<html::Node>>;

void bury(Graveyard& g, html::Node* n) {
    if (auto d = n->detach()) g.push_back(std::move(d));
}

void replaceKeeping(Graveyard& g, html::Node* n, std::unique_ptr<html::Node> with) {
    if (!n->parent) return;
    n->parent->insertBefore(std::move(with), n);
    bury(g, n);
}

void removeAll(Graveyard& g, html::Node& root, std::string_view selector) {
    for (html::Node* n : root.querySelectorAll(selector)) bury(g, n);
}

// Moves `at` and everything after it in reading order out of `body` into a
// new body, inside shallow copies of the elements it sat in, so that both
// halves keep their sections' types and classes.
std::unique_ptr<html::Node> splitBefore(html::Node& body, html::Node& at) {
    std::vector<html::Node*> chain;  // at's ancestors below body, innermost first
    for (html::Node* p = at.parent; p && p != &body; p = p->parent) chain.push_back(p);
    auto shallow = [](const html::Node& n) {
        auto copy = html::Node::element(n.name, n.ns);
        copy->attrs = n.attrs;
        return copy;
    };
    auto out = shallow(body);
    std::vector<html::Node*> copies(chain.size());
    html::Node* into = out.get();
    for (std::size_t i = chain.size(); i-- > 0;) into = copies[i] = into->appendChild(shallow(*chain[i]));
    auto moveFrom = [](html::Node* first, html::Node* target) {
        html::Node* parent = first->parent;
        const std::size_t index = first->indexInParent();
        while (parent->children.size() > index) target->appendChild(parent->children[index]->detach());
    };
    moveFrom(&at, chain.empty() ? out.get() : copies[0]);
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (html::Node* next = chain[i]->nextSibling()) moveFrom(next, i + 1 < chain.size() ? copies[i + 1] : out.get());
    return out;
}

class EpubReader {
public:
    explicit EpubReader(const zip::Reader& zip) : zip_(zip) {}
    Result<ConvertResult> run();

private:
    const zip::Reader& zip_;
    std::map<std::string, Item> manifest_;  // id → item
    std::map<std::string, std::string> navTitles_;
    // The contents in reading order: each entry's document path and anchor.
    struct NavEntry {
        std::string path;
        std::string fragment;
        std::string title;
        std::string parentPath;  // the document of the entry it is listed under
    };
    std::vector<NavEntry> navEntries_;
    std::map<std::string, Note> notes_;      // path#id → note
    std::map<std::string, std::string> refs_; // path#id → its reference
    NoteList list_;
    std::string titlePageSubtitle_;
    std::map<std::string, std::string> pictures_;  // path → data URL
    bool tooLargePictures_ = false;  // some were left out
    int formulas_ = 0;                   // MathML formulas read as text
    std::set<std::string> linkedPages_;  // pages some link points at as a whole
    std::set<std::string> placesInBook_; // page + "#" + id of every id in the pages
    std::set<std::string> pageIds_;      // of those, pages whose heading holds the page's id
    Graveyard gone_;

    void readNav(const std::string& path);
    void readNcx(const std::string& path);
    std::string picture(const std::string& path);
    // One part's HTML; `part` is the node its contents entry points at (null
    // for a whole document) and `partTitle` that entry's title.
    std::string convertDocument(Document& doc, const std::string& docTitle, const html::Node* part = nullptr,
                                const std::string* partTitle = nullptr);
    // A document cut where contents entries point inside it: each part
    // with the node its entry points at and that entry's title.
    struct Part {
        Document own;             // a part cut off (its body is `own.root`)
        Document* doc = nullptr;  // the document the part converts from
        const html::Node* anchor = nullptr;
        const std::string* title = nullptr;
    };
    std::vector<Part> splitAtContents(Document& doc);
    bool editionPage_ = false;
    bool readFromNav_ = false;
    std::string coverPage_;  // the picture of a cover page
    std::string language_;   // the book's language, for the marks of inline quotations  // the part just converted is an imprint, colophon or licence
    std::string noteHTML(const html::Node& note);
};

std::string EpubReader::picture(const std::string& path) {
    auto known = pictures_.find(path);
    if (known != pictures_.end()) return known->second;
    std::string mime = pictureMime(path);
    std::string url;
    if (!mime.empty() && zip_.has(path)) {
        auto bytes = archivePicture(zip_, path);
        if (bytes) url = "data:" + mime + ";base64," + base64Encode(*bytes);
        else if (bytes.error() == PICTURE_TOO_LARGE) tooLargePictures_ = true;
    }
    pictures_[path] = url;
    return url;
}

void EpubReader::readNav(const std::string& path) {
    auto bytes = zip_.read(path);
    if (!bytes) return;
    auto root = html::parseDocument(capNesting(text::toValidUtf8(*bytes)));
    std::string folder = folderOf(path);
    // The contents, not the landmarks or the list of printed pages.
    std::vector<html::Node*> navs = root->querySelectorAll("nav");
    html::Node* toc = nullptr;
    for (html::Node* nav : navs)
        for (const std::string& t : tokens(lowerAscii(epubType(*nav))))
            if (!toc && (t == "toc" || t.ends_with(":toc"))) toc = nav;
    if (!toc && !navs.empty()) toc = navs.front();
    if (!toc) return;
    for (html::Node* link : toc->querySelectorAll("a[href]")) {
        std::string fragment;
        std::string target = resolve(folder, link->attrOr("href"), &fragment);
        std::string title = textOf(*link);
        if (target.empty() || title.empty()) continue;
        navTitles_.emplace(target, title);
        // The entry this one is listed under: its first link.
        std::string parent;
        html::Node* item = link->parent;
        while (item && !item->is("li")) item = item->parent;
        for (html::Node* up = item ? item->parent : nullptr; up && up != toc; up = up->parent)
            if (up->is("li")) {
                if (html::Node* a = up->querySelector("a[href]")) parent = resolve(folder, a->attrOr("href"));
                break;
            }
        navEntries_.push_back({target, fragment, title, parent});
    }
}

void EpubReader::readNcx(const std::string& path) {
    auto bytes = zip_.read(path);
    if (!bytes) return;
    pugi::xml_document xml;
    if (!xml.load_buffer(bytes->data(), bytes->size())) return;
    std::string folder = folderOf(path);
    for (pugi::xpath_node point : xml.select_nodes("//*[local-name()='navPoint']")) {
        pugi::xml_node label = point.node().select_node("*[local-name()='navLabel']/*[local-name()='text']").node();
        pugi::xml_node content = point.node().select_node("*[local-name()='content']").node();
        std::string fragment;
        std::string target = resolve(folder, content.attribute("src").value(), &fragment);
        std::string title = collapseSpace(label.text().get());
        if (target.empty() || title.empty()) continue;
        navTitles_.emplace(target, title);
        pugi::xml_node up = point.node().parent();
        std::string parent = std::string_view(up.name()).ends_with("navPoint")
                                 ? resolve(folder, up.select_node("*[local-name()='content']").node().attribute("src").value())
                                 : "";
        // The EPUB 3 contents, when there is one, came first and say it all.
        if (!readFromNav_) navEntries_.push_back({target, fragment, title, parent});
    }
}

std::string EpubReader::noteHTML(const html::Node& note) {
    auto copy = note.clone();
    std::vector<html::Node*> back;
    copy->forEach([&](html::Node& n) {
        if (n.is("a") && (n.hasClass("note-back") || n.attrOr("role") == "doc-backlink" ||
                          lowerAscii(epubType(n)).find("backlink") != std::string::npos ||
                          isBackLinkText(n.textContent())))
            back.push_back(&n);
        return true;
    });
    Graveyard kept;
    for (html::Node* n : back) bury(kept, n);
    copy->forEach([&](html::Node& n) {
        if (!n.isElement()) return true;
        std::vector<std::string> drop;
        for (const html::Attribute& a : n.attrs)
            if (startsWith(a.name, "xmlns") || a.name == "id" || a.name == "epub:type") drop.push_back(a.name);
        for (const std::string& name : drop) n.removeAttr(name);
        return true;
    });
    // A leading "N. " written by hand repeats the number the list gives.
    html::Node* first = copy.get();
    while (first && !first->isText() && !first->children.empty()) first = first->children.front().get();
    if (first && first->isText()) {
        std::string& t = first->text;
        std::size_t i = t.find_first_not_of(" \t\n\r");
        std::size_t d = i;
        while (d != std::string::npos && d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
        if (i != std::string::npos && d > i && d + 1 < t.size() && t[d] == '.' && t[d + 1] == ' ')
            t = t.substr(d + 2);
    }
    return html::innerHTML(*copy);
}

std::string EpubReader::convertDocument(Document& doc, const std::string& docTitle, const html::Node* part,
                                        const std::string* partTitle) {
    html::Node& body = *doc.body;
    std::string folder = folderOf(doc.path);
    editionPage_ = false;
    formulas_ += mathmlToText(body);

    // The element type: the formatting program's class, the EPUB type, a
    // class. Only the part's own semantics count: the node its contents
    // entry points at and what encloses it, else the page and what stands
    // at its top. A type deep inside (a bibliography at the end of a
    // chapter) says nothing about the whole.
    std::string type;
    bool skip = false, edition = false;
    std::vector<html::Node*> marked{&body};
    for (html::Node* n : body.querySelectorAll("section, div, article, header")) marked.push_back(n);
    std::vector<const html::Node*> own;
    for (const html::Node* n = part; n && n != &body; n = n->parent) own.push_back(n);
    own.push_back(&body);
    if (!part)
        for (html::Node* n : marked)
            if (n != &body && atTop(*n, body)) own.push_back(n);
    auto lastWord = [](const std::string& t) { return t.substr(t.find(':') == std::string::npos ? 0 : t.find(':') + 1); };
    for (html::Node* n : marked)
        for (const std::string& c : tokens(n->attrOr("class"))) {
            if (isSkippedSign(c) && n == &body) skip = true;
            if (type.empty() && startsWith(lowerAscii(c), "element-type-")) type = mapType(c.substr(13));
        }
    for (const html::Node* n : own)
        for (const std::string& t : tokens(epubType(*n))) {
            std::string word = lastWord(t);
            if (isSkippedSign(word) && (n == part || atTop(*n, body))) skip = true;
            if (isEditionPage(word) && type.empty()) edition = true;
            if (type.empty() && !edition) type = mapType(word);
        }
    if (type.empty() && !edition)
        for (const html::Node* n : own)
            for (const std::string& c : tokens(n->attrOr("class"))) {
                std::string word = lowerAscii(c);
                if (startsWith(word, "element-")) word = word.substr(8);
                if (isSkippedSign(word) && (n == part || atTop(*n, body))) skip = true;
                if (isEditionPage(word) && type.empty()) edition = true;
                if (type.empty() && !edition) type = mapType(word);
            }
    std::string zone;
    for (const std::string& t : tokens(lowerAscii(epubType(body))))
        if (t == "frontmatter" || t == "backmatter" || t == "bodymatter") zone = t;
    // A copyright page among the back matter is the edition's licence.
    if (type == "copyright" && zone == "backmatter") edition = true;
    if (edition) {
        type = "afterword";
        editionPage_ = true;
    }
    if (skip) {
        // A cover page's picture is the cover when the package names none.
        if (coverPage_.empty())
            if (html::Node* img = body.querySelector("img[src], image"); img && isCoverPage(body))
                coverPage_ = resolve(folder, img->attrOr("src", img->attrOr("xlink:href", img->attrOr("href"))));
        // A title page names the subtitle the package's title runs into.
        if (html::Node* sub = body.querySelector(".subtitle, .book-subtitle"); sub && titlePageSubtitle_.empty())
            titlePageSubtitle_ = textOf(*sub);
        return "";
    }

    // Notes: references become numbered ones; the notes themselves go.
    for (html::Node* link : body.querySelectorAll("a[href]")) {
        std::string href = link->attrOr("href");
        std::string lower = lowerAscii(text::trim(href));
        if (startsWith(lower, "http:") || startsWith(lower, "https:") || startsWith(lower, "mailto:")) continue;
        std::string fragment;
        std::string target = href.empty() || href[0] == '#' ? doc.path : resolve(folder, href, &fragment);
        if (!href.empty() && href[0] == '#') fragment = percentDecode(href.substr(1));
        auto note = notes_.find(target + "#" + fragment);
        bool insideNote = false;
        for (html::Node* p = link->parent; p; p = p->parent)
            if (isNoteElement(*p)) insideNote = true;
        // A link to another place of the book stays, pointing at the id that
        // place keeps (placeId), so it can become a link to its element.
        const bool known = fragment.empty() ? linkedPages_.count(target) > 0 : placesInBook_.count(target + "#" + fragment) > 0;
        if (note == notes_.end() && !insideNote && known) {
            link->setAttr("href", "#" + placeId(target, fragment));
            continue;
        }
        if (note == notes_.end() || fragment.empty() || insideNote) {
            if (link->parent) {
                // Unwrapping keeps the link's children but ends the link itself,
                // which may still be listed; move its children out instead.
                while (!link->children.empty()) link->parent->insertBefore(link->children.front()->detach(), link);
                bury(gone_, link);
            }
            continue;
        }
        std::string key = target + "#" + fragment;
        auto ref = refs_.find(key);
        if (ref == refs_.end())
            ref = refs_.emplace(key, list_.add(note->second.end ? NoteList::Kind::End : NoteList::Kind::Foot,
                                               noteHTML(*note->second.node)))
                      .first;
        html::Node* replaced = link->parent && link->parent->is("sup") && link->parent->children.size() == 1
                                   ? link->parent
                                   : link;
        replaceKeeping(gone_, replaced, html::parseFragment(ref->second));
    }
    Graveyard& removed = gone_;
    for (auto& [key, note] : notes_)
        if (startsWith(key, doc.path + "#") && note.node->parent) {
            bool inBody = false;
            for (html::Node* p = note.node; p; p = p->parent)
                if (p == &body) inBody = true;
            if (inBody) bury(removed, note.node);
        }
    for (html::Node* n : body.querySelectorAll("section, aside, div, ol")) {
        std::string t = lowerAscii(epubType(*n));
        if (t.find("endnotes") != std::string::npos || t.find("footnotes") != std::string::npos ||
            t.find("rearnotes") != std::string::npos || hasClassContaining(*n, "footnotes") ||
            hasClassContaining(*n, "endnotes")) {
            // The rule that sets the notes off from the text goes with them;
            // left behind it would read as a scene break.
            html::Node* before = n->previousSibling();
            while (before && before->isText() && text::trim(before->text).empty()) before = before->previousSibling();
            if (before && before->is("hr")) bury(removed, before);
            bury(removed, n);
        }
    }
    removeAll(removed, body, "hr.notes-rule");

    // The heading, its subtitle and number go; the title is told apart.
    std::string title, subtitle;
    // The heading sits in the page's heading block when it has one, else it
    // opens the page: a heading after the text has begun is a subhead of the
    // text and stays.
    const char* HEADINGS = ".element-title, .chapter-title, .part-title, h1, h2, h3";
    html::Node* head = body.querySelector("header.chapter-head, .chapter-head, hgroup");
    html::Node* heading = nullptr;
    if (head) {
        heading = head->querySelector(HEADINGS);
        if (!heading) heading = head->querySelector("[role=\"heading\"]");
    } else if ((heading = body.querySelector(HEADINGS)) && textBefore(body, *heading)) {
        heading = nullptr;
    }
    auto navTitle = navTitles_.find(doc.path);
    if (partTitle) title = *partTitle;
    else if (navTitle != navTitles_.end()) title = navTitle->second;
    if (title.empty() && heading) title = textOf(*heading);
    if (title.empty()) title = docTitle;
    std::string lowerDoc = lowerAscii(docTitle);
    if (!part && (startsWith(lowerDoc, "chapter ") || startsWith(lowerDoc, "part ")) &&
        text::utf16Length(docTitle) > text::utf16Length(title))
        title = docTitle;
    // An ordinal over a name ("IV" over "The Doctor", listed "IV: The
    // Doctor"): the name titles the chapter and the book numbers it.
    if (heading && isBareNumber(textOf(*heading))) {
        const std::string number = textOf(*heading);
        std::string rest = title.substr(std::min(title.size(), number.size()));
        std::size_t cut = 0;
        while (cut < rest.size() && std::string_view(" :.-").find(rest[cut]) != std::string_view::npos) ++cut;
        if (title.starts_with(number) && cut > 0 && cut < rest.size() && rest[0] != ' ') {
            title = rest.substr(cut);
        } else if (title == number && head && head->is("hgroup")) {
            for (const auto& c : head->children)
                if (c->isElement() && c.get() != heading && !textOf(*c).empty()) {
                    title = textOf(*c);
                    break;
                }
        }
    }
    if (zone == "frontmatter" && (type.empty() || type == "chapter")) type = frontMatterType(title);
    if (heading) {
        html::Node* sub = nullptr;
        auto isSub = [](const html::Node& n) {
            return n.isElement() && (hasClassContaining(n, "subtitle") || hasClassContaining(n, "subhead"));
        };
        for (html::Node* n : heading->querySelectorAll("*"))
            if (!sub && isSub(*n)) sub = n;
        html::Node* around = heading->parent && heading->parent != &body ? heading->parent : nullptr;
        if (!sub && around)
            for (html::Node* n : around->querySelectorAll("*"))
                if (!sub && n != heading && isSub(*n)) sub = n;
        html::Node* next = heading->nextSibling();
        while (next && next->isText() && text::trim(next->text).empty()) next = next->nextSibling();
        if (!sub && next && isSub(*next)) sub = next;
        if (!sub && next && next->name.size() == 2 && next->name[0] == 'h' && heading->name.size() == 2 &&
            heading->name[0] == 'h' && next->name[1] > heading->name[1] && next->name[1] <= '6')
            sub = next;
        if (sub) {
            std::string s = textOf(*sub);
            if (!s.empty() && text::utf16Length(s) <= 200 && s != title) {
                subtitle = s;
                if (endsWith(title, s)) {
                    title = title.substr(0, title.size() - s.size());
                    while (!title.empty() && std::string_view(" :.-\u2013\u2014,").find(title.back()) != std::string_view::npos)
                        title.pop_back();
                    // Multi-byte dashes end in these bytes; drop the rest of them.
                    while (endsWith(title, "\xE2\x80")) title.resize(title.size() - 2);
                    title = text::trim(title);
                }
                bury(gone_, sub);
            }
        }
        html::Node* block = head ? head : heading;
        if (!head && heading->parent && heading->parent != &body &&
            (heading->parent->is("header") || heading->parent->is("hgroup")))
            block = heading->parent;
        bury(gone_, block);
    }
    removeAll(gone_, body, ".element-number, .chapter-number, .part-number");
    // A page whose heading is a styled paragraph (no heading element) opens
    // with the title in its text: it is the heading, not a line to keep.
    if (!heading && !title.empty()) {
        html::Node* first = nullptr;
        std::vector<html::Node*> pending{&body};
        while (!pending.empty() && !first) {
            html::Node* n = pending.back();
            pending.pop_back();
            if (n != &body && n->isElement() && (n->is("p") || (n->name.size() == 2 && n->name[0] == 'h'))) {
                if (!text::trim(n->textContent()).empty()) first = n;
                continue;
            }
            if (n->isText() && !text::trim(n->text).empty()) break;
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(it->get());
        }
        if (first && text::toLower(textOf(*first)) == text::toLower(title)) bury(gone_, first);
    }

    // Printed page numbers marked in the text ("209" before "fallen") are
    // not words of the book.
    std::vector<html::Node*> pageMarks;
    body.forEach([&](html::Node& n) {
        if (n.isElement() && (n.attrOr("role") == "doc-pagebreak" ||
                              lowerAscii(epubType(n)).find("pagebreak") != std::string::npos))
            pageMarks.push_back(&n);
        return true;
    });
    for (html::Node* n : pageMarks) {
        if (!n->parent) continue;
        // The number goes; whatever else the marker came to hold stays (a
        // marker written "<span/>" opens an element that takes in the text
        // after it).
        const std::string number = collapseSpace(n->attrOr("title", n->attrOr("aria-label")));
        if (!n->children.empty() && n->children.front()->isText()) {
            std::string& first = n->children.front()->text;
            const std::string shown = collapseSpace(first);
            if (shown == number || (number.empty() && isBareNumber(shown))) first.clear();
        }
        n->unwrap();
    }
    // The source's line layout around a line break is no space of the
    // text: a poem's lines start at the margin.
    for (html::Node* br : body.querySelectorAll("br")) {
        for (html::Node* side : {br->previousSibling(), br->nextSibling()}) {
            if (!side || !side->isText()) continue;
            std::string& t = side->text;
            if (side == br->previousSibling()) t.erase(t.find_last_not_of(" \t\r\n") + 1);
            else t.erase(0, std::min(t.size(), t.find_first_not_of(" \t\r\n")));
        }
    }
    quoteInlineQuotations(body, language_);
    // Poems marked by their semantics.
    body.forEach([&](html::Node& n) {
        if (!n.isElement() || n.is("p") || n.is("span")) return true;
        for (const std::string& t : tokens(lowerAscii(epubType(n))))
            if (t == "z3998:poem" || t == "z3998:verse" || t == "z3998:song" || t == "z3998:hymn") {
                n.name = "blockquote";
                n.attrs.clear();
                n.setAttr("class", "verse");
                break;
            }
        return true;
    });

    // Book blocks in the shapes the content model reads.
    for (html::Node* n : body.querySelectorAll(".ornamental-break, .scene-break")) replaceKeeping(gone_, n, html::Node::element("hr"));
    for (html::Node* n : body.querySelectorAll(".space-break")) replaceKeeping(gone_, n, html::Node::element("p"));
    for (html::Node* n : body.querySelectorAll(".page-break")) {
        auto hr = html::Node::element("hr");
        hr->setAttr("class", "page-break");
        replaceKeeping(gone_, n, std::move(hr));
    }
    for (html::Node* n : body.querySelectorAll(".alignment-block")) {
        std::string cls = n->hasClass("align-left") ? "center left" : n->hasClass("align-right") ? "center right" : "center";
        n->name = "div";
        n->attrs.clear();
        n->setAttr("class", cls);
    }
    body.forEach([&](html::Node& n) {
        if (!n.isElement()) return true;
        bool texts = n.hasClass("texts") || n.hasClass("text-conversation") || hasClassContaining(n, "text-message");
        if (texts && !n.is("p") && !n.is("span")) {
            n.name = "div";
            n.attrs.clear();
            n.setAttr("class", "texts");
            for (html::Node* p : n.querySelectorAll("p")) {
                std::string kind = hasClassContaining(*p, "msg-status")                             ? "status"
                                   : hasClassContaining(*p, "msg-time")                             ? "time"
                                   : p->hasClass("me") || p->hasClass("sent") || p->hasClass("right") ? "me"
                                   : p->hasClass("contact") || p->hasClass("sender") || p->hasClass("name")
                                       ? "contact"
                                       : "them";
                p->attrs.clear();
                p->setAttr("class", kind);
            }
            return true;
        }
        if ((n.is("blockquote") && n.hasClass("note")) || hasClassContaining(n, "written-note")) {
            std::string variant;
            for (const std::string& c : tokens(n.attrOr("class"))) {
                std::size_t at = c.find("note-v");
                if (at != std::string::npos && at + 6 < c.size() && (c[at + 6] == '2' || c[at + 6] == '3'))
                    variant = std::string(1, c[at + 6]);
            }
            n.name = "div";
            n.attrs.clear();
            n.setAttr("class", "note");
            if (!variant.empty()) n.setAttr("data-variant", variant);
            for (html::Node* p : n.querySelectorAll("p")) {
                std::string align;
                for (const std::string& c : tokens(p->attrOr("class")))
                    for (std::string_view a : {"left", "center", "right", "deep"})
                        if (c.find(std::string("nal-") + std::string(a)) != std::string::npos) align = a;
                p->attrs.clear();
                if (!align.empty()) p->setAttr("data-nal", align);
            }
            return true;
        }
        if (hasClassContaining(n, "verse") && !n.is("span") && !n.is("p")) {
            n.name = "blockquote";
            n.attrs.clear();
            n.setAttr("class", "verse");
            return true;
        }
        if ((hasClassContaining(n, "block-quot") || n.hasClass("blockquote")) && !n.is("p")) {
            n.name = "blockquote";
            n.attrs.clear();
            return true;
        }
        return true;
    });
    // A poem's indented lines keep their indent as em spaces at the line's
    // start, the book's own form of a verse indent, before their classes go.
    for (html::Node* verse : body.querySelectorAll("blockquote.verse"))
        for (html::Node* line : verse->querySelectorAll("span, p")) {
            int steps = 0;
            for (const std::string& c : tokens(line->attrOr("class"))) steps = std::max(steps, verseIndentOf(c));
            if (steps == 0) continue;
            std::string ems;
            for (int i = 0; i < steps; ++i) ems += "\u2003";
            line->insertBefore(html::Node::textNode(std::move(ems)), line->children.empty() ? nullptr : line->children.front().get());
        }
    for (html::Node* n : body.querySelectorAll(".first-phrase, .lead, .dropcap, .drop-cap, .cspan")) {
        if (!n->parent) continue;
        while (!n->children.empty()) n->parent->insertBefore(n->children.front()->detach(), n);
        bury(gone_, n);
    }

    // Pictures from the archive; pictures inside drawings go.
    removeAll(gone_, body, "svg image, svg img");
    for (html::Node* img : body.querySelectorAll("img")) {
        std::string path = resolve(folder, img->attrOr("src"));
        std::string url = path.empty() ? "" : picture(path);
        if (url.empty()) {
            bury(gone_, img);
            continue;
        }
        img->setAttr("src", url);
    }
    for (html::Node* svg : body.querySelectorAll("svg")) {
        // A cover-like drawing holding a picture is all most ebooks put in svg.
        bury(gone_, svg);
    }

    bool hasText = !text::trim(textOf(body)).empty();
    bool hasPicture = body.querySelector("img") != nullptr;
    if (!hasText && !hasPicture && type != "part") return "";
    // Ids are the book's now: each page's own are told apart by the page,
    // and the page itself is its first part's heading.
    for (html::Node* n : body.querySelectorAll("[id]")) n->setAttr("id", placeId(doc.path, n->attrOr("id")));
    std::string out = "<h1";
    if (linkedPages_.count(doc.path) && pageIds_.insert(doc.path).second) out += " id=\"" + render::escapeHTML(placeId(doc.path, "")) + "\"";
    if (!type.empty()) out += " data-type=\"" + type + "\"";
    out += ">" + render::escapeHTML(title) + "</h1>";
    if (!subtitle.empty()) out += "<p class=\"el-subtitle\">" + render::escapeHTML(subtitle) + "</p>";
    return out + html::innerHTML(body);
}

std::vector<EpubReader::Part> EpubReader::splitAtContents(Document& doc) {
    std::vector<Part> parts(1);
    parts[0].doc = &doc;
    std::map<std::string, html::Node*> ids;
    std::map<const html::Node*, std::size_t> order;
    std::size_t at = 0;
    doc.body->forEach([&](html::Node& n) {
        order[&n] = at++;
        if (const std::string* id = n.attr("id"); id && !id->empty()) ids.emplace(*id, &n);
        return true;
    });
    std::vector<std::pair<html::Node*, const NavEntry*>> cuts;
    for (const NavEntry& e : navEntries_) {
        if (e.path != doc.path) continue;
        if (e.fragment.empty()) {
            if (!parts[0].title) parts[0].title = &e.title;
            continue;
        }
        // Entries listed under an entry of the same document are its
        // sections: headings inside the chapter, not chapters.
        if (e.parentPath == doc.path) continue;
        auto it = ids.find(e.fragment);
        if (it == ids.end() || isNoteElement(*it->second)) continue;
        if (std::none_of(cuts.begin(), cuts.end(), [&](const auto& c) { return c.first == it->second; }))
            cuts.emplace_back(it->second, &e);
    }
    std::sort(cuts.begin(), cuts.end(), [&](const auto& a, const auto& b) { return order[a.first] < order[b.first]; });
    for (std::size_t k = cuts.size(); k-- > 0;) {
        html::Node* anchor = cuts[k].first;
        const bool opens = k == 0 && !textBefore(*doc.body, *anchor) && !parts[0].title;
        if (opens) {
            parts[0].anchor = anchor;
            parts[0].title = &cuts[k].second->title;
            continue;
        }
        Part part;
        part.own.path = doc.path;
        part.own.root = splitBefore(*doc.body, *anchor);
        part.own.body = part.own.root.get();
        part.anchor = anchor;
        part.title = &cuts[k].second->title;
        parts.insert(parts.begin() + 1, std::move(part));
    }
    // Text before the first entry inside the document is titled by its own
    // heading, not by the entry after it.
    static const std::string UNTITLED;
    if (!cuts.empty() && !parts[0].title) parts[0].title = &UNTITLED;
    for (Part& p : parts)
        if (!p.doc) p.doc = &p.own;
    return parts;
}

Result<ConvertResult> EpubReader::run() {
    auto container = zip_.read("META-INF/container.xml");
    if (!container) return fail(UNREADABLE);
    pugi::xml_document cxml;
    if (!cxml.load_buffer(container->data(), container->size())) return fail(UNREADABLE);
    std::string opfPath =
        cxml.select_node("//*[local-name()='rootfile']").node().attribute("full-path").value();
    opfPath = resolve("", opfPath);
    if (opfPath.empty()) return fail(UNREADABLE);
    auto opfBytes = zip_.read(opfPath);
    if (!opfBytes) return fail(UNREADABLE);
    pugi::xml_document opf;
    if (!opf.load_buffer(opfBytes->data(), opfBytes->size())) return fail(UNREADABLE);
    std::string folder = folderOf(opfPath);

    ConvertResult result;
    auto meta = [&](const char* name) {
        std::string q = std::string("//*[local-name()='metadata']/*[local-name()='") + name + "']";
        return collapseSpace(opf.select_node(q.c_str()).node().text().get());
    };
    result.title = meta("title");
    // EPUB 3 tells a subtitle's dc:title apart by refining its title-type.
    for (pugi::xpath_node n : opf.select_nodes("//*[local-name()='metadata']/*[local-name()='title']")) {
        std::string id = n.node().attribute("id").value();
        if (id.empty()) continue;
        for (pugi::xpath_node m : opf.select_nodes("//*[local-name()='metadata']/*[local-name()='meta']")) {
            pugi::xml_node refine = m.node();
            if (std::string_view(refine.attribute("refines").value()) != "#" + id ||
                std::string_view(refine.attribute("property").value()) != "title-type")
                continue;
            std::string kind = collapseSpace(refine.text().get());
            std::string value = collapseSpace(n.node().text().get());
            if (kind == "subtitle") result.subtitle = value;
            if (kind == "main") result.title = value;
        }
    }
    result.author = meta("creator");
    result.language = meta("language");
    language_ = result.language;

    std::string navPath, ncxPath, coverId;
    for (pugi::xpath_node n : opf.select_nodes("//*[local-name()='manifest']/*[local-name()='item']")) {
        pugi::xml_node item = n.node();
        Item it{resolve(folder, item.attribute("href").value()), item.attribute("media-type").value(),
                item.attribute("properties").value()};
        for (const std::string& p : tokens(it.properties)) {
            if (p == "nav") navPath = it.path;
            if (p == "cover-image") coverId = item.attribute("id").value();
        }
        if (it.mediaType == "application/x-dtbncx+xml") ncxPath = it.path;
        manifest_[item.attribute("id").value()] = std::move(it);
    }
    if (coverId.empty())
        for (pugi::xpath_node n : opf.select_nodes("//*[local-name()='meta']"))
            if (std::string_view(n.node().attribute("name").value()) == "cover")
                coverId = n.node().attribute("content").value();
    if (auto cover = manifest_.find(coverId); cover != manifest_.end() && startsWith(cover->second.mediaType, "image/"))
        result.cover = picture(cover->second.path);

    if (!navPath.empty()) readNav(navPath);
    readFromNav_ = !navEntries_.empty();
    if (!ncxPath.empty()) readNcx(ncxPath);

    // Formatting other converters keep in their stylesheets' classes is read
    // from them; this program's own books carry theirs in the markup, where
    // a class such as .lead is the chapter opening's look, not the text's.
    bool ownBook = false;
    for (pugi::xpath_node n : opf.select_nodes("//*[local-name()='meta']"))
        if (std::string_view(n.node().attribute("name").value()) == "generator" &&
            std::string_view(n.node().attribute("content").value()) == "Orvelle")
            ownBook = true;
    std::map<std::string, std::string> stylesheets;  // path → text
    std::vector<Document> docs;
    std::vector<std::string> docTitles;
    for (pugi::xpath_node n : opf.select_nodes("//*[local-name()='spine']/*[local-name()='itemref']")) {
        if (std::string_view(n.node().attribute("linear").value()) == "no") continue;
        auto item = manifest_.find(n.node().attribute("idref").value());
        if (item == manifest_.end() || item->second.path == navPath) continue;
        auto bytes = zip_.read(item->second.path);
        if (!bytes) continue;
        Document doc;
        doc.path = item->second.path;
        doc.root = html::parseDocument(capNesting(text::toValidUtf8(*bytes)));
        doc.body = doc.root->querySelector("body");
        if (!doc.body) continue;
        html::Node* title = doc.root->querySelector("head title");
        docTitles.push_back(title ? textOf(*title) : "");
        if (!ownBook) {
            ClassLooks looks;
            for (html::Node* link : doc.root->querySelectorAll("link[href]")) {
                if (lowerAscii(link->attrOr("rel")).find("stylesheet") == std::string::npos) continue;
                std::string path = resolve(folderOf(doc.path), link->attrOr("href"));
                auto css = stylesheets.find(path);
                if (css == stylesheets.end()) {
                    auto bytes = zip_.read(path);
                    css = stylesheets.emplace(path, bytes ? std::string(*bytes) : std::string()).first;
                }
                readClassLooks(css->second, looks);
            }
            for (html::Node* style : doc.root->querySelectorAll("style")) readClassLooks(style->textContent(), looks);
            applyClassLooks(*doc.body, looks);
        }
        removeAll(gone_, *doc.body, "script, style");
        docs.push_back(std::move(doc));
    }
    if (docs.empty()) return fail(UNREADABLE);
    for (Document& doc : docs)
        doc.body->forEach([&](html::Node& n) {
            if (isNoteElement(n)) notes_.emplace(doc.path + "#" + n.attrOr("id"), Note{&n, isEndnote(n)});
            if (const std::string* id = n.attr("id")) placesInBook_.insert(doc.path + "#" + *id);
            // Pages some link in the text points at as a whole (a note's way
            // back is no such link).
            bool inNote = false;
            for (const html::Node* p = &n; p && !inNote; p = p->parent) inNote = isNoteElement(*p);
            if (n.is("a") && !inNote) {
                const std::string href = text::trim(n.attrOr("href"));
                if (!href.empty() && href[0] != '#' && href.find(':') == std::string::npos) {
                    std::string fragment;
                    const std::string page = resolve(folderOf(doc.path), href, &fragment);
                    if (fragment.empty()) linkedPages_.insert(page);
                }
            }
            return true;
        });
    // Imprint, colophon and licence pages go after the book, whatever their
    // place in the spine: they are about the edition, not part of the text.
    std::string out, edition;
    std::vector<std::vector<Part>> parts;  // kept alive: notes point into them
    for (std::size_t i = 0; i < docs.size(); ++i) {
        parts.push_back(splitAtContents(docs[i]));
        for (Part& p : parts.back()) {
            std::string html = convertDocument(*p.doc, docTitles[i], p.anchor, p.title);
            (editionPage_ ? edition : out) += html;
        }
    }
    if (result.cover.empty() && !coverPage_.empty()) result.cover = picture(coverPage_);
    result.html = finishHTML(out + edition + list_.listHTML());
    if (tooLargePictures_) result.warnings.emplace_back(PICTURE_TOO_LARGE);
    if (formulas_) result.warnings.push_back(formulasAsText(formulas_));
    // Packages write "Title: Subtitle" as the one title; the title page
    // tells the two apart.
    const std::string& sub = titlePageSubtitle_;
    if (result.subtitle.empty() && !sub.empty() && result.title.size() > sub.size() + 2 &&
        result.title.ends_with(": " + sub)) {
        result.title.resize(result.title.size() - sub.size() - 2);
        result.subtitle = sub;
    }
    return result;
}

}  // namespace

Result<ConvertResult> convertEpub(std::string_view bytes, const ConvertOptions& options) {
    auto zip = zip::Reader::open(std::string(bytes), docx::manuscriptZipLimits());
    if (!zip) return fail(zip.error());
    if (holdsTooMuchText(*zip, options.maxText)) return fail(tooMuchText(options.maxText));
    return EpubReader(*zip).run();
}

}  // namespace orvelle::import
