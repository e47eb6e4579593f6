// The body of a text element: each content block as reader markup, with the
// chapter opening and the openings after scene breaks written in.
#include "core/base/data.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/include_targets.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/openings.h"
#include "core/render/print_links.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;
using fields::flag;
using fields::list;
using fields::text;

// A no-break space gives the space-break and page-break divs some text; otherwise they would be
// empty.
constexpr std::string_view NBSP = "\u00A0";

// " keep" when the block asks to be kept on one page.
std::string keepClass(const Json& b) { return flag(b, "keep") ? " keep" : ""; }

// An empty platform counts as breaking pages, and so does a platform that platforms.json does not
// list. A platform breaks no pages only when it is listed and its pageBreaks field satisfies
// model::isFalse.
bool platformBreaksPages(std::string_view platform) {
    if (platform.empty()) return true;
    const Json& platforms = data::table("platforms.json").at("platforms");
    auto it = platforms.find(platform);
    return it == platforms.end() || !model::isFalse(*it, "pageBreaks");
}

// Outside body matter the divider gets the extra class small. Space blocks use it, and so do page
// breaks on platforms that do not break pages.
std::string spaceBreak(bool bodyMatter) {
    return std::string("<div class=\"space-break") + (bodyMatter ? "" : " small") +
           "\" role=\"separator\" aria-label=\"Scene break\">" + std::string(NBSP) + "</div>";
}

// Items already hold inline markup, so they go in as they are and are not escaped again here. An
// empty cls gives bare <p> tags.
void paragraphs(std::string& out, const Json& items, std::string_view cls = "") {
    for (const Json& item : items) {
        out += cls.empty() ? "<p>" : "<p class=\"" + std::string(cls) + "\">";
        out += text(item);
        out += "</p>";
    }
}

// A block with a qr address becomes a link paragraph and not a figure, and its other image fields
// are ignored.
std::string imageHTML(const RenderContext& context, const Json& b) {
    const std::string& qr = fields::str(b, "qr");
    if (!qr.empty()) {
        std::string out = "<p class=\"qr-link\"><a";
        attr(out, "href", qr);
        out += ">";
        const Json& caption = b.contains("caption") ? b["caption"] : Json();
        // A non-empty string caption is inserted raw as the link text. Otherwise the shortened
        // address is escaped and used instead.
        if (caption.is_string() && !caption.get_ref<const std::string&>().empty()) out += caption.get<std::string>();
        else appendEscaped(out, shortAddress(qr));
        return out + "</a></p>";
    }
    std::string kind = fields::str(b, "kind");
    // Image blocks without a kind render as photos.
    if (kind.empty()) kind = "photo";
    long size = fields::number(b, "size", 0);
    // Any size outside 1–4, including a missing one (which reads as 0), becomes 4. For example, 0
    // or 7 both give size-4.
    if (size < 1 || size > 4) size = 4;
    std::string cls = "inline-image kind-" + kind + " size-" + std::to_string(size);
    const std::string& flow = fields::str(b, "flow");
    // Only small images (size 1 or 2) may float left or right. The flow field is ignored for
    // larger ones.
    if (size <= 2 && (flow == "left" || flow == "right")) cls += " flow-" + flow;
    // Only large images (size 3 or 4) can claim a page of their own.
    if (size >= 3 && flag(b, "page")) cls += " own-page";
    std::string out = "<figure";
    attr(out, "class", cls);
    out += "><img";
    attr(out, "src", pictureAddress(context, fields::str(b, "src")));
    attr(out, "alt", fields::str(b, "alt"));
    out += "/>";
    auto caption = b.find("caption");
    // The figcaption is written only for a caption that is a non-empty string, so a missing, empty
    // or non-string caption writes none.
    if (caption != b.end() && caption->is_string() && !caption->get_ref<const std::string&>().empty())
        out += "<figcaption class=\"caption\">" + caption->get<std::string>() + "</figcaption>";
    return out + "</figure>";
}

