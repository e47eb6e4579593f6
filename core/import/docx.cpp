// convertDocx: a Word file as the conversion record. The steps: the program's
// own conversation and written-note lines, comments, properties, the body
// through the style map, notes, chapter lines, full-page pictures.
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/docx_comments.h"
#include "core/import/docx_convert.h"
#include "core/import/formulas.h"
#include "core/import/docx_lines.h"
#include "core/import/docx_package.h"

namespace orvelle::import {

namespace {

using namespace docx;

// Creators that name the software or a placeholder account, not the author.
bool genericCreator(std::string_view name) {
    static const char* const GENERIC[] = {"python-docx", "microsoft office user", "windows user", "user",
                                          "author", "unknown", "admin", "administrator", "owner", "apache poi",
                                          "libreoffice", "pages", "google doc", "google docs"};
    std::string lower = text::toLower(text::trim(name));
    for (const char* g : GENERIC)
        if (lower == g) return true;
    return false;
}

// The package-level target of a relationship type, else the usual path.
std::string packagePart(const Relationships& rels, std::string_view type, std::string fallback) {
    for (const auto& [id, rel] : rels)
        if (rel.type == type && !rel.external) return rel.target;
    return fallback;
}

void readProperties(const zip::Reader& zip, const Relationships& packageRels, ConvertResult& result) {
    pugi::xml_document doc;
    if (!loadPart(zip, packagePart(packageRels, "core-properties", "docProps/core.xml"), doc)) return;
    for (pugi::xml_node n : doc.document_element().children()) {
        std::string_view name = localName(n);
        // The XML reader passes bytes through; the record must hold valid text.
        std::string value = text::trim(text::toValidUtf8(n.text().get()));
        if (name == "title") result.title = value;
        else if (name == "creator" && !genericCreator(value)) result.author = value;
    }
}

std::size_t countPictures(std::string_view html) {
    std::size_t n = 0;
    for (std::size_t at = html.find("<img"); at != std::string_view::npos; at = html.find("<img", at + 4)) ++n;
    return n;
}

// Pictures at least this share of the text block's height fill the page.
constexpr double FULL_PAGE_SHARE = 0.8;
constexpr std::int64_t EMU_PER_TWIP = 635;

void findFullPagePictures(const pugi::xml_node& body, const Converter& conv, std::string_view html,
                          ConvertResult& result) {
    if (conv.vmlPictures > 0 || conv.drawings.size() != countPictures(html)) return;
    pugi::xml_node sect;
    for (pugi::xml_node c : body.children())
        if (localName(c) == "sectPr") sect = c;
    if (!sect) return;
    std::int64_t height = std::atoll(attrByLocal(childByLocal(sect, "pgSz"), "h").value());
    pugi::xml_node mar = childByLocal(sect, "pgMar");
    std::int64_t top = std::llabs(std::atoll(attrByLocal(mar, "top").value()));
    std::int64_t bottom = std::llabs(std::atoll(attrByLocal(mar, "bottom").value()));
    std::int64_t text = (height - top - bottom) * EMU_PER_TWIP;
    if (text <= 0) return;
    for (const Drawing& d : conv.drawings)
        if (!d.src.empty() && static_cast<double>(d.heightEmu) >= FULL_PAGE_SHARE * static_cast<double>(text))
            result.fullPagePics.insert(d.src);
}

}  // namespace

Result<ConvertResult> convertDocx(std::string_view bytes, const ConvertOptions& options) {
    auto opened = zip::Reader::open(std::string(bytes), manuscriptZipLimits());
    if (!opened) return fail(opened.error());
    const zip::Reader& zip = *opened;
    if (holdsTooMuchText(zip, options.maxText)) return fail(tooMuchText(options.maxText));

    Relationships packageRels = readRelationships(zip, "");
    std::string mainPart = packagePart(packageRels, "officeDocument", "word/document.xml");
    if (!zip.has(mainPart)) return fail("That file isn’t a Word document: it has no text part.");
    pugi::xml_document doc;
    if (!loadPart(zip, mainPart, doc)) return fail("That Word document is damaged: its text can’t be read.");
    pugi::xml_node body = childByLocal(doc.document_element(), "body");
    if (!body) return fail("That Word document is damaged: its text can’t be read.");

    std::int64_t now = options.importTimeMs > 0 ? options.importTimeMs : nowMs();
    Relationships docRels = readRelationships(zip, mainPart);

    Styles styles;
    pugi::xml_document stylesDoc;
    if (loadPart(zip, packagePart(docRels, "styles", "word/styles.xml"), stylesDoc))
        styles.read(stylesDoc.document_element());
    Numbering numbering;
    pugi::xml_document numberingDoc;
    if (loadPart(zip, packagePart(docRels, "numbering", "word/numbering.xml"), numberingDoc))
        numbering.read(numberingDoc.document_element());

    markWordLines(body, styles);
    CommentThreads comments = readComments(zip, now);

    ConvertResult result;
    result.headingLevels = true;
    readProperties(zip, packageRels, result);
    // The language the document's text is set in ("en-GB"): the default run
    // properties of its styles.
    if (stylesDoc.document_element()) {
        pugi::xml_node defaults = childByLocal(stylesDoc.document_element(), "docDefaults");
        pugi::xml_node lang = childByLocal(childByLocal(childByLocal(defaults, "rPrDefault"), "rPr"), "lang");
        result.language = attrByLocal(lang, "val").value();
    }

    Converter conv(zip, styles, numbering, comments, now);
    conv.loadNotes(mainPart);
    conv.findLinkedPlaces(body);
    std::vector<Markup> blocks = conv.convertBlocks(body, mainPart);
    // A numbered list that does not start at one goes on from an earlier
    // one or was set to start there; manuscript import tells which.
    for (Markup& b : blocks)
        if (b.tag == "ol" && b.first > 1) b.attrs.emplace_back("start", std::to_string(b.first));
    std::string html = writeMarkup(blocks);
    html += conv.notes.listHTML();

    result.comments.insert(comments.records.begin(), comments.records.end());
    findFullPagePictures(body, conv, html, result);
    // promoteChapterLines leaves a document with a level-one heading as it
    // is, and would parse the whole text only to find that out.
    result.html = finishHTML(writesHeadingOne(blocks) ? html : promoteChapterLines(html));
    result.warnings = std::move(conv.warnings);
    if (conv.formulas) result.warnings.push_back(formulasAsText(conv.formulas));
    return result;
}

}  // namespace orvelle::import
