// Choosing the heading level that makes chapters, and switching to another
// one after the import.
//
// The choice reads only the top-level headings and the words between them:
//  1. A heading opening the book that is the only one of the highest level
//     used, with more than one heading below it, is the book's title
//     (a title typed as Heading 1 over Heading 2 chapters).
//  2. Of the levels left, the highest divides the book unless its headings
//     only group the next level: part words ("Part One"), front and back
//     matter ("Introduction", "Acknowledgements") with nothing else, or
//     named headings without text of their own over several long sections.
//     Then the next level makes chapters and the higher one parts.
//  3. Deeper levels are headings inside chapters.
// A wrong guess costs the author one click in the import check, which lists
// the levels that could divide the book.
#include "core/import/headings_outline.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

using json::Json;
using model::str;

// A title page's few lines may stand before the title heading; a page of
// prose there means the heading is not the book's title.
constexpr std::size_t MAX_WORDS_BEFORE_TITLE = 60;
// A heading that only groups others carries at most an epigraph of its own.
constexpr std::size_t MAX_GROUPING_WORDS = 60;
// Sections under a grouping heading are chapters when they run to pages;
// shorter ones are a chapter's sections.
constexpr std::size_t MIN_CHAPTER_WORDS = 1000;

int levelOf(const html::Node& n) {
    if (!n.isElement() || n.ns != html::Namespace::Html || n.name.size() != 2 || n.name[0] != 'h') return 0;
    return n.name[1] >= '1' && n.name[1] <= '6' ? n.name[1] - '0' : 0;
}

struct Head {
    html::Node* node = nullptr;
    int level = 0;
    std::string text;
    std::size_t own = 0;      // words between this heading and the next one
    std::size_t section = 0;  // words up to the next heading of this level or higher
};

std::size_t countAt(const std::vector<Head>& heads, int level) {
    return static_cast<std::size_t>(
        std::count_if(heads.begin(), heads.end(), [&](const Head& h) { return h.level == level; }));
}

std::vector<int> levelsOf(const std::vector<Head>& heads) {
    std::set<int> s;
    for (const Head& h : heads) s.insert(h.level);
    return {s.begin(), s.end()};
}

// The shape splitDocument reads as an anthology: a part heading at level 1
// directly followed, among level-1 and level-2 headings, by a level-2 one.
bool anthologyShape(const std::vector<Head>& heads) {
    const Head* previous = nullptr;
    for (const Head& h : heads) {
        if (h.level > 2) continue;
        if (previous && previous->level == 1 && h.level == 2 && classifyHeading(previous->text).type == "part")
            return true;
        previous = &h;
    }
    return false;
}

// True when the headings of level `upper` only group those of `lower`.
bool groupsNextLevel(const std::vector<Head>& heads, int upper, int lower) {
    std::size_t named = 0, partWords = 0;
    for (const Head& h : heads) {
        if (h.level != upper) continue;
        const std::string type = classifyHeading(h.text).type;
        if (type == "part") ++partWords;
        else if (type == "chapter") ++named;
    }
    const std::size_t below = countAt(heads, lower);
    if (below < 2) return false;
    if (named == 0) return true;
    if (partWords > 0 || below < 2 * named) return false;
    std::vector<std::size_t> sections;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const Head& h = heads[i];
        if (h.level == lower) sections.push_back(h.section);
        if (h.level != upper || classifyHeading(h.text).type != "chapter") continue;
        if (h.own > MAX_GROUPING_WORDS) return false;
        if (i + 1 >= heads.size() || heads[i + 1].level != lower) return false;
    }
    std::nth_element(sections.begin(), sections.begin() + static_cast<std::ptrdiff_t>(sections.size() / 2),
                     sections.end());
    return sections[sections.size() / 2] >= MIN_CHAPTER_WORDS;
}

void countWords(html::Node& root, std::vector<Head>& heads, std::size_t& before) {
    std::size_t at = 0;
    bool started = false;
    for (const auto& child : root.children) {
        if (at < heads.size() && child.get() == heads[at].node) {
            started = true;
            ++at;
            continue;
        }
        const std::size_t n = text::countWords(child->textContent());
        if (started) heads[at - 1].own += n;
        else before += n;
    }
    for (std::size_t i = 0; i < heads.size(); ++i) {
        heads[i].section = heads[i].own;
        for (std::size_t j = i + 1; j < heads.size() && heads[j].level > heads[i].level; ++j)
            heads[i].section += heads[j].own;
    }
}

}  // namespace