// Renders a message thread. Status and contact lines take their side from neighbouring messages,
// so this one pass keeps lastSide as it goes.
std::string textsHTML(const Json& b) {
    const Json& items = list(b, "items");
    std::string out = "<div class=\"texts" + keepClass(b) + "\">";
    std::string lastSide;  // the kind of the nearest earlier me or them message
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& m = items[i];
        std::string kind = model::str(m, "kind");
        std::string html = model::str(m, "html");
        if (kind == "status") {
            // A status line sits on the right only when the latest earlier me/them message was
            // "me". With no earlier message it stays on the left.
            out += std::string("<p class=\"msg-status") + (lastSide == "me" ? " right" : "") + "\">" + html + "</p>";
        } else if (kind == "time") {
            out += "<p class=\"msg-time\">" + html + "</p>";
        } else if (kind == "contact") {
            // A contact name takes the side of the next real message, skipping over other contact,
            // status and time entries. If none follows, next stays empty and the name sits on the
            // left.
            std::string next;
            for (std::size_t j = i + 1; j < items.size() && next.empty(); ++j) {
                std::string k = model::str(items[j], "kind");
                if (k != "contact" && k != "status" && k != "time") next = k;
            }
            // Strips trailing spaces and at most one colon. For example, "Anna: " becomes "Anna",
            // while "Anna::" becomes "Anna:".
            while (!html.empty() && (html.back() == ' ' || html.back() == ':')) {
                bool colon = html.back() == ':';
                html.pop_back();
                if (colon) break;
            }
            out += std::string("<p class=\"msg contact") + (next == "me" ? " right" : "") + "\">" + html + "</p>";
        } else {
            // Any kind that is not recognised, including an empty one, is shown as a "them"
            // message.
            if (kind != "me") kind = "them";
            lastSide = kind;
            out += "<p class=\"msg " + kind + "\">" + html + "</p>";
        }
    }
    return out + "</div>";
}

}  // namespace

