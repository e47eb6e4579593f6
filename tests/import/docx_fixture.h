// Small Word files built in the tests: the parts a case needs, wrapped in the
// package around them.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/base/zip.h"

namespace orvelle::import::testing {

// Each field holds a fragment, not a whole part: makeDocx wraps it in its part's root element and
// the namespace declarations. When numbering, footnotes, endnotes, comments, commentsExtended or
// core is empty, makeDocx leaves that part out of the package. Body, styles and rels are always
// written, even when empty.
struct DocxParts {
    std::string body;              // inside <w:body>
    std::string styles;            // <w:style> elements
    std::string numbering;         // inside <w:numbering>
    std::string footnotes;         // <w:footnote> elements
    std::string endnotes;          // <w:endnote> elements
    std::string comments;          // <w:comment> elements
    std::string commentsExtended;  // <w15:commentEx> elements
    // Appended after the four fixed relationships with ids rIdS, rIdN, rIdF and rIdE. makeDocx
    // writes no relationship for comments.xml or commentsExtended.xml, so a relationship pointing
    // at them can only come through this field.
    std::string rels;              // extra <Relationship> elements of the document
    std::string core;              // inside <cp:coreProperties>
    // Each pair is added unchanged, in order, after every generated part, e.g. an image that a
    // relationship in rels targets.
    std::vector<std::pair<std::string, std::string>> files;  // more entries: name, bytes
};

// Starts with a space so it can follow an element name directly, as in "<w:styles" +
// WORD_NAMESPACES + ">". Every Word part's root carries all of these declarations, so a fragment
// may use any of the prefixes without declaring it.
inline const char* WORD_NAMESPACES =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";

// Builds the package in memory in a fixed order: content types with a single xml default, package
// relationships to the document and core properties, the document, its relationships, styles, then
// the optional parts and finally the extra files. Results of each add are discarded, and the bytes
// come from finish.
inline std::string makeDocx(const DocxParts& parts) {
    // Shared prefix of the relationship types; "officeDocument", "styles", "numbering",
    // "footnotes" and "endnotes" are appended to it.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    zip::Writer w;
    (void)w.add("[Content_Types].xml",
                "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    (void)w.add("_rels/.rels",
                "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"word/document.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                "</Relationships>");
    (void)w.add("word/document.xml", std::string("<?xml version=\"1.0\"?><w:document") + WORD_NAMESPACES +
                                          "><w:body>" + parts.body + "</w:body></w:document>");
    (void)w.add("word/_rels/document.xml.rels",
                "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rIdS\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rIdN\" Type=\"" + rel + "numbering\" Target=\"numbering.xml\"/>"
                "<Relationship Id=\"rIdF\" Type=\"" + rel + "footnotes\" Target=\"footnotes.xml\"/>"
                "<Relationship Id=\"rIdE\" Type=\"" + rel + "endnotes\" Target=\"endnotes.xml\"/>" +
                parts.rels + "</Relationships>");
    (void)w.add("word/styles.xml", std::string("<?xml version=\"1.0\"?><w:styles") + WORD_NAMESPACES + ">" +
                                        parts.styles + "</w:styles>");
    // A part is written only when its fragment has content. document.xml.rels always lists
    // numbering, footnotes and endnotes, and _rels/.rels always lists core properties, so a
    // minimal fixture has relationships whose targets are absent from the package.
    if (!parts.numbering.empty())
        (void)w.add("word/numbering.xml", std::string("<?xml version=\"1.0\"?><w:numbering") + WORD_NAMESPACES +
                                               ">" + parts.numbering + "</w:numbering>");
    // A separator footnote with id -1 is always put ahead of the caller's footnotes, so the reader
    // meets one whenever footnotes.xml exists.
    if (!parts.footnotes.empty())
        (void)w.add("word/footnotes.xml", std::string("<?xml version=\"1.0\"?><w:footnotes") + WORD_NAMESPACES +
                                               "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>" +
                                               parts.footnotes + "</w:footnotes>");
    if (!parts.endnotes.empty())
        (void)w.add("word/endnotes.xml", std::string("<?xml version=\"1.0\"?><w:endnotes") + WORD_NAMESPACES + ">" +
                                              parts.endnotes + "</w:endnotes>");
    if (!parts.comments.empty())
        (void)w.add("word/comments.xml", std::string("<?xml version=\"1.0\"?><w:comments") + WORD_NAMESPACES + ">" +
                                              parts.comments + "</w:comments>");
    if (!parts.commentsExtended.empty())
        (void)w.add("word/commentsExtended.xml", std::string("<?xml version=\"1.0\"?><w15:commentsEx") +
                                                      WORD_NAMESPACES + ">" + parts.commentsExtended +
                                                      "</w15:commentsEx>");
    // Gets only the cp and dc declarations, not WORD_NAMESPACES, so core fragments can use those
    // two prefixes or must declare their own.
    if (!parts.core.empty())
        (void)w.add("docProps/core.xml",
                    "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
                    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + parts.core + "</cp:coreProperties>");
    for (const auto& [name, bytes] : parts.files) (void)w.add(name, bytes);
    // The archive bytes, moved out of the value finish returns.
    return std::move(*w.finish());
}

// A paragraph of one run of text, with optional paragraph and run properties.
inline std::string para(const std::string& text, const std::string& pPr = "", const std::string& rPr = "") {
    // Text is inserted raw, so & and < must already be escaped; xml:space="preserve" keeps leading
    // and trailing spaces. An empty pPr or rPr drops that wrapper entirely. Example: para("Hi",
    // "<w:jc w:val=\"center\"/>") gives <w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t
    // xml:space="preserve">Hi</w:t></w:r></w:p>.
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r>" +
           (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r></w:p>";
}

// styleId is the id given to paragraphStyle, not the display name. The pStyle goes first in pPr,
// with morePPr after it.
inline std::string styled(const std::string& text, const std::string& styleId, const std::string& morePPr = "") {
    return para(text, "<w:pStyle w:val=\"" + styleId + "\"/>" + morePPr);
}

// body is placed after the name inside the style, e.g. a <w:pPr> or <w:basedOn> element.
inline std::string paragraphStyle(const std::string& id, const std::string& name, const std::string& body = "") {
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/>" + body +
           "</w:style>";
}

// Always writes an rPr, which is empty when rPr is "".
inline std::string characterStyle(const std::string& id, const std::string& name, const std::string& rPr = "") {
    return "<w:style w:type=\"character\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/><w:rPr>" + rPr +
           "</w:rPr></w:style>";
}

// Random ids ("t" + uid, "m" + uid) written as "ID", so output can be compared.
inline std::string maskIds(std::string html) {
    // Each attribute is handled in its own pass. Every occurrence has its value, from just after
    // the opening quote to the next quote, replaced. Example: data-tc="t42" becomes data-tc="ID".
    for (const char* attr : {"data-tc=\"", "data-cmt=\""}) {
        std::string key = attr;
        // The next search starts one past the key just found, so it cannot match the same key
        // again.
        for (std::size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
            std::size_t start = at + key.size();
            std::size_t end = html.find('"', start);
            html.replace(start, end - start, "ID");
        }
    }
    return html;
}

}  // namespace orvelle::import::testing
