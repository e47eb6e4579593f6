/*
 * Refines a conversation style and a written-note style into finer styles by reading each
 * paragraph's indent, alignment and bold runs. markWordLines looks both styles up by name and
 * walks every paragraph under the body. It resolves each paragraph's left indent from direct
 * formatting or from the style, and picks a finer style name. It then rewrites pStyle to that name
 * with spaces removed, and registers the style when the Styles table lacks it. The helpers only
 * read the XML, except setStyle, which edits the paragraph's pStyle value.
 */
#include "core/import/docx_lines.h"

#include <cstdlib>
#include <string>

#include "core/base/text.h"
#include "core/import/docx_package.h"

namespace orvelle::import::docx {

namespace {

// Two inches: the export indents sent messages and deep note lines further
// than this, and no other layout of those styles comes close.
constexpr long DEEP_INDENT_TWIPS = 2880;
// Contact names are short bold lines; a bold message is longer than this.
constexpr std::size_t CONTACT_NAME_MAX = 60;

long directIndent(const pugi::xml_node& pPr, std::string_view side) {
    pugi::xml_attribute a = attrByLocal(childByLocal(pPr, "ind"), side);
    // -1 marks an absent attribute so callers can fall back; a non-numeric value reads as 0.
    return a ? std::atol(a.value()) : -1;
}

// True when the paragraph has text and every run that holds text is bold.
bool allTextBold(const pugi::xml_node& p, std::size_t& length) {
    bool any = false;
    length = 0;
    // Descendant runs, so runs inside hyperlinks or fields count too; length is counted in UTF-16
    // units.
    for (pugi::xpath_node xr : p.select_nodes(".//*[local-name()='r']")) {
        pugi::xml_node r = xr.node();
        std::string textOf;
        for (pugi::xml_node t : r.children())
            if (localName(t) == "t") textOf += t.text().get();
        if (textOf.empty()) continue;
        any = true;
        length += text::utf16Length(textOf);
        if (!onOff(childByLocal(childByLocal(r, "rPr"), "b"))) return false;
    }
    return any;
}

void setStyle(pugi::xml_node pPr, std::string_view id) {
    pugi::xml_node ps = childByLocal(pPr, "pStyle");
    attrByLocal(ps, "val").set_value(std::string(id).c_str());
}

}  // namespace

void markWordLines(pugi::xml_node body, Styles& styles) {
    std::string convo = styles.idByName("Orvelle Text Conversation");
    if (convo.empty()) convo = styles.idByName("Vellum Text Conversation");
    std::string note = styles.idByName("Orvelle Written Note");
    if (note.empty()) note = styles.idByName("Vellum Written Note");
    if (convo.empty() && note.empty()) return;

    for (pugi::xpath_node xn : body.select_nodes(".//*[local-name()='p']")) {
        pugi::xml_node p = xn.node();
        pugi::xml_node pPr = childByLocal(p, "pPr");
        std::string style = attrByLocal(childByLocal(pPr, "pStyle"), "val").value();
        if (style.empty()) continue;
        long left = directIndent(pPr, "left");
        // Direct left first, then direct start, then the style's own left indent.
        if (left < 0) left = directIndent(pPr, "start");
        if (left < 0) left = styles.indentLeft(style);
        const char* finer = nullptr;
        if (style == convo) {
            std::size_t length = 0;
            // Deep indent wins over boldness: a bold line indented two inches or more is a sent
            // message.
            if (left >= DEEP_INDENT_TWIPS) finer = "Vamel Sent Message";
            else if (allTextBold(p, length) && length < CONTACT_NAME_MAX) finer = "Vamel Contact Name";
        } else if (style == note) {
            // Checked in order: deep indent, centred, right or end, then a first-line indent of
            // exactly "0"; a note paragraph that matches none keeps its style.
            std::string_view jc = attrByLocal(childByLocal(pPr, "jc"), "val").value();
            pugi::xml_attribute first = attrByLocal(childByLocal(pPr, "ind"), "firstLine");
            if (left >= DEEP_INDENT_TWIPS) finer = "Vamel Note Deep";
            else if (jc == "center") finer = "Vamel Note Center";
            else if (jc == "right" || jc == "end") finer = "Vamel Note Right";
            else if (first && std::string_view(first.value()) == "0") finer = "Vamel Note Left";
        }
        if (!finer) continue;
        std::string id;
        // The style id is the name without spaces, e.g. "Vamel Note Deep" becomes "VamelNoteDeep".
        for (const char* c = finer; *c; ++c)
            if (*c != ' ') id += *c;
        setStyle(pPr, id);
        // Added once; later paragraphs of the same finer style find it already there.
        if (!styles.find(id)) {
            Style s;
            s.id = id;
            s.name = finer;
            s.type = "paragraph";
            styles.add(std::move(s));
        }
    }
}

}  // namespace orvelle::import::docx
