// The table of contents page.
#include "core/base/html.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/include_targets.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;

// Returns the element's "tocOptions" only when it is an object, and otherwise a shared empty
// object. Callers can then query flags without checking for null, and the returned reference stays
// valid because NONE is static.
const Json& tocOptionsOf(const Json& element) {
    static const Json NONE = Json::object();
    auto it = element.find("tocOptions");
    return it != element.end() && it->is_object() ? *it : NONE;
}

// A type is listed only when the model knows it and its type info has a true "toc" flag, so an
// unknown type is never listed.
bool listedInContents(std::string_view type) {
    const Json* info = model::typeInfo(type);
    return info && model::isTrue(*info, "toc");
}

// Keeps only the text of a subhead's inline markup, so its tags are not escaped into the link text
// as literal characters.
std::string plainText(const std::string& inlineHtml) { return html::parseFragment(inlineHtml)->textContent(); }

// The subheads of a text element down to `levels`, as a nested ol of links.
std::string subheadList(const RenderContext& context, const Json& element, const std::string& page, long levels) {
    Json blocks = elementBlocks(context, element);
    // With no store platform set, include rules are judged as for "ebook".
    const std::string target = context.platform.empty() ? "ebook" : context.platform;
    std::string out;
    long ordinal = 0;
    for (const Json& b : blocks) {
        if (fields::str(b, "type") != "subhead") continue;
        // The ordinal is counted before the level and include checks, so the nth subhead always
        // keeps ordinal n. For example, with levels 1, subheads of levels 1, 2, 1 produce links
        // with ordinals 1 and 3.
        ++ordinal;
        long level = fields::number(b, "level", 1);
        if (level > levels || !showsIn(fields::str(b, "include"), target)) continue;
        out += "<li class=\"toc-subhead level-" + std::to_string(level) + "\"><a";
        attr(out, "href", onPage(page, subheadId(element, ordinal)));
        out += ">" + escaped(plainText(fields::str(b, "html"))) + "</a></li>";
    }
    // No empty ol is written when no subhead is kept.
    return out.empty() ? out : "<ol>" + out + "</ol>";
}

}  // namespace

// Turns the flat entry list into nested lists using each entry's level. The open stack holds the
// level of every container whose ol is still open. For example, part(0, container), chapter(1),
// part(0) gives the first part an ol holding the chapter; the second part then closes that ol
// because its level 0 is at least the open 0.
std::string nestedList(const std::vector<TocEntry>& entries) {
    static constexpr std::string_view CLOSE = "</ol></li>\n";
    std::string out;
    std::vector<int> open;
    for (const TocEntry& e : entries) {
        // Closes every open container at the entry's level or deeper, so that the entry becomes a
        // sibling of a container at its own level rather than its child.
        while (!open.empty() && open.back() >= e.level) {
            out += CLOSE;
            open.pop_back();
        }
        out += "<li class=\"" + e.cls + "\">" + e.html;
        // A container leaves its li open and starts an ol for the entries that follow; any other
        // entry closes its li at once.
        if (e.container) {
            out += "<ol>\n";
            open.push_back(e.level);
        } else {
            out += "</li>\n";
        }
    }
    // Closes whatever containers are still open at the end of the list.
    for (; !open.empty(); open.pop_back()) out += CLOSE;
    // A part or volume with nothing listed under it is a plain entry.
    static constexpr std::string_view EMPTY = "<ol>\n</ol></li>";
    // Each match is rewritten to "</li>", and the search resumes at the same spot because the
    // replacement is shorter than the text it replaced.
    for (std::size_t at = out.find(EMPTY); at != std::string::npos; at = out.find(EMPTY, at))
        out.replace(at, EMPTY.size(), "</li>");
    return out;
}

