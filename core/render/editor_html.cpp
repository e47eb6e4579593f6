// blocksToEditorHTML: block records written back as canonical editor markup,
// the one form element content is stored in. toBlocks reads every shape the
// editor or a paste may produce; this writes only the canonical one, so
// normalising content twice gives the same markup.
#include <algorithm>

#include "core/render/block_fields.h"
#include "core/render/blocks.h"

namespace orvelle::render {

namespace {

using json::Json;
namespace f = fields;

// Writes each item's text inside its own paragraph, as markup taken as it stands, with no
// escaping.
void paragraphs(std::string& out, const Json& items, const char* open = "<p>") {
    for (const Json& item : items) {
        out += open;
        out += f::text(item);
        out += "</p>";
    }
}

// Verse is a blockquote with class "verse". The attribution follows the paragraphs as a paragraph
// of its own, and only when it is non-empty.
void quote(std::string& out, const Json& b, bool verse) {
    out += verse ? "<blockquote class=\"verse\"" : "<blockquote";
    f::keepAttrs(out, b);
    f::includeAttr(out, b);
    out += '>';
    paragraphs(out, f::list(b, "items"));
    if (const std::string& attribution = f::str(b, "attribution"); !attribution.empty()) {
        out += "<p class=\"attribution\">";
        out += attribution;
        out += "</p>";
    }
    out += "</blockquote>";
}

void note(std::string& out, const Json& b) {
    out += "<div class=\"note\"";
    long variant = f::number(b, "variant", 1);
    // Variant 1 is the default and writes no attribute; values other than 2 and 3 are treated the
    // same way.
    if (variant == 2 || variant == 3) out += " data-variant=\"" + std::to_string(variant) + "\"";
    f::keepAttrs(out, b);
    f::includeAttr(out, b);
    out += '>';
    const Json& items = f::list(b, "items");
    const Json& aligns = f::list(b, "aligns");
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "<p";
        // Aligns run parallel to the items; a missing or unknown align writes no data-nal.
        if (i < aligns.size()) {
            const std::string& align = f::text(aligns[i]);
            if (align == "left" || align == "center" || align == "right" || align == "deep")
                f::attr(out, "data-nal", align);
        }
        out += '>';
        out += f::text(items[i]);
        out += "</p>";
    }
    out += "</div>";
}

void center(std::string& out, const Json& b) {
    const std::string& align = f::str(b, "align");
    // Any align other than left or right is written as a plain centered block.
    out += align == "left"    ? "<div class=\"center left\""
           : align == "right" ? "<div class=\"center right\""
                              : "<div class=\"center\"";
    f::keepAttrs(out, b);
    if (f::flag(b, "inset")) out += " data-inset=\"1\"";
    if (f::flag(b, "keepNext")) out += " data-keepnext=\"1\"";
    f::includeAttr(out, b);
    out += '>';
    paragraphs(out, f::list(b, "items"));
    out += "</div>";
}

// The parser drops a line feed right after <pre>, and reading code drops one
// leading and one trailing line break; extra line feeds make up for both so a
// code block keeps its blank first or last line.
void code(std::string& out, const Json& b) {
    out += "<pre class=\"code\"";
    f::keepAttrs(out, b);
    f::includeAttr(out, b);
    out += '>';
    const std::string& text = f::str(b, "text");
    // An empty code block holds a lone <br/> instead of no content.
    if (text.empty()) {
        out += "<br/>";
    } else {
        // For text "\nx" this writes "\n\n\nx". The parser drops one line feed, reading the code
        // drops one more, and "\nx" comes back.
        if (text.front() == '\n') out += "\n\n";
        appendEscaped(out, text);
        // For text "x\n" this writes "x\n\n", and reading drops the extra line feed to give "x\n"
        // back.
        if (text.back() == '\n') out += '\n';
    }
    out += "</pre>";
}

void callout(std::string& out, const Json& b) {
    const std::string& kind = f::str(b, "kind");
    // An unknown or empty kind is written as "note".
    bool known = kind == "note" || kind == "tip" || kind == "warning" || kind == "plain";
    out += "<div class=\"callout\"";
    f::attr(out, "data-kind", known ? std::string_view(kind) : "note");
    f::keepAttrs(out, b);
    f::includeAttr(out, b);
    out += '>';
    if (const std::string& title = f::str(b, "title"); !title.empty()) {
        out += "<p class=\"callout-title\">";
        out += title;
        out += "</p>";
    }
    const Json& items = f::list(b, "items");
    // A callout with no items gets one empty paragraph, so the written form always has a body.
    if (items.empty()) out += "<p><br/></p>";
    paragraphs(out, items);
    out += "</div>";
}

void texts(std::string& out, const Json& b) {
    out += "<div class=\"texts\"";
    f::keepAttrs(out, b);
    f::includeAttr(out, b);
    out += '>';
    for (const Json& message : f::list(b, "items")) {
        // Records that are not objects are dropped, and an unknown message kind is written as
        // "them".
        if (!message.is_object()) continue;
        const std::string& kind = f::str(message, "kind");
        bool known = kind == "me" || kind == "them" || kind == "contact" || kind == "status" || kind == "time";
        out += "<p class=\"";
        out += known ? std::string_view(kind) : "them";
        out += "\">";
        out += f::str(message, "html");
        out += "</p>";
    }
    out += "</div>";
}

void image(std::string& out, const Json& b) {
    out += "<figure class=\"image\" contenteditable=\"false\"";
    if (const std::string& kind = f::str(b, "kind"); !kind.empty()) f::attr(out, "data-kind", kind);
    long size = f::number(b, "size", 0);
    // Only sizes 1 to 4 are written; 0 or anything outside that range leaves the attribute off.
    if (size >= 1 && size <= 4) out += " data-size=\"" + std::to_string(size) + "\"";
    if (const std::string& flow = f::str(b, "flow"); !flow.empty()) f::attr(out, "data-flow", flow);
    if (f::flag(b, "page")) out += " data-page=\"1\"";
    f::includeAttr(out, b);
    if (const std::string& qr = f::str(b, "qr"); !qr.empty()) f::attr(out, "data-qr", qr);
    // Keep flags are read from a figure too, so they are written back.
    f::keepAttrs(out, b);
    out += "><img";
    f::attr(out, "src", f::str(b, "src"));
    f::attr(out, "alt", f::str(b, "alt"));
    out += "/>";
    auto caption = b.find("caption");
    // A caption is written only when it is a string; an empty string still writes an empty
    // figcaption.
    if (caption != b.end() && caption->is_string()) {
        out += "<figcaption contenteditable=\"true\">";
        out += caption->get_ref<const std::string&>();
        out += "</figcaption>";
    }
    out += "</figure>";
}

void simple(std::string& out, std::string_view open, const Json& b, std::string_view content,
            std::string_view close) {
    out += open;
    f::includeAttr(out, b);
    out += '>';
    out += content;
    out += close;
}

void write(std::string& out, const Json& b) {
    // Records that are not objects write nothing, and so does an object whose type matches no
    // branch and which has no "html".
    if (!b.is_object()) return;
    const std::string& type = f::str(b, "type");
    if (type == "space") {
        simple(out, "<p", b, "<br/>", "</p>");
    } else if (type == "break" || type == "pagebreak") {
        out += type == "break" ? "<hr" : "<hr class=\"page-break\"";
        f::includeAttr(out, b);
        out += "/>";
    } else if (type == "subhead") {
        // The level is clamped to 1..5 and then raised by one, so level 1 gives h2 and level 9
        // gives h6.
        std::string tag = "h" + std::to_string(std::clamp(f::number(b, "level", 1), 1L, 5L) + 1);
        simple(out, "<" + tag + " class=\"subhead\"", b, f::str(b, "html"), "</" + tag + ">");
    } else if (type == "quote" || type == "verse") {
        quote(out, b, type == "verse");
    } else if (type == "note") {
        note(out, b);
    } else if (type == "center") {
        center(out, b);
    } else if (type == "list") {
        out += listEditorHTML(b);
    } else if (type == "table") {
        out += tableEditorHTML(b);
    } else if (type == "code") {
        code(out, b);
    } else if (type == "callout") {
        callout(out, b);
    } else if (type == "texts") {
        texts(out, b);
    } else if (type == "image") {
        image(out, b);
    } else if (type == "p" || b.contains("html")) {
        // Paragraphs, and any record of a kind this version does not know
        // that still carries text, so the text is not lost.
        simple(out, "<p", b, f::str(b, "html"), "</p>");
    }
}

}  // namespace

// Writes one block record; a non-object gives an empty string.
std::string blockEditorHTML(const Json& block) {
    std::string out;
    write(out, block);
    return out;
}

// Anything other than an array gives an empty string; the blocks are written one after another
// with no separator.
std::string blocksToEditorHTML(const Json& blocks) {
    std::string out;
    if (!blocks.is_array()) return out;
    for (const Json& b : blocks) write(out, b);
    return out;
}

}  // namespace orvelle::render
