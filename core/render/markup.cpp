// The whole markup of one element, and the render context of a book.
#include "core/render/markup.h"

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/fonts.h"
#include "core/render/include_targets.h"
#include "core/render/markup_util.h"
#include "core/render/notes.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;

// A text element is one whose type kindOf maps to "text". renderContext hands this test to
// noteIndex and advanceTo applies it too, so note numbering and list replay look at the same
// elements.
bool isTextElement(const Json& element) { return model::kindOf(model::str(element, "type")) == "text"; }

// Case-insensitive comparison of trimmed texts.
bool sameTitle(std::string_view a, std::string_view b) {
    // Lets an "alsoby" list drop the book's own title, so " My Book " and "my book" compare equal.
    return text::toLower(text::trim(a)) == text::toLower(text::trim(b));
}

// A volume's own content counts when it holds a picture or any text.
bool hasContent(const Json& element) {
    std::string source = model::str(element, "html");
    if (source.empty()) return false;
    // The html is parsed so that markup alone, such as empty paragraphs, does not count: only
    // non-blank text or an img element does. An empty source returns false before any parsing.
    auto fragment = html::parseFragment(source);
    return !text::trim(fragment->textContent()).empty() || fragment->querySelector("img") != nullptr;
}

// Builds the row of profile links for an "about" page, joined by a middle dot hidden from screen
// readers. Entries whose address comes back empty are skipped, and no usable entry gives an empty
// string, so no paragraph is written.
std::string socialsHTML(const RenderContext& context, const Json& element) {
    auto socials = element.find("socials");
    if (socials == element.end() || !socials->is_array()) return {};
    std::vector<std::string> links;
    for (const Json& entry : *socials) {
        std::string service = model::str(entry, "service");
        // The Amazon author page only makes sense in the book sold by Amazon.
        if (service == "amazon" && !context.platform.empty() && context.platform != "kindle") continue;
        std::string url = socialURL(service, model::str(entry, "value"));
        if (url.empty()) continue;
        std::string a = "<a";
        attr(a, "href", url);
        links.push_back(a + ">" + escaped(socialName(service)) + "</a>");
    }
    if (links.empty()) return {};
    std::string out = "<p class=\"socials\">";
    for (std::size_t i = 0; i < links.size(); ++i)
        out += (i ? " <span aria-hidden=\"true\">\u00B7</span> " : "") + links[i];
    return out + "</p>";
}

// The heading picture's place is read back from the class in headImageHTML's markup: a
// "heading-image below" picture follows the subtitle, and any other picture comes first. The
// full-page picture from headPictureHTML always precedes the part div.
std::string partHTML(const RenderContext& context, const Json& element, long number) {
    const Json& book = *context.book;
    std::string title = fillTitle(book, model::str(element, "title"));
    std::string picture = headImageHTML(context, element);
    const bool below = picture.find("heading-image below") != std::string::npos;
    std::string out = headPictureHTML(context, element) + "<div class=\"part\">";
    if (!below) out += picture;
    // A number of 0 or less, which renderElement gives past the end of the numbering, writes no
    // number line.
    if (number > 0) {
        out += "<p class=\"part-number\"";
        // Without a title the number paragraph takes the heading role at level 1, so the part
        // still exposes a heading.
        if (title.empty()) out += " role=\"heading\" aria-level=\"1\"";
        out += ">" + escaped(partNumberText(book, number)) + "</p>";
    }
    if (!title.empty()) out += "<h1 class=\"part-title\">" + escaped(title) + "</h1>";
    if (!model::str(element, "subtitle").empty())
        out += "<p class=\"chapter-subtitle\">" + escaped(model::str(element, "subtitle")) + "</p>";
    if (below) out += picture;
    return out + "</div>";
}

// Used only for volumes without content of their own (see elementHTML). It writes label, title,
// subtitle and author, and draws no heading picture.
std::string volumeHTML(const RenderContext& context, const Json& element, long number) {
    const Json& book = *context.book;
    std::string title = fillTitle(book, model::str(element, "title"));
    std::string out = "<div class=\"part volume\">";
    if (number > 0) out += "<p class=\"part-number\">" + escaped(volumeLabel(book, number)) + "</p>";
    if (!title.empty()) out += "<h1 class=\"part-title\">" + escaped(title) + "</h1>";
    if (!model::str(element, "subtitle").empty())
        out += "<p class=\"chapter-subtitle\">" + escaped(model::str(element, "subtitle")) + "</p>";
    if (!model::str(element, "author").empty())
        out += "<p class=\"volume-author\">" + escaped(model::str(element, "author")) + "</p>";
    return out + "</div>";
}