ChapterLevel chooseChapterLevel(html::Node& root, std::string& title) {
    std::vector<Head> heads;
    for (const auto& child : root.children)
        if (int level = levelOf(*child)) {
            std::string t = collapseSpace(child->textContent());
            if (!t.empty()) heads.push_back({child.get(), level, std::move(t)});
        }
    ChapterLevel found;
    std::vector<int> present = levelsOf(heads);
    if (present.empty()) return found;
    if (present.size() == 1 && present[0] == 1) {
        found.level = 1;
        found.levels = {1};
        for (const Head& h : heads) h.node->setAttr("data-level", "1");
        return found;
    }
    if (anthologyShape(heads)) return found;

    std::size_t before = 0;
    countWords(root, heads, before);
    const Head& first = heads.front();
    bool deeperDivides = false;
    for (int level : present)
        if (level > first.level && countAt(heads, level) >= 2) deeperDivides = true;
    if (first.level == present.front() && countAt(heads, first.level) == 1 && deeperDivides &&
        before <= MAX_WORDS_BEFORE_TITLE && classifyHeading(first.text).type == "chapter" &&
        !headingLine(first.text) && first.own <= MAX_WORDS_BEFORE_TITLE) {
        if (title.empty()) title = first.text;
        first.node->detach();
        heads.erase(heads.begin());
        present = levelsOf(heads);
        found.guessed = true;
    }

    int chosen = present.front();
    if (present.size() > 1 && groupsNextLevel(heads, present[0], present[1])) chosen = present[1];
    found.level = chosen;
    for (int level : present)
        if (level == chosen || countAt(heads, level) >= 2) found.levels.push_back(level);
    if (chosen != 1) found.guessed = true;

    for (const Head& h : heads) {
        html::Node& n = *h.node;
        if (h.level <= chosen) {
            n.name = "h1";
            n.setAttr("data-level", std::to_string(h.level));
            if (h.level < chosen && classifyHeading(h.text).type == "chapter" && !n.hasAttr("data-type"))
                n.setAttr("data-type", "part");
        } else {
            n.name = "h" + std::to_string(std::min(6, h.level - chosen + 1));
        }
    }
    return found;
}

Json chapterLevelJson(const ChapterLevel& found) {
    if (!found.guessed || found.level == 0) return nullptr;
    return Json{{"level", found.level}, {"levels", found.levels}};
}

// --- switching levels after the import --------------------------------------------------

