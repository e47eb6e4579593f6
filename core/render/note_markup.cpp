// Footnotes and endnotes in reader markup: note anchors made into links, an
// element's own notes after its text, and the Endnotes page.
#include <algorithm>
#include <map>

#include "core/base/html.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/notes.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;

// Looks up a note by id in the book's "notes" object. It returns null when either is missing or
// not an object; noteItemHTML then writes a no-break space instead of a body.
const Json* noteRecord(const Json& book, const std::string& id) {
    auto notes = book.find("notes");
    if (notes == book.end() || !notes->is_object()) return nullptr;
    auto it = notes->find(id);
    return it != notes->end() && it->is_object() ? &*it : nullptr;
}

// The first Endnotes element in the ebook, or -1.
int endnotesPageIndex(const Json& book) {
    const Json& els = elementsOf(book);
    for (int i = 0; i < static_cast<int>(els.size()); ++i)
        if (model::str(els[i], "type") == "endnotes" && inEbook(book, i)) return i;
    return -1;
}

// One note as the element the notes list holds.
std::string noteItemHTML(const Json& book, const std::string& id, const Json& entry, const std::string& anchorPage) {
    // Endnotes become a div whose marker gets a trailing period, and footnotes an aside with the
    // doc-footnote role. Both carry the id "note-ID" that renderNotes links to, and link back to
    // "nref-ID" on anchorPage: marker "2", id "n3" reads "2." and points to PAGE#nref-n3.
    const bool end = model::str(entry, "kind") == "end";
    std::string out = end ? "<div class=\"endnote\"" : "<aside class=\"footnote\"";
    attr(out, "id", "note-" + id);
    out += end ? " epub:type=\"endnote\"" : " epub:type=\"footnote\" role=\"doc-footnote\"";
    out += "><p><a class=\"note-back\"";
    attr(out, "href", onPage(anchorPage, "nref-" + id));
    out += ">";
    appendEscaped(out, model::str(entry, "marker"));
    if (end) out += ".";
    out += "</a> ";
    const Json* note = noteRecord(book, id);
    out += note ? render::noteHTML(*note) : std::string("\u00A0");
    out += end ? "</p></div>" : "</p></aside>";
    return out;
}

}  // namespace

std::string renderNotes(const RenderContext& context, std::string_view body, const Json& element,
                        const LinkFunction& link) {
    // Body text without "noteref" is returned unchanged, without parsing.
    if (body.find("noteref") == std::string_view::npos) return std::string(body);
    const Json& book = *context.book;
    auto fragment = html::parseFragment(body);
    const int self = indexOfElement(book, element);
    const int endPage = endnotesPageIndex(book);
    const std::string selfPage = link ? link(element) : std::string();

    std::vector<std::string> ownEnd, ownFoot;
    auto isOwn = [&](const std::string& id) {
        return std::find(ownEnd.begin(), ownEnd.end(), id) != ownEnd.end() ||
               std::find(ownFoot.begin(), ownFoot.end(), id) != ownFoot.end();
    };
    for (html::Node* sup : fragment->querySelectorAll("sup.noteref")) {
        std::string id = sup->attrOr("data-note");
        auto entry = context.noteIdx.find(id);
        const bool numbered = entry != context.noteIdx.end() && entry->is_object() && entry->contains("n");
        // An anchor is removed when there is no link function, when its note has no number in the
        // index, or when this element already lists the note below its text. This keeps one
        // "nref-ID" per listed note.
        if (!link || !numbered || isOwn(id)) {
            sup->detach();
            continue;
        }
        const bool end = model::str(*entry, "kind") == "end";
        std::string page;
        // An endnote links to the first ebook Endnotes page unless there is none or this element
        // is that page. In those cases it is listed after this body, in anchor order, like every
        // footnote.
        if (end && endPage >= 0 && endPage != self) {
            page = link(elementsOf(book)[endPage]);
        } else {
            page = selfPage;
            (end ? ownEnd : ownFoot).push_back(id);
        }
        auto wrap = html::Node::element("sup");
        wrap->setAttr("class", "noteref-wrap");
        auto a = html::Node::element("a");
        a->setAttr("class", "noteref");
        a->setAttr("epub:type", "noteref");
        a->setAttr("role", "doc-noteref");
        a->setAttr("id", "nref-" + id);
        a->setAttr("href", onPage(page, "note-" + id));
        a->appendChild(html::Node::textNode(model::str(*entry, "marker")));
        wrap->appendChild(std::move(a));
        sup->replaceWith(std::move(wrap));
    }
    std::string out = html::innerXHTML(*fragment);
    // Without own notes no rule or note section is added.
    if (ownEnd.empty() && ownFoot.empty()) return out;

    out += "\n<hr class=\"notes-rule\"/>";
    if (!ownEnd.empty()) {
        out += "\n<section class=\"chapter-endnotes\" epub:type=\"endnotes\" role=\"doc-endnotes\"><p class=\"notes-label\">" +
               escaped(term(book, "notes")) + "</p>";
        // at() finds every id, because only ids already found in noteIdx were collected.
        for (const std::string& id : ownEnd) out += noteItemHTML(book, id, context.noteIdx.at(id), selfPage);
        out += "</section>";
    }
    if (!ownFoot.empty()) {
        out += "\n<div class=\"chapter-footnotes\">";
        for (const std::string& id : ownFoot) out += noteItemHTML(book, id, context.noteIdx.at(id), selfPage);
        out += "</div>";
    }
    return out;
}

// The index is walked once, and only endnotes whose "el" lies inside the book are kept. A std::map
// keyed by element index puts the groups in book order, and each group is then sorted by "n".
std::string endnotesHTML(const RenderContext& context, const Json&, const LinkFunction& link) {
    const Json& book = *context.book;
    const Json& els = elementsOf(book);
    // Endnotes by the element that anchors them, in book order, each group in
    // note order.
    std::map<long, std::vector<std::pair<std::string, const Json*>>> groups;
    for (auto it = context.noteIdx.begin(); it != context.noteIdx.end(); ++it) {
        const Json& entry = it.value();
        if (!entry.is_object() || model::str(entry, "kind") != "end") continue;
        long el = fields::number(entry, "el", -1);
        if (el < 0 || el >= static_cast<long>(els.size())) continue;
        // Notes anchored in pages the ebook leaves out would link back to nothing.
        if (context.ebook && !inEbook(book, static_cast<int>(el))) continue;
        groups[el].emplace_back(it.key(), &entry);
    }
    // With nothing to list, the page shows a placeholder instead of an empty page.
    if (groups.empty())
        return "<p class=\"empty-note\">Endnotes you add to chapters are listed here, grouped by chapter.</p>";
    std::string out;
    for (auto& [el, notes] : groups) {
        std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
            return fields::number(*a.second, "n", 0) < fields::number(*b.second, "n", 0);
        });
        const Json& anchorElement = els[el];
        long number = el < static_cast<long>(context.numbers.size()) ? context.numbers[el] : 0;
        if (!out.empty()) out += '\n';
        out += "<h2 class=\"endnotes-group\">" + escaped(displayTitle(book, context.style, anchorElement, number)) + "</h2>";
        // Without a link function, back links point to "#".
        std::string page = link ? link(anchorElement) : std::string("#");
        for (const auto& [id, entry] : notes) out += "\n" + noteItemHTML(book, id, *entry, page);
    }
    return out;
}

}  // namespace orvelle::render