std::string fullImageHTML(const RenderContext& context, const Json& element) {
    std::string image = model::str(element, "image");
    // Without an image the page shows a prompt instead of an empty figure.
    if (image.empty()) return "<p class=\"empty-note\">Add an image for this page.</p>";
    std::string alt = model::str(element, "alt");
    // The alt text falls back to the filled title when "alt" is blank, and the source goes through
    // pictureAddress so an EPUB can map it to a package file.
    if (alt.empty()) alt = fillTitle(*context.book, model::str(element, "title"));
    std::string out = "<figure class=\"full-image\"><img";
    attr(out, "src", pictureAddress(context, image));
    attr(out, "alt", alt);
    return out + "/></figure>";
}

// Builds any element without a page form of its own. Its blocks are optionally filtered, then an
// optional heading, a div whose classes come from the type's "special" and the own heading
// settings, the body with notes from renderNotes, and any extra paragraph.
std::string textElementHTML(RenderContext& context, const Json& element, long number, const LinkFunction& link) {
    const Json& book = *context.book;
    std::string type = model::str(element, "type");
    Json blocks = elementBlocks(context, element);
    // With excludeCurrent, each "p" block whose text matches the book's title is dropped; blocks
    // of other types stay even if they name the book.
    if (type == "alsoby" && model::isTrue(element, "excludeCurrent")) {
        std::string title = model::str(book, "title");
        Json kept = Json::array();
        // Blocks are moved into kept, so from here only kept, now in blocks, holds valid data.
        for (Json& b : blocks) {
            const bool current = fields::str(b, "type") == "p" &&
                                 sameTitle(html::parseFragment(fields::str(b, "html"))->textContent(), title);
            if (!current) kept.push_back(std::move(b));
        }
        blocks = std::move(kept);
    }

    std::string out;
    // Volumes never get a heading here, even when showsHeading allows one.
    if (type != "volume" && showsHeading(element)) out += headPictureHTML(context, element) + headHTML(context, element, number);

    std::string extra;
    // The credit line is shown unless "credit" is explicitly false, so a missing flag means shown.
    if (type == "copyright" && !model::isFalse(element, "credit"))
        extra = "<p class=\"credit\">" + escaped(bookWord(book, "credit")) + "</p>";
    else if (type == "about")
        extra = socialsHTML(context, element);

    const Json* info = model::typeInfo(type);
    std::string special = info ? model::str(*info, "special") : std::string();
    // With no special and no own settings this is just "text"; a special "x" with an own place
    // "center" gives "text x own-place-center".
    std::string cls = "text" + (special.empty() ? "" : " " + special) +
                      ownClasses(headOwnOf(context.style, element), {"place", "text", "tsize"});
    // bodyHTML runs first and may change the context; renderNotes then turns the anchors it
    // produced into links and appends this element's own notes.
    std::string body = renderNotes(context, bodyHTML(context, blocks, element), element, link);
    // A newline separates heading and div only when there is a heading.
    if (!out.empty()) out += '\n';
    out += "<div class=\"" + cls + "\">\n" + body;
    if (!extra.empty()) out += "\n" + extra;
    out += "\n</div>";
    return out;
}

// The ink of a capital in the font library's measured tables; nothing when
// the tables are not installed, so the capital is drawn unfitted.
std::optional<CapInk> capInkOfLibrary(const Json& style, std::string_view mark, std::string_view letter) {
    if (!fontMetricsTables()) return std::nullopt;
    // The font stack falls back from "dropFont" to the heading stack "head", and only its family
    // is measured.
    std::string stack = model::str(style, "dropFont");
    if (stack.empty()) stack = model::str(style, "head");
    const std::string font = famOf(stack);
    auto weight = style.find("dropWeight");
    // A numeric "dropWeight" of 600 or more measures the bold cut; a missing or non-numeric weight
    // measures the regular one.
    const bool bold = weight != style.end() && weight->is_number() && weight->get<double>() >= 600;
    const DropInk letterInk = dropInk(font, letter, bold);
    const DropMetrics metrics = dropMetrics(font, bold);
    CapInk ink;
    // A non-empty mark supplies the left edge; the right edge and descent always come from the
    // letter.
    ink.left = mark.empty() ? letterInk.left : dropInk(font, mark, bold).left;
    ink.right = letterInk.right;
    ink.letterDescent = letterInk.descent;
    ink.fontAscent = metrics.ascent;
    ink.fontDescent = metrics.descent;
    return ink;
}

}  // namespace

