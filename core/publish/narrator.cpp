// The script is built as a temporary book so the Word exporter writes it
// like any other; the open book is never changed.
#include "core/publish/narrator.h"

#include <cmath>

#include "core/aids/counts.h"
#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/ebook/docx_export.h"
#include "core/import/convert_util.h"
#include "core/model/book.h"
#include "core/model/terms.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::publish {

namespace {

using model::str;
using html::Node;

// Every book-sourced string placed into the script's HTML goes through this escape first.
std::string esc(std::string_view s) { return render::escapeHTML(s); }

// Blank or space-only titles become "Untitled", so the script's title and its file name come out
// the same.
std::string orUntitled(std::string s) {
    s = text::trim(s);
    return s.empty() ? "Untitled" : s;
}

// Puts a comma before each digit that has a multiple of three digits after it: 1234567 has 7
// digits, so commas go before positions 1 and 4, giving "1,234,567".
std::string withSeparators(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Each script section is an unnumbered "uncategorized" element; an empty title also hides the
// heading, which is how full-page picture cues appear with no heading.
Json scriptElement(std::string title, std::string htmlText) {
    Json el = model::newElement("uncategorized");
    el["title"] = std::move(title);
    el["html"] = std::move(htmlText);
    el["numbered"] = false;
    if (el["title"].get<std::string>().empty()) el["showHeading"] = false;
    return el;
}

std::unique_ptr<Node> paragraph(std::string content) {
    auto p = Node::element("p");
    p->appendChild(Node::textNode(std::move(content)));
    return p;
}

// Only a paragraph whose whole text is exactly "[Pause]" counts, so the blank-paragraph pass below
// can avoid stacking two pauses.
bool isPause(const Node* n) { return n && n->is("p") && n->textContent() == "[Pause]"; }

// The description comes from the image's alt text (the node itself when it is an img), then from
// the figcaption text; if both are blank, a bracketed request for the author is read instead.
std::string pictureDescription(Node& figure) {
    std::string alt;
    Node* img = figure.is("img") ? &figure : figure.querySelector("img");
    if (img) alt = text::trim(img->attrOr("alt"));
    if (alt.empty())
        if (Node* caption = figure.querySelector("figcaption")) alt = text::trim(caption->textContent());
    return alt.empty() ? "[Picture with no description: ask the author what it shows]" : "[Picture: " + alt + "]";
}

// The element's content as the narrator reads it.
std::string spokenHTML(const Json& book, std::string_view htmlText) {
    // Deleted tracked-change text is removed first so it is never read; scene-break rules become
    // pause paragraphs.
    auto root = html::parseFragment(htmlText);
    for (Node* del : root->querySelectorAll("del.tc")) del->detach();
    for (Node* hr : root->querySelectorAll("hr")) hr->replaceWith(paragraph("[Pause]"));
    // Figures are handled before loose images, so an img inside a figure is already gone when the
    // image loop runs. The climb finds the top-level block holding the figure, and the cue is
    // inserted right after that block.
    for (Node* figure : root->querySelectorAll("figure")) {
        // A figure inside a paragraph still becomes a paragraph of its own.
        Node* top = figure;
        while (top->parent && top->parent != root.get()) top = top->parent;
        std::string cue = pictureDescription(*figure);
        if (top == figure) figure->replaceWith(paragraph(cue));
        else {
            root->insertBefore(paragraph(cue), top->nextSibling());
            figure->detach();
        }
    }
    // Same treatment for images outside any figure: replaced in place when top-level, otherwise a
    // cue paragraph follows their enclosing block.
    for (Node* img : root->querySelectorAll("img")) {
        Node* top = img;
        while (top->parent && top->parent != root.get()) top = top->parent;
        std::string cue = pictureDescription(*img);
        if (top == img) img->replaceWith(paragraph(cue));
        else {
            root->insertBefore(paragraph(cue), top->nextSibling());
            img->detach();
        }
    }
    // Note references are only resolved when the book's notes are an object keyed by note id.
    const Json* notes = book.contains("notes") && book["notes"].is_object() ? &book["notes"] : nullptr;
    // Each reference is looked up by its data-note id, and the note's text, with its spacing
    // collapsed, is read inline in brackets. References with no note or an empty note are simply
    // removed.
    for (Node* ref : root->querySelectorAll("sup.noteref, [data-note]")) {
        std::string said;
        if (notes) {
            auto note = notes->find(ref->attrOr("data-note"));
            if (note != notes->end()) {
                auto body = html::parseFragment(str(*note, "html"));
                std::string plain = import::collapseSpace(body->textContent());
                if (!plain.empty()) said = " [Note: " + plain + "]";
            }
        }
        if (said.empty()) ref->detach();
        else ref->replaceWith(Node::textNode(said));
    }
    // Empty paragraphs between text are pauses; a pause never follows a pause.
    std::vector<Node*> blocks;
    // The children are copied first because detach and replaceWith change root's child list during
    // the loop.
    for (auto& child : root->children) blocks.push_back(child.get());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Node* n = blocks[i];
        // Only paragraphs with no visible text and no picture are treated as blank.
        if (!n->is("p") || !text::trim(n->textContent()).empty() || n->querySelector("img")) continue;
        // The check walks the live tree, skipping whitespace text, so a pause made a moment ago
        // counts. Two blank paragraphs in a row therefore give one [Pause]. Blanks at the start,
        // at the end of the snapshot, or after a pause are dropped.
        Node* before = n->previousSibling();
        while (before && before->isText() && text::trim(before->text).empty()) before = before->previousSibling();
        bool hasAfter = i + 1 < blocks.size();
        if (!before || !hasAfter || isPause(before)) n->detach();
        else n->replaceWith(paragraph("[Pause]"));
    }
    return html::innerHTML(*root);
}

// Story sections are always read. Dedication and epigraph are read only with options.front, and
// acknowledgments and about only with options.back.
bool kept(std::string_view type, const NarratorOptions& options) {
    static const char* STORY[] = {"prologue", "chapter", "part", "volume", "epilogue", "foreword", "introduction",
                                  "preface", "afterword", "uncategorized"};
    for (const char* t : STORY)
        if (type == t) return true;
    if (options.front && (type == "dedication" || type == "epigraph")) return true;
    if (options.back && (type == "acknowledgments" || type == "about")) return true;
    return false;
}

// A book with no language set is treated as English.
bool isEnglishBook(const Json& book) { return render::wordLanguage(str(book, "language", "en")) == "en"; }

// Chapters, parts and volumes with a positive number are spoken as their term plus the number,
// with volumes using the "book" term. The number is in words (render::numberWord) for English
// books and in digits otherwise, followed by ": title" when there is a title. Otherwise the filled
// title is used, then the style's display title.
std::string spokenHeading(const Json& book, const Json& style, const Json& el, long number) {
    const std::string type = str(el, "type");
    const std::string title = text::trim(render::fillTitle(book, str(el, "title")));
    std::string word;
    if (type == "chapter" && number > 0) word = model::term(book, "chapter");
    else if (type == "part" && number > 0) word = model::term(book, "part");
    else if (type == "volume" && number > 0) word = model::term(book, "book");
    if (!word.empty()) {
        std::string spoken = word + " " + (isEnglishBook(book) ? render::numberWord(number) : std::to_string(number));
        return title.empty() ? spoken : spoken + ": " + title;
    }
    if (!title.empty()) return title;
    return render::displayTitle(book, style, el, number);
}

// An unset narrator leaves a bracketed placeholder in the notes and credits.
std::string narratorName(const NarratorOptions& options) {
    std::string n = text::trim(options.narrator);
    return n.empty() ? "[narrator’s name]" : n;
}

}  // namespace