namespace {

// One heading of the manuscript and what follows it up to the next heading.
struct Section {
    int level = 0;
    std::string heading;      // its text
    std::string headingHTML;  // its inline markup, for a heading inside a chapter
    std::string title;        // the title of the element it was, when that is not in the heading
    Json element;             // the element it was, or null when it was a heading inside one
    std::string body;
};

bool isTextKind(std::string_view type) { return model::kindOf(type) == "text"; }

// A chapter's content cut at its top-level headings.
void flatten(const Json& el, int chapterLevel, std::vector<Section>& out) {
    Section head;
    head.level = static_cast<int>(el.value("importLevel", 0));
    head.heading = str(el, "importHeading").empty() ? str(el, "title") : str(el, "importHeading");
    head.headingHTML = render::escapeHTML(head.heading);
    head.element = el;
    head.element.erase("html");
    if (head.heading.find(str(el, "title")) == std::string::npos) head.title = str(el, "title");
    out.push_back(std::move(head));
    auto root = html::parseFragment(str(el, "html"));
    for (const auto& child : root->children) {
        const int level = levelOf(*child);
        if (level >= 2) {
            Section s;
            s.level = chapterLevel + level - 1;
            s.heading = collapseSpace(child->textContent());
            s.headingHTML = text::trim(html::innerHTML(*child));
            out.push_back(std::move(s));
            continue;
        }
        out.back().body += child->isText() ? render::escapeHTML(child->text) : html::outerHTML(*child);
    }
}

void stamp(Json& el) {
    el["fromImport"] = true;
    if (isTextKind(str(el, "type"))) {
        const std::string h = render::blocksToEditorHTML(render::toBlocks(str(el, "html"), {.reviewPreserving = true}));
        el["html"] = h.empty() ? "<p><br></p>" : h;
    } else {
        el.erase("html");
    }
    el["importText"] = hashText(importPlainText(str(el, "html")));
    el["importTitle"] = str(el, "title");
}

// An element for a section at or above the chapter level.
Json elementFor(const Section& s, bool part) {
    const HeadingClass cls = classifyHeading(s.heading);
    const std::string was = s.element.is_object() ? str(s.element, "type") : "";
    // Front and back matter keep what they are at any level.
    const bool keepType = !was.empty() && was != "chapter" && was != "part";
    std::string type = keepType ? was : part ? "part" : (cls.type == "part" ? "chapter" : cls.type);
    // An element that stays what it was keeps its title and numbering as
    // the author may have changed them.
    const bool same = keepType || (s.element.is_object() && str(s.element, "type") == type);
    Json el = s.element.is_object() ? s.element : model::newElement(type);
    el["type"] = type;
    if (!same) {
        el.erase("numbered");
        const bool numberedWord = cls.type == type;
        el["title"] = numberedWord ? cls.title : s.heading;
        if (numberedWord && !cls.numbered) el["numbered"] = false;
    }
    el["importLevel"] = s.level;
    if (str(el, "title") != s.heading) el["importHeading"] = s.heading;
    else el.erase("importHeading");
    el.erase("importBody");
    return el;
}

Json bodyChapter(std::string body) {
    Json el = model::newElement("chapter");
    el["title"] = "";
    el["importBody"] = true;
    el["html"] = std::move(body);
    return el;
}

void regroup(std::vector<Section>& sections, int level, Json& out, int& chapters) {
    Json current;  // the element text goes into
    auto flush = [&] {
        if (current.is_null()) return;
        stamp(current);
        if (str(current, "type") == "chapter") ++chapters;
        out.push_back(std::move(current));
        current = nullptr;
    };
    for (Section& s : sections) {
        if (s.level > level) {
            const int n = std::min(6, s.level - level + 1);
            const std::string tag = "h" + std::to_string(n);
            // A name given on its own line under a number keeps its line.
            std::string sub = "<" + tag + ">" + s.headingHTML + "</" + tag + ">" +
                              (s.title.empty() ? "" : "<p>" + render::escapeHTML(s.title) + "</p>") + s.body;
            if (current.is_null()) current = bodyChapter("");
            current["html"] = str(current, "html") + sub;
            continue;
        }
        flush();
        Json el = elementFor(s, s.level < level);
        if (isTextKind(str(el, "type"))) {
            el["html"] = s.body;
            current = std::move(el);
            continue;
        }
        stamp(el);
        out.push_back(std::move(el));
        if (!importPlainText(s.body).empty() || s.body.find("<img") != std::string::npos) current = bodyChapter(s.body);
    }
    flush();
    sections.clear();
}

}  // namespace

int relevelBook(Json& book, int level) {
    const Json* record = book.contains("chapterLevel") ? &book["chapterLevel"] : nullptr;
    if (!record || !record->is_object() || !record->contains("levels")) return -1;
    const int was = static_cast<int>(record->value("level", 0));
    bool known = false;
    for (const Json& l : (*record)["levels"])
        if (l.is_number_integer() && l.get<int>() == level) known = true;
    if (!known || was < 1 || !book.contains("elements") || !book["elements"].is_array()) return -1;

    Json out = Json::array();
    std::vector<Section> sections;
    int chapters = 0;
    for (Json& el : book["elements"]) {
        if (el.contains("importLevel") && el["importLevel"].is_number_integer()) {
            flatten(el, was, sections);
            continue;
        }
        if (model::isTrue(el, "importBody") && !sections.empty()) {
            // The text that stood under a heading now shown as a part.
            Json alone = Json{{"html", str(el, "html")}};
            std::vector<Section> more;
            flatten(alone, was, more);
            sections.back().body += more.front().body;
            more.erase(more.begin());
            for (Section& s : more) sections.push_back(std::move(s));
            continue;
        }
        regroup(sections, level, out, chapters);
        if (str(el, "type") == "chapter") ++chapters;
        out.push_back(std::move(el));
    }
    regroup(sections, level, out, chapters);
    book["elements"] = std::move(out);
    book["chapterLevel"]["level"] = level;
    return chapters;
}

}  // namespace orvelle::import
