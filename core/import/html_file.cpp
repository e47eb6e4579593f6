// HTML manuscripts (saved from a word processor, exported from a writing tool
// or converted by pandoc). The page is parsed with our DOM; scripts, styles
// and navigation go; the several footnote conventions in use are brought to
// the converters' one numbered form; a "#" title over "##" chapters moves the
// chapters up a level.
#include <map>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/formulas.h"

namespace orvelle::import {

namespace {

// Nodes taken out stay alive until the conversion ends: a match may sit
// inside another match, and a note inside the link that cites it.
using Graveyard = std::vector<std::unique_ptr<html::Node>>;

void bury(Graveyard& g, html::Node* n) {
    if (auto d = n->detach()) g.push_back(std::move(d));
}

void removeAll(Graveyard& g, html::Node& root, std::string_view selector) {
    for (html::Node* n : root.querySelectorAll(selector)) bury(g, n);
}

void mapIds(html::Node& root, std::map<std::string, html::Node*>& ids) {
    root.forEach([&](html::Node& n) {
        if (const std::string* id = n.attr("id"); id && !id->empty()) ids.emplace(*id, &n);
        return true;
    });
}

bool isInside(const html::Node* node, const html::Node* ancestor) {
    for (const html::Node* n = node; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

}  // namespace

std::string htmlFileToHTML(std::string_view bytes, ConvertResult& result) {
    auto doc = html::parseDocument(capNesting(text::toValidUtf8(bytes)));
    if (html::Node* title = doc->querySelector("head title")) result.title = collapseSpace(title->textContent());
    if (html::Node* author = doc->querySelector("meta[name=author]")) result.author = collapseSpace(author->attrOr("content"));
    if (html::Node* root = doc->querySelector("html")) result.language = collapseSpace(root->attrOr("lang"));
    // The title block pandoc writes at the top of a standalone page.
    if (html::Node* subtitle = doc->querySelector("#title-block-header .subtitle"))
        result.subtitle = collapseSpace(subtitle->textContent());
    html::Node* body = doc->querySelector("body");
    if (!body) body = doc.get();
    Graveyard removed;
    removeAll(removed, *body, "script, style, nav, template");
    if (int formulas = mathmlToText(*body)) result.warnings.push_back(formulasAsText(formulas));
    quoteInlineQuotations(*body, result.language);

    // Line blocks (pandoc's div.line-block: lines parted by <br>) are verse.
    // A book has no quote inside a quote: verse quoted stands as the verse
    // block itself, between the quotation's parts before and after it.
    for (html::Node* lines : body->querySelectorAll("div.line-block")) {
        auto verse = html::Node::element("blockquote");
        verse->setAttr("class", "verse");
        html::Node* p = verse->appendChild(html::Node::element("p"));
        while (!lines->children.empty()) p->appendChild(lines->children.front()->detach());
        html::Node* quote = lines->parent;
        if (!quote) continue;
        html::Node* made = quote->insertBefore(std::move(verse), lines);
        bury(removed, lines);
        if (!quote->is("blockquote") || quote->hasClass("verse") || !quote->parent) continue;
        auto after = html::Node::element("blockquote");
        while (made->nextSibling()) after->appendChild(made->nextSibling()->detach());
        html::Node* outer = quote->parent;
        html::Node* next = quote->nextSibling();
        auto blank = [](html::Node& q) { return text::trim(q.textContent()).empty() && !q.querySelector("img"); };
        outer->insertBefore(made->detach(), next);
        if (!blank(*after)) outer->insertBefore(std::move(after), next);
        if (blank(*quote)) bury(removed, quote);
    }

    std::map<std::string, html::Node*> ids;
    mapIds(*body, ids);
    NoteList notes;
    std::map<std::string, std::string> referenced;
    std::vector<html::Node*> targets;
    for (html::Node* link : body->querySelectorAll(
             "a[role=\"doc-noteref\"], a.footnote-ref, sup > a[href^=\"#fn\"], a[href^=\"#footnote\"]")) {
        std::string href = link->attrOr("href");
        if (href.size() < 2 || href[0] != '#') continue;
        std::string id = href.substr(1);
        auto target = ids.find(id);
        if (target == ids.end() || isInside(link, target->second)) continue;
        auto known = referenced.find(id);
        if (known == referenced.end()) {
            auto note = target->second->clone();
            Graveyard backLinks;
            removeAll(backLinks, *note, "a[role=\"doc-backlink\"], a.footnote-back, a[href^=\"#fnref\"]");
            known = referenced.emplace(id, notes.add(NoteList::Kind::Foot, html::innerHTML(*note))).first;
            targets.push_back(target->second);
        }
        bool onlyChild = link->parent && link->parent->is("sup") && link->parent->children.size() == 1;
        html::Node* replaced = onlyChild ? link->parent : link;
        if (replaced->parent) {
            replaced->parent->insertBefore(html::parseFragment(known->second), replaced);
            bury(removed, replaced);
        }
    }
    for (html::Node* target : targets)
        if (isInside(target, body)) bury(removed, target);
    removeAll(removed, *body, "section.footnotes, section[role=\"doc-endnotes\"], div.footnotes, aside.footnotes");

    // Which heading level makes chapters is manuscript import's choice
    // (headings_outline.h), the same for every kind of file.
    return promoteChapterLines(html::innerHTML(*body) + notes.listHTML());
}

Result<ConvertResult> convertHtml(std::string_view bytes, const ConvertOptions&) {
    ConvertResult result;
    result.headingLevels = true;
    result.html = finishHTML(htmlFileToHTML(bytes, result));
    return result;
}

}  // namespace orvelle::import
