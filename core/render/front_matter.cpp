// The generated front pages: title page and half title.
#include "core/base/text.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;

// titlePageHTML calls this with top, middle and bottom, and any place other than top or middle
// counts as bottom, so a logo comes out exactly once. Its classes read like "tp-logo
// tp-logo-bottom tp-logo-medium", and the empty alt marks it decorative.
std::string logoHTML(const RenderContext& context, std::string_view where) {
    auto logo = context.book->find("titleLogo");
    if (logo == context.book->end() || !logo->is_object() || model::str(*logo, "src").empty()) return {};
    std::string place = model::str(*logo, "place");
    if (place != "top" && place != "middle") place = "bottom";
    if (place != where) return {};
    std::string size = model::str(*logo, "size");
    if (size != "small" && size != "large") size = "medium";
    std::string out = "<div class=\"tp-logo tp-logo-" + place + " tp-logo-" + size + "\"><img";
    attr(out, "src", pictureAddress(context, model::str(*logo, "src")));
    out += " alt=\"\"/></div>";
    return out;
}

const Json& contributorsOf(const Json& book) {
    // A static empty array, so the returned reference stays valid when the book has no
    // contributors array.
    static const Json NONE = Json::array();
    auto it = book.find("contributors");
    return it != book.end() && it->is_array() ? *it : NONE;
}

}  // namespace

std::string titlePageHTML(const RenderContext& context) {
    const Json& book = *context.book;
    std::string out = "<div class=\"title-page\">";
    out += logoHTML(context, "top");
    out += "<h1>" + escaped(model::str(book, "title")) + "</h1>";
    if (!model::str(book, "subtitle").empty()) out += "<p class=\"subtitle\">" + escaped(model::str(book, "subtitle")) + "</p>";

    const std::string seriesName = model::str(book, "seriesName");
    const std::string seriesNumber = model::str(book, "seriesNumber");
    const bool showName = !seriesName.empty() && !model::isFalse(book, "seriesNameOnTitle");
    // A series number is shown only together with a series name. Each part is hidden only when
    // model::isFalse reports its OnTitle flag.
    const bool showNumber = !seriesName.empty() && !seriesNumber.empty() && !model::isFalse(book, "seriesNumberOnTitle");
    if (showName || showNumber) {
        out += "<p class=\"series\">";
        if (showName) out += escaped(seriesName);
        if (showName && showNumber) out += "<br/>";
        if (showNumber)
            out += "<span class=\"series-number\">" + escaped(term(book, "book")) + " " + escaped(seriesNumber) + "</span>";
        out += "</p>";
    }
    out += logoHTML(context, "middle");

    std::vector<std::string> authors;
    // The book's author comes first, then each contributor with role aut, joined by an escaped
    // ampersand: "A &amp; B".
    if (!text::trim(model::str(book, "author")).empty()) authors.push_back(escaped(model::str(book, "author")));
    for (const Json& c : contributorsOf(book))
        if (model::str(c, "role") == "aut" && !text::trim(model::str(c, "name")).empty())
            authors.push_back(escaped(model::str(c, "name")));
    if (!authors.empty()) {
        out += "<p class=\"author\">";
        for (std::size_t i = 0; i < authors.size(); ++i) out += (i ? " &amp; " : "") + authors[i];
        out += "</p>";
    }
    // Every other contributor with a name gets a line of their own. It starts with the byline that
    // bylineOf gives for the role, or is just the name when it gives none.
    for (const Json& c : contributorsOf(book)) {
        std::string role = model::str(c, "role");
        std::string name = model::str(c, "name");
        if (role == "aut" || text::trim(name).empty()) continue;
        std::string byline = bylineOf(book, role);
        out += "<p class=\"contributor\">" + escaped(byline.empty() ? name : byline + " " + name) + "</p>";
    }
    out += logoHTML(context, "bottom");

    const std::string publisher = model::str(book, "publisher");
    if (!publisher.empty()) {
        const std::string link = text::trim(model::str(book, "publisherLink"));
        out += "<p class=\"publisher\">";
        // Only web and mail addresses become links: the field is typed by
        // hand and may come from an imported file.
        if (context.ebook && !link.empty() && isLinkAddress(link)) {
            out += "<a";
            attr(out, "href", link);
            out += ">" + escaped(publisher) + "</a>";
        } else {
            out += escaped(publisher);
        }
        out += "</p>";
    }
    return out + "</div>";
}

std::string halfTitleHTML(const RenderContext& context) {
    return "<div class=\"halftitle\"><h1>" + escaped(model::str(*context.book, "title")) + "</h1></div>";
}

}  // namespace orvelle::render