std::string tocHTML(const RenderContext& context, const Json& element, const LinkFunction& link) {
    const Json& book = *context.book;
    const Json& els = elementsOf(book);
    const Json& options = tocOptionsOf(element);
    // Nesting chapters in parts and in volumes is on unless the option reads false; subtitles and
    // subheads are off unless it reads true.
    const bool inParts = !model::isFalse(options, "chaptersInParts");
    const bool inVolumes = !model::isFalse(options, "chaptersInVolumes");
    const bool subtitles = model::isTrue(options, "subtitles");
    const bool subheads = model::isTrue(options, "subheads");
    long subheadLevels = fields::number(options, "subheadLevels", 1);
    // Subhead depth is at least 1, so 0 or a negative value still lists top-level subheads.
    if (subheadLevels < 1) subheadLevels = 1;
    std::string numbers = "dot";
    // The style's "toc.numbers" setting picks the number form; it defaults to "dot" when the style
    // has no toc object.
    if (auto toc = context.style.find("toc"); toc != context.style.end() && toc->is_object())
        numbers = model::str(*toc, "numbers", "dot");

    std::vector<TocEntry> entries;
    const int at = indexOfElement(book, element);
    // Only elements after the contents element itself are listed.
    for (int i = at + 1; i < static_cast<int>(els.size()); ++i) {
        const Json& el = els[i];
        std::string type = model::str(el, "type");
        // Skips unlisted types, elements with toc set to false, and elements that inEbook rejects.
        if (!listedInContents(type) || model::isFalse(el, "toc") || !inEbook(book, i)) continue;
        const bool inPart = partIndexOf(book, i) >= 0;
        const bool inVolume = volIndexOf(book, i) >= 0;
        // When chapters are not nested in parts or volumes, elements inside a part or volume are
        // left out altogether.
        if ((!inParts && inPart) || (!inVolumes && inVolume)) continue;

        // An element past the end of the context's numbers gets 0, which suppresses the number
        // span below.
        long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[i] : 0;
        // Without a link function, each entry points to "#".
        std::string page = link ? link(el) : std::string("#");
        TocEntry entry;
        // A number is shown only for a chapter that has a positive number, a numbering style other
        // than "none" and a title that is non-empty after fillTitle. With "dot", number 3 reads
        // "3."; any other style reads "3".
        if (type == "chapter" && number > 0 && numbers != "none" && !fillTitle(book, model::str(el, "title")).empty())
            entry.html += "<span class=\"toc-num\">" + std::to_string(number) + (numbers == "dot" ? "." : "") + "</span> ";
        entry.html += "<a";
        attr(entry.html, "href", page);
        entry.html += ">" + escaped(displayTitle(book, context.style, el, number)) + "</a>";
        if (subtitles) {
            if (!model::str(el, "subtitle").empty())
                entry.html += "<span class=\"toc-subtitle\">" + escaped(model::str(el, "subtitle")) + "</span>";
            const Json* info = model::typeInfo(type);
            if (info && model::isTrue(*info, "author") && !model::str(el, "author").empty())
                entry.html += "<span class=\"toc-author\">" + escaped(model::str(el, "author")) + "</span>";
        }
        // Subheads are added only for elements of the "text" kind, linked on the same page as the
        // entry.
        if (subheads && model::kindOf(type) == "text") entry.html += subheadList(context, el, page, subheadLevels);

        // The level counts the enclosing part and volume that are shown nested. For example, a
        // chapter in both a volume and a part, with both options on, gets level 2.
        entry.level = (inPart && inParts ? 1 : 0) + (inVolume && inVolumes ? 1 : 0);
        // A volume always opens a sublist, while a part does so only when chapters nest in parts.
        entry.container = type == "volume" || (type == "part" && inParts);
        entry.cls = type == "part" ? "toc-part" : type == "volume" ? "toc-volume" : "toc-" + type;
        if (entry.level != 0) entry.cls += " toc-nested";
        entries.push_back(std::move(entry));
    }

    std::string out;
    if (showsHeading(element)) {
        std::string title = fillTitle(book, model::str(element, "title"));
        // An empty heading title falls back to the book's term for "contents".
        if (title.empty()) title = term(book, "contents");
        out += "<header class=\"chapter-head toc-head" +
               ownClasses(headOwnOf(context.style, element), {"align", "size", "space"}) +
               "\"><h1 class=\"chapter-title\">" + escaped(title) + "</h1></header>\n";
    }
    out += "<nav class=\"toc\"><ol>\n" + nestedList(entries) + "</ol></nav>";
    return out;
}

}  // namespace orvelle::render