int indexOfElement(const Json& book, const Json& element) {
    const Json& els = elementsOf(book);
    for (std::size_t i = 0; i < els.size(); ++i)
        if (&els[i] == &element) return static_cast<int>(i);
    std::string id = model::str(element, "id");
    if (id.empty()) return -1;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (model::str(els[i], "id") == id) return static_cast<int>(i);
    return -1;
}

RenderContext renderContext(const Json& book, const Json& style, const RenderTarget& target) {
    RenderContext context;
    context.book = &book;
    // A non-object style becomes an empty object, so later lookups on context.style always meet an
    // object.
    context.style = style.is_object() ? style : Json::object();
    if (auto opts = book.find("opts"); opts != book.end() && opts->is_object()) context.opts = *opts;
    context.platform = target.platform;
    context.ebook = target.ebook;
    context.preview = target.preview;
    context.picturePagesApart = target.picturePagesApart;
    // Numbering and the note index are computed once for the whole book, so an element rendered
    // alone gets the same numbers and note markers.
    context.numbers = numbering(book);
    context.noteIdx = noteIndex(book, isTextElement);
    std::string ornamentId = model::str(context.style, "ornament");
    // A named ornament other than "custom" is resolved here; a custom or missing ornament leaves
    // styleOrnament unset.
    if (!ornamentId.empty() && ornamentId != "custom") context.styleOrnament = ornamentDataAddress(ornamentId);
    context.capInk = capInkOfLibrary;
    return context;
}

Json elementBlocks(const RenderContext& context, const Json& element) {
    const std::string html = model::str(element, "html");
    // A blocksOf hook in the context replaces toBlocks, so text rendering and advanceTo split html
    // the same way.
    return context.blocksOf ? context.blocksOf(html) : toBlocks(html);
}

std::string ornamentAddress(const Json& style) {
    std::string own = model::str(style, "ornamentImg");
    if (!own.empty() && model::str(style, "ornament") == "custom") return own;
    // The own picture is used only when it is set and the ornament is "custom"; otherwise the
    // ornament name, or "dots" when there is none, is looked up.
    return ornamentDataAddress(model::str(style, "ornament", "dots"));
}

std::string renderElement(RenderContext& context, int index, const LinkFunction& link) {
    const Json& els = elementsOf(*context.book);
    if (index < 0 || index >= static_cast<int>(els.size())) return {};
    // A numbering shorter than the book gives 0: with 5 numbers, index 7 renders as number 0.
    long number = index < static_cast<int>(context.numbers.size()) ? context.numbers[index] : 0;
    // Links are resolved after the whole markup is built, so heading, body and note links all pass
    // through resolveLinks.
    return resolveLinks(context, elementHTML(context, els[index], index, number, link), link);
}

// Replays listStart for every list block shown on the target in the ebook text elements before
// index, so an ordered list continuing across elements keeps its count when one element is
// rendered alone. An empty platform tests inclusion against "ebook".
void advanceTo(RenderContext& context, int index) {
    const Json& els = elementsOf(*context.book);
    const std::string target = context.platform.empty() ? "ebook" : context.platform;
    // The loop stops at the book's size, so an index past the end replays every element.
    for (int i = 0; i < index && i < static_cast<int>(els.size()); ++i) {
        if (!isTextElement(els[i]) || !inEbook(*context.book, i)) continue;
        for (const Json& b : elementBlocks(context, els[i]))
            if (fields::str(b, "type") == "list" && showsIn(fields::str(b, "include"), target)) listStart(b, context);
    }
}

// An element without an id yields "#el-".
std::string previewLink(const Json& element) { return "#el-" + model::str(element, "id"); }

// Dispatches on type. Page kinds with their own layout come first. A volume with content, and
// every other type, falls through to textElementHTML.
std::string elementHTML(RenderContext& context, const Json& element, int, long number, const LinkFunction& link) {
    std::string type = model::str(element, "type");
    if (type == "halftitle") return halfTitleHTML(context);
    if (type == "title") return titlePageHTML(context);
    if (type == "toc") return tocHTML(context, element, link);
    if (type == "part") return partHTML(context, element, number);
    if (type == "volume" && !hasContent(element)) return volumeHTML(context, element, number);
    if (type == "fullimage") return fullImageHTML(context, element);
    if (type == "endnotes") {
        std::string out;
        // The Endnotes page gets its heading without a heading picture, and its list is not passed
        // through renderNotes.
        if (showsHeading(element)) out = headHTML(context, element, number) + "\n";
        return out + "<div class=\"text endnotes\">\n" + endnotesHTML(context, element, link) + "\n</div>";
    }
    return textElementHTML(context, element, number, link);
}

}  // namespace orvelle::render