// Only text elements in the body zone are counted, so front and back matter add nothing.
std::size_t storyWords(const Json& book) {
    std::size_t words = 0;
    if (auto els = book.find("elements"); els != book.end() && els->is_array())
        for (const Json& el : *els) {
            std::string type = str(el, "type");
            if (model::zoneOf(type) == "body" && model::kindOf(type) == "text") words += aids::wordsOfElement(el);
        }
    return words;
}

// Minutes are rounded from words / WORDS_PER_HOUR × 60; 95 minutes gives "1 h 35 min", and the
// hours part is left out below one hour.
std::string narratorEstimate(const Json& book) {
    const std::size_t words = storyWords(book);
    long minutes = std::lround(static_cast<double>(words) / WORDS_PER_HOUR * 60.0);
    long h = minutes / 60, m = minutes % 60;
    std::string out = withSeparators(words) + " words in the story: about ";
    if (h) out += std::to_string(h) + " h ";
    out += std::to_string(m) + " min of finished audio (narrators often quote per finished hour).";
    return out;
}

Json narratorBook(const Json& book, const NarratorOptions& options) {
    // The script is a full copy of the book whose elements, notes and title are replaced at the
    // end, so the book's other fields reach the Word exporter unchanged.
    Json script = book;
    const std::string title = orUntitled(str(book, "title"));
    std::string author = text::trim(str(book, "author"));
    if (author.empty()) author = "the author";
    const std::string narrator = narratorName(options);
    // A year of 0 means the current year.
    const int year = options.year ? options.year : currentYear();
    const std::size_t words = storyWords(book);
    const double hours = static_cast<double>(words) / WORDS_PER_HOUR;

    Json els = Json::array();
    // Notes for the narrator.
    std::string length;
    // One hour or more is shown to one decimal. Shorter lengths are shown in whole minutes, never
    // below 1, so an empty story reads "1 finished minute".
    if (hours >= 1) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", hours);
        length = std::string(buffer) + " finished hours";
    } else {
        long minutes = std::max(1L, std::lround(hours * 60));
        length = std::to_string(minutes) + " finished minute" + (minutes == 1 ? "" : "s");
    }
    std::string notes = "<p>" + esc(title) + " by " + esc(author) + ". " + withSeparators(words) +
                        " words in the story, about " + length + ".</p>" +
                        "<p>Scene breaks are marked [Pause]. Pictures and notes are written out in [square brackets]: "
                        "read them or leave them out as agreed with the author. Words in italics are in italics in the "
                        "book.</p>";
    // The codex is read from this copy of the book rather than from the const input.
    Json copy = book;
    const Json& codex = model::readCodex(copy);
    std::string guide;
    for (const Json& entry : codex) {
        std::string name = text::trim(str(entry, "name"));
        std::string say = text::trim(str(entry, "say"));
        // Entries need a name, and entries other than characters are listed only when they carry a
        // pronunciation.
        if (name.empty() || (str(entry, "type") != "character" && say.empty())) continue;
        std::string item = "<li><strong>" + esc(name) + "</strong>";
        std::string aliases;
        if (auto a = entry.find("aliases"); a != entry.end() && a->is_array())
            for (const Json& alias : *a)
                if (alias.is_string() && !text::trim(alias.get<std::string>()).empty())
                    aliases += (aliases.empty() ? "" : ", ") + text::trim(alias.get<std::string>());
        if (!aliases.empty()) item += " (also " + esc(aliases) + ")";
        if (!say.empty()) item += ": say it like <em>" + esc(say) + "</em>";
        item += ".";
        std::string noteText = str(entry, "notes");
        // Only the first line of an entry's notes is kept, cut to 160 UTF-16 units.
        noteText = text::trim(noteText.substr(0, noteText.find('\n')));
        if (!noteText.empty()) item += " " + esc(text::utf16Slice(noteText, 0, 160));
        guide += item + "</li>";
    }
    if (!guide.empty()) notes += "<p><strong>Pronunciation guide</strong></p><ul>" + guide + "</ul>";
    else
        notes += "<p>Tip: add your characters, places and invented words in the Codex (View ▸ Codex), with “Say it "
                 "like” pronunciations, and they’ll be listed here.</p>";
    els.push_back(scriptElement("Notes for the Narrator (not for recording)", notes));

    // Opening credits.
    std::string opening = "<p>" + esc(title);
    if (!text::trim(str(book, "subtitle")).empty()) opening += ": " + esc(text::trim(str(book, "subtitle")));
    opening += ".</p>";
    if (std::string series = text::trim(str(book, "seriesName")); !series.empty()) {
        opening += "<p>" + esc(series);
        std::string number;
        if (auto n = book.find("seriesNumber"); n != book.end())
            number = n->is_string() ? text::trim(n->get<std::string>()) : n->is_number() ? json::stringify(*n) : "";
        if (!number.empty()) opening += ", " + esc(model::term(book, "book")) + " " + esc(number);
        opening += ".</p>";
    }
    opening += "<p>Written by " + esc(author) + ".</p><p>Narrated by " + esc(narrator) + ".</p>";
    els.push_back(scriptElement("Opening Credits", opening));

    // The story.
    const Json style = render::currentStyle(book, Json::array());
    const std::vector<long> numbers = render::numbering(book);
    const Json& source = book.at("elements");
    // Numbers are indexed by position in the source elements; an element past the end of the list
    // gets 0, which means no spoken number.
    for (std::size_t i = 0; i < source.size(); ++i) {
        const Json& el = source[i];
        const std::string type = str(el, "type");
        // Full-page pictures are handled before the kept() filter, so their cues appear whatever
        // the options.
        if (type == "fullimage") {
            std::string desc = text::trim(str(el, "alt"));
            if (desc.empty()) desc = text::trim(str(el, "title"));
            els.push_back(scriptElement("", "<p>" +
                                                esc(desc.empty() ? "[Full-page picture with no description: ask the author what it shows]"
                                                                 : "[Full-page picture: " + desc + "]") +
                                                "</p>"));
            continue;
        }
        if (!kept(type, options)) continue;
        const long number = i < numbers.size() ? numbers[i] : 0;
        std::string heading = render::showsHeading(el) ? spokenHeading(book, style, el, number) : "";
        std::string spoken = spokenHTML(book, str(el, "html"));
        // Emptiness is judged after the spoken conversion. An empty part or volume with a heading
        // keeps its heading, followed by a pause; any other empty section is skipped.
        auto check = html::parseFragment(spoken);
        if (text::trim(check->textContent()).empty()) {
            if ((type == "part" || type == "volume") && !heading.empty()) spoken = "<p>[Pause]</p>";
            else continue;
        }
        els.push_back(scriptElement(heading, spoken));
    }

    // Closing credits.
    std::string publisher = text::trim(str(book, "publisher"));
    if (publisher.empty()) publisher = author;
    els.push_back(scriptElement("Closing Credits",
                                "<p>The End.</p><p>" + esc(title) + " was written by " + esc(author) + " and narrated by " +
                                    esc(narrator) + ".</p><p>Copyright " + std::to_string(year) + " by " + esc(author) +
                                    ".</p><p>Production copyright " + std::to_string(year) + " by " + esc(publisher) +
                                    ".</p>"));
    script["elements"] = std::move(els);
    // Notes are cleared because their text is already written inline in the script.
    script["notes"] = Json::object();
    script["title"] = title + ": Narrator Script";
    if (!options.narrator.empty()) script["narrator"] = text::trim(options.narrator);
    return script;
}

Result<std::string> narratorDocx(const Json& book, const NarratorOptions& options) {
    auto bytes = ebook::buildDocx(narratorBook(book, options));
    // An empty exporter error is reported as "unknown problem".
    if (!bytes) return fail("The script couldn’t be made: " + (bytes.error().empty() ? std::string("unknown problem") : bytes.error()));
    return std::move(*bytes);
}

std::string narratorFileName(const Json& book) {
    // The file name follows the same "Untitled" fallback as the script's title.
    return titleSlug(orUntitled(str(book, "title"))) + "-Narrator-Script.docx";
}

}  // namespace orvelle::publish