// Returns one line of reader markup per shown block, joined with line feeds. The context is
// mutated, because list numbering advances context.listRun.
std::string bodyHTML(RenderContext& context, const Json& blocks, const Json& element) {
    const Json& style = context.style;
    std::string type = model::str(element, "type");
    const Json* info = model::typeInfo(type);
    // A type without type info is neither body matter nor flourished, so it gets no chapter
    // opening.
    const bool bodyMatter = info && model::isTrue(*info, "bodyMatter");
    const bool flourish = info && model::isTrue(*info, "flourish");
    const std::string special = info ? model::str(*info, "special") : std::string();
    const bool accessible = model::isTrue(style, "accessible");

    // An opener given in the rendering options overrides the style's opener.
    std::string opening = model::str(context.opts, "opener");
    if (opening.empty()) opening = model::str(style, "opener");
    // The decorated opening applies only to flourished types, outside accessible mode, and only
    // for an opening that paraOpening knows.
    const bool opens = flourish && !accessible && paraOpening(opening) != nullptr;
    std::string afterBreak = model::str(style, "afterBreak", "smallcaps");
    // An unknown afterBreak style falls back to smallcaps, just like a missing one.
    if (!paraOpening(afterBreak)) afterBreak = "smallcaps";
    const int dropLines = static_cast<int>(fields::number(style, "dropLines", 0));

    // Subheads are numbered over all blocks, shown or not, so that their ids
    // (which the contents link to) are the same in every edition.
    const std::string target = context.platform.empty() ? "ebook" : context.platform;
    // A blocks value that is not an array renders as an empty body.
    static const Json NONE = Json::array();
    const Json& all = blocks.is_array() ? blocks : NONE;
    Json shown = Json::array();
    std::vector<long> ordinals;
    long subheads = 0;
    for (const Json& b : all) {
        // Non-object entries are skipped before the count, so they never affect subhead numbers.
        if (!b.is_object()) continue;
        if (fields::str(b, "type") == "subhead") ++subheads;
        if (!showsIn(fields::str(b, "include"), target)) continue;
        shown.push_back(b);
        // The count is taken after the increment, so a subhead's ordinal includes itself. For
        // example, if subhead A is hidden and subhead B is shown, B gets ordinal 2.
        ordinals.push_back(subheads);
    }
    // Roles are computed over the shown blocks only, so roles[i] lines up with shown[i].
    // Bibliography and glossary types are flagged to paragraphRoles.
    const std::vector<std::string> roles =
        paragraphRoles(shown, bodyMatter, special == "bibliography" || special == "glossary");

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Json& b = shown[i];
        const std::string& kind = fields::str(b, "type");
        std::string out;
        if (kind == "break") {
            out = "<div class=\"scene-break\" role=\"separator\">";
            // Without an ornament picture the break is three spaced asterisks. With one, those
            // asterisks become the image's alt text.
            if (context.ornament.empty()) {
                out += "* * *";
            } else {
                out += "<img class=\"ornament\"";
                attr(out, "src", context.ornament);
                out += " alt=\"* * *\"/>";
            }
            out += "</div>";
        } else if (kind == "space") {
            out = spaceBreak(bodyMatter);
        } else if (kind == "pagebreak") {
            // On platforms without page breaks, a page break degrades to a space break.
            out = platformBreaksPages(context.platform)
                      ? "<div class=\"page-break\" role=\"separator\">" + std::string(NBSP) + "</div>"
                      : spaceBreak(bodyMatter);
        } else if (kind == "subhead") {
            long level = fields::number(b, "level", 1);
            // Levels outside 1–5 are rendered as level 1.
            if (level < 1 || level > 5) level = 1;
            out = "<h2 class=\"subhead level-" + std::to_string(level) + "\"";
            attr(out, "id", subheadId(element, ordinals[i]));
            out += ">" + fields::str(b, "html") + "</h2>";
        } else if (kind == "image") {
            out = imageHTML(context, b);
        } else if (kind == "list") {
            // listStart must run in block order, because each ordered list with cont continues the
            // numbering left in context.listRun.
            out = listBookHTML(b, listStart(b, context));
        } else if (kind == "table") {
            out = tableBookHTML(b);
        } else if (kind == "code") {
            // Code blocks hold plain text, unlike the html fields of other blocks, so their text
            // is escaped here.
            out = "<pre class=\"code" + keepClass(b) + "\">" + escapeHTML(fields::str(b, "text")) + "</pre>";
        } else if (kind == "callout") {
            std::string calloutKind = fields::str(b, "kind");
            // A callout without a kind renders as a note callout.
            if (calloutKind.empty()) calloutKind = "note";
            out = "<div";
            attr(out, "class", "callout callout-" + calloutKind + keepClass(b));
            out += " role=\"note\">";
            if (!fields::str(b, "title").empty()) out += "<p class=\"callout-title\">" + fields::str(b, "title") + "</p>";
            paragraphs(out, list(b, "items"));
            out += "</div>";
        } else if (kind == "texts") {
            out = textsHTML(b);
        } else if (kind == "center") {
            std::string align = fields::str(b, "align");
            // Any align other than left or right, including a missing one, centres the block.
            if (align != "left" && align != "right") align = "center";
            out = "<div class=\"alignment-block align-" + align + keepClass(b) + (flag(b, "inset") ? " inset" : "") + "\">";
            paragraphs(out, list(b, "items"));
            out += "</div>";
        } else if (kind == "note") {
            long variant = fields::number(b, "variant", 1);
            // Only variants 2 and 3 add a note-v class. Every other value renders as the plain
            // note.
            out = "<blockquote class=\"note" + (variant == 2 || variant == 3 ? " note-v" + std::to_string(variant) : "") +
                  keepClass(b) + "\">";
            const Json& items = list(b, "items");
            const Json& aligns = list(b, "aligns");
            for (std::size_t k = 0; k < items.size(); ++k) {
                std::string a = k < aligns.size() ? text(aligns[k]) : "";
                // Each paragraph takes its alignment from the aligns entry at the same index. A
                // missing or unknown entry falls back to indent.
                if (a != "left" && a != "center" && a != "right" && a != "deep") a = "indent";
                out += "<p class=\"nal-" + a + "\">" + text(items[k]) + "</p>";
            }
            out += "</blockquote>";
        } else if (kind == "quote" || kind == "verse") {
            out = "<blockquote class=\"" + kind + keepClass(b) + "\">";
            paragraphs(out, list(b, "items"));
            if (!fields::str(b, "attribution").empty())
                out += "<p class=\"attribution\">\u2014 " + fields::str(b, "attribution") + "</p>";
            out += "</blockquote>";
        } else if (kind == "p") {
            const std::string& html = fields::str(b, "html");
            const std::string& role = roles[i];
            // In bibliographies and glossaries every paragraph gets the entry class, and no
            // opening is applied whatever its role.
            if (special == "bibliography") {
                out = "<p class=\"citation\">" + html + "</p>";
            } else if (special == "glossary") {
                out = "<p class=\"glossary-entry\">" + html + "</p>";
            } else if (role == "first") {
                // First-line openings are done by the class alone. openerHTML still runs whenever
                // opens is set, with the style's drop-cap line count.
                const bool firstLine = opens && isFirstLineOpening(opening);
                out = std::string("<p class=\"first") + (firstLine ? " first-line" : "") + "\">" +
                      (opens ? openerHTML(html, opening, dropLines, style, context.capInk) : html) + "</p>";
            } else if (role == "after-break") {
                // An "indent" afterBreak gives a plain paragraph. Accessible mode keeps the
                // after-break class but skips the opener markup. Other openings get openerHTML
                // with zero drop lines.
                if (afterBreak == "indent") out = "<p>" + html + "</p>";
                else if (isFirstLineOpening(afterBreak) && !accessible)
                    out = "<p class=\"after-break first-line\">" + html + "</p>";
                else
                    out = "<p class=\"after-break\">" +
                          (accessible ? html : openerHTML(html, afterBreak, 0, style, context.capInk)) + "</p>";
            } else if (role == "noindent") {
                out = "<p class=\"noindent\">" + html + "</p>";
            } else {
                out = "<p>" + html + "</p>";
            }
        } else {
            // Blocks of unknown type are dropped and add no line.
            continue;
        }
        lines.push_back(std::move(out));
    }
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A separator goes only between lines, so the body has no trailing line feed and is empty
        // when nothing is shown.
        if (i) body += '\n';
        body += lines[i];
    }
    return body;
}

}  // namespace orvelle::render
