/*
 * Builds the fixed XML parts of a WordprocessingML package as strings: styles, numbering,
 * settings, content types, package and part relationships, and core properties. It also holds the
 * helpers those parts share. xmlEscape drops characters XML 1.0 cannot hold and escapes markup
 * characters, and the parts here run titles, language, author and relationship targets through it.
 * readPicture turns a base64 image data address into bytes, a file extension and, when the header
 * can be read, its pixel size. Every part starts with the same declaration, and the Word parts
 * carry the namespace list from rootNamespaces.
 */
#include "core/ebook/docx_parts.h"

#include <array>
#include <ctime>

#include "core/base/base64.h"
#include "core/base/text.h"

namespace orvelle::ebook::docx {

namespace {

// Standalone declaration placed at the start of every part built here.
constexpr std::string_view XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Whether a code point may appear in XML 1.0 text. Below 0x20 only tab, newline and carriage
// return pass, and surrogate halves, FFFE and FFFF are rejected. xmlEscape drops whatever fails
// this test.
bool xmlChar(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF;
}

// Read unsigned integers at an offset with no bounds check, so callers must check the length
// first. For example, the bytes 01 00 give 256 from be16 and 1 from le16.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
unsigned be16(std::string_view b, std::size_t at) {
    return (unsigned(std::uint8_t(b[at])) << 8) | unsigned(std::uint8_t(b[at + 1]));
}
unsigned le16(std::string_view b, std::size_t at) {
    return unsigned(std::uint8_t(b[at])) | (unsigned(std::uint8_t(b[at + 1])) << 8);
}

// The frame size of a JPEG: the first start-of-frame marker's height and width.
bool jpegSize(std::string_view b, long& w, long& h) {
    // Start past the two-byte start-of-image marker, which the caller has already matched as FF
    // D8.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        // Each segment must begin with an FF byte. Anything else means the walk has lost its
        // place, so the size stays unknown.
        if (std::uint8_t(b[at]) != 0xFF) return false;
        std::uint8_t marker = std::uint8_t(b[at + 1]);
        // FF FF is fill padding, so step one byte and read the marker again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // Start of image, TEM and the restart markers D0 to D7 carry no length field, so they are
        // only two bytes long.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. The next segment therefore
        // starts 2 + length bytes on; a segment at 20 with length 16 moves the walk to 38.
        unsigned length = be16(b, at + 2);
        // Start-of-frame markers are C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // A frame body holds length (2 bytes), precision (1), height (2) and width (2). Height
        // therefore sits at at+5 and width at at+7, and the bound makes sure byte at+8 exists.
        if (frame && at + 9 <= b.size()) {
            h = be16(b, at + 5);
            w = be16(b, at + 7);
            return w > 0 && h > 0;
        }
        // A length below 2 cannot cover its own field, so the data is treated as unreadable.
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

// Writes one w:style element. custom marks the program's own styles and also adds qFormat so they
// appear among the quick styles. basedOnNormal only applies to paragraph styles, and nextNormal
// makes the following paragraph use Normal. The markup arguments are inserted as given.
std::string style(std::string_view type, std::string_view id, std::string_view name, std::string_view pPr,
                  std::string_view rPr, bool custom, bool basedOnNormal = true, bool nextNormal = false) {
    std::string out = "<w:style w:type=\"";
    out += type;
    out += '"';
    if (custom) out += " w:customStyle=\"1\"";
    out += " w:styleId=\"";
    out += id;
    out += "\"><w:name w:val=\"";
    out += name;
    out += "\"/>";
    if (basedOnNormal && type == "paragraph") out += "<w:basedOn w:val=\"Normal\"/>";
    if (nextNormal) out += "<w:next w:val=\"Normal\"/>";
    if (custom) out += "<w:qFormat/>";
    if (!pPr.empty()) out += "<w:pPr>" + std::string(pPr) + "</w:pPr>";
    if (!rPr.empty()) out += "<w:rPr>" + std::string(rPr) + "</w:rPr>";
    out += "</w:style>";
    return out;
}

// Sets both the regular and complex-script font size in half-points, so 24 gives 12 pt.
std::string size(int halfPoints) {
    std::string n = std::to_string(halfPoints);
    return "<w:sz w:val=\"" + n + "\"/><w:szCs w:val=\"" + n + "\"/>";
}

}  // namespace

// Namespace attributes for the root element of each Word part. mc:Ignorable lets readers that do
// not know w14 and w15 skip those elements instead of rejecting the file.
std::string rootNamespaces() {
    return std::string(" xmlns:w=\"") + std::string(NS_W) + "\" xmlns:r=\"" + std::string(NS_R) +
           "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
           " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" mc:Ignorable=\"w14 w15\"";
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Walks code points rather than bytes, so a multi-byte character is copied whole from start to
    // pos.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t c = text::nextCodePoint(text, pos);
        // A character XML cannot hold is dropped; pos has already moved past it.
        if (!xmlChar(c)) continue;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Newline, carriage return and tab become character references so they survive
            // attribute-value normalization, which would otherwise turn them into spaces.
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += "&#9;"; break;
            default: out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

// Formats epoch milliseconds as UTC whole seconds in W3CDTF form, truncating the fraction: 1500
// gives 1970-01-01T00:00:01Z.
std::string w3cTime(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Picture> readPicture(std::string_view address) {
    std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string head = text::toLower(address.substr(0, comma));
    // Only base64 image data addresses are accepted. The head is lowercased so the prefix and
    // ";base64" match in any case.
    if (!head.starts_with("data:image/") || head.find(";base64") == std::string::npos) return std::nullopt;
    // The MIME type runs from after "data:" to the first ';', which exists because ";base64" was
    // found. For example, "data:image/png;base64" gives "image/png".
    std::string_view mime = std::string_view(head).substr(5, head.find(';') - 5);
    Picture p;
    if (mime == "image/png") p.ext = "png";
    else if (mime == "image/jpeg" || mime == "image/jpg") p.ext = "jpg";
    else if (mime == "image/gif") p.ext = "gif";
    else return std::nullopt;
    // An empty decode result rejects the picture.
    p.bytes = base64Decode(address.substr(comma + 1));
    if (p.bytes.empty()) return std::nullopt;
    const std::string_view b = p.bytes;
    long w = 0, h = 0;
    bool measured = false;
    // The PNG IHDR chunk follows the 8-byte signature and an 8-byte chunk header. Width and height
    // are 32-bit big-endian values at offsets 16 and 20.
    if (p.ext == "png" && b.size() >= 24 && b.substr(12, 4) == "IHDR") {
        w = static_cast<long>(be32(b, 16));
        h = static_cast<long>(be32(b, 20));
        measured = w > 0 && h > 0;
    } else if (p.ext == "gif" && b.size() >= 10 && b.substr(0, 3) == "GIF") {
        w = le16(b, 6);
        h = le16(b, 8);
        measured = w > 0 && h > 0;
    } else if (p.ext == "jpg" && b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        measured = jpegSize(b, w, h);
    }
    // A picture whose size could not be read is still returned, with width and height left as
    // Picture sets them.
    if (measured) {
        p.width = w;
        p.height = h;
    }
    return p;
}

std::string relationshipsXml(const std::vector<Relationship>& rels) {
    std::string out(XML_HEAD);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& r : rels) {
        out += "<Relationship Id=\"" + r.id + "\" Type=\"";
        // commentsExtended takes its own relationship URI. Every other type is appended to the REL
        // prefix, so r.type must be the final segment of that URI.
        out += r.type == "commentsExtended" ? "http://schemas.microsoft.com/office/2011/relationships/commentsExtended"
                                            : std::string(REL) + r.type;
        out += "\" Target=\"" + xmlEscape(r.target) + "\"";
        // Marks the target as lying outside the package, so it is not resolved as a part inside
        // the archive.
        if (r.external) out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// Writes one abstract numbering definition per ListFormat, each with all nine Word levels,
// followed by one w:num per definition in the same order.
std::string numberingXml(const std::vector<ListFormat>& runs) {
    static constexpr std::array<std::string_view, 3> BULLETS = {"\u2022", "\u25E6", "\u25AA"};
    static constexpr std::array<std::string_view, 3> CYCLE = {"decimal", "lowerLetter", "lowerRoman"};
    std::string out(XML_HEAD);
    out += "<w:numbering" + rootNamespaces() + ">";
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const ListFormat& f = runs[k];
        out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(k) + "\">";
        out += "<w:multiLevelType w:val=\"hybridMultilevel\"/>";
        for (int l = 0; l < 9; ++l) {
            std::string format, levelText;
            if (f.ordered) {
                // For 'a' or 'A', every level of an ordered list uses that letter format.
                // Otherwise the levels cycle through decimal, lower letter and lower Roman, so l =
                // 3 is decimal again. Each level's text shows only its own counter, such as "%2.".
                format = f.ltype == "a" ? "lowerLetter" : f.ltype == "A" ? "upperLetter" : std::string(CYCLE[l % 3]);
                levelText = "%" + std::to_string(l + 1) + ".";
            } else {
                format = "bullet";
                // Bullets cycle through three glyphs by level.
                levelText = BULLETS[l % 3];
            }
            // The indent grows by 720 twips (half an inch) per level, so l = 1 sits at 1440. A
            // 360-twip hanging indent holds the marker.
            out += "<w:lvl w:ilvl=\"" + std::to_string(l) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + format +
                   "\"/><w:lvlText w:val=\"" + levelText + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" +
                   std::to_string(720 * (l + 1)) + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
        }
        out += "</w:abstractNum>";
    }
    // numId is k + 1 because a numId of 0 means no numbering in WordprocessingML. The list at
    // index k is therefore referenced as numId k + 1.
    for (std::size_t k = 0; k < runs.size(); ++k)
        out += "<w:num w:numId=\"" + std::to_string(k + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(k) +
               "\"/></w:num>";
    out += "</w:numbering>";
    return out;
}

std::string stylesXml(std::string_view language) {
    // The language is escaped once here and is used only in the run defaults.
    const std::string lang = xmlEscape(language);
    std::string out(XML_HEAD);
    out += "<w:styles" + rootNamespaces() + ">";
    // Document defaults are Georgia at 12 pt in the book's language, 6 pt (120 twips) after each
    // paragraph, and 1.5 line spacing (360 of 240ths).
    out += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\" w:cs=\"Georgia\"/>" +
           size(24) + "<w:lang w:val=\"" + lang +
           "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"360\" "
           "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    out += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
           "</w:style>";
    // Heading sizes in half-points, from 20 pt at level 1 down to 11 pt at level 6.
    static constexpr std::array<int, 6> HEADING_SIZES = {40, 32, 28, 26, 24, 22};
    for (int level = 1; level <= 6; ++level) {
        std::string n = std::to_string(level);
        // keepNext keeps a heading on the page with the paragraph after it. outlineLvl is
        // zero-based, so Heading1 gets outline level 0.
        std::string pPr = "<w:keepNext/><w:spacing w:before=\"" + std::string(level == 1 ? "480" : "240") +
                          "\" w:after=\"120\"/><w:outlineLvl w:val=\"" + std::to_string(level - 1) + "\"/>";
        // The lowercase built-in names such as "heading 1" let Word treat these as its own heading
        // styles.
        out += style("paragraph", "Heading" + n, "heading " + n, pPr, "<w:b/><w:bCs/>" + size(HEADING_SIZES[level - 1]),
                     false, true, true);
    }
    // Title, Subtitle and the other built-in styles pass custom as false, so they get no
    // customStyle flag and no qFormat.
    out += style("paragraph", "Title", "Title", "<w:jc w:val=\"center\"/>", size(56), false);
    out += style("paragraph", "Subtitle", "Subtitle", "<w:jc w:val=\"center\"/>", "<w:i/><w:iCs/>" + size(32), false);
    out += style("paragraph", "Caption", "Caption", "<w:jc w:val=\"center\"/>", "<w:i/><w:iCs/>" + size(20), false);
    out += style("paragraph", "TableText", "Table Text", "<w:spacing w:after=\"0\" w:line=\"276\" w:lineRule=\"auto\"/>",
                 size(21), false);
    out += style("paragraph", "ListBullet", "List Bullet", "", "", false);
    out += style("paragraph", "ListNumber", "List Number", "", "", false);
    out += style("paragraph", "FootnoteText", "footnote text", "", size(20), false);
    out += style("paragraph", "EndnoteText", "endnote text", "", size(20), false);
    out += style("paragraph", "Author", "Author", "<w:jc w:val=\"center\"/>", "", false);
    out += style("character", "CommentReference", "annotation reference", "", size(16), false);
    out += style("character", "FootnoteReference", "footnote reference", "", "<w:vertAlign w:val=\"superscript\"/>",
                 false);
    out += style("character", "EndnoteReference", "endnote reference", "", "<w:vertAlign w:val=\"superscript\"/>",
                 false);
    out += style("character", "Hyperlink", "Hyperlink", "", "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>", false);

    // The program's own styles: the Word import maps these names back to the
    // blocks they came from.
    const std::string callout =
        "<w:pBdr><w:left w:val=\"single\" w:sz=\"24\" w:space=\"8\" w:color=\"5A6B7D\"/></w:pBdr>"
        "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>";
    // The callout body and its title share the left bar, shading and indent, so together they draw
    // as one box.
    const std::string calloutIndent = "<w:ind w:left=\"360\" w:right=\"360\"/>";
    out += style("paragraph", "OrvelleBlockQuote", "Orvelle Block Quote", "<w:ind w:left=\"720\" w:right=\"720\"/>", "",
                 true);
    out += style("paragraph", "OrvelleVerse", "Orvelle Verse", "<w:ind w:left=\"720\"/>", "<w:i/><w:iCs/>", true);
    out += style("paragraph", "OrvelleAttribution", "Orvelle Attribution", "<w:jc w:val=\"right\"/>", "", true);
    out += style("paragraph", "OrvelleCenteredText", "Orvelle Centered Text", "<w:jc w:val=\"center\"/>", "", true);
    out += style("paragraph", "OrvelleFlushLeft", "Orvelle Flush Left", "<w:ind w:firstLine=\"0\"/>", "", true);
    out += style("paragraph", "OrvelleTextConversation", "Orvelle Text Conversation", "<w:ind w:left=\"360\"/>", "",
                 true);
    out += style("paragraph", "OrvelleWrittenNote", "Orvelle Written Note", "<w:ind w:left=\"720\"/>", "<w:i/><w:iCs/>",
                 true);
    out += style("paragraph", "OrvelleElementSubtitle", "Orvelle Element Subtitle", "<w:jc w:val=\"center\"/>",
                 "<w:i/><w:iCs/>", true);
    out += style("paragraph", "OrvelleCode", "Orvelle Code",
                 "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F0F0F0\"/><w:spacing w:after=\"0\" w:line=\"240\" "
                 "w:lineRule=\"auto\"/><w:ind w:left=\"360\"/>",
                 "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>" + size(19), true);
    out += style("paragraph", "OrvelleCallout", "Orvelle Callout", callout + calloutIndent, "", true);
    // keepNext keeps the callout title on the page with the callout body after it.
    out += style("paragraph", "OrvelleCalloutTitle", "Orvelle Callout Title", "<w:keepNext/>" + callout + calloutIndent,
                 "<w:b/><w:bCs/>", true);
    // Character styles take no basedOn, because style() adds it only for paragraph styles.
    out += style("character", "OrvelleSmallCaps", "Orvelle Small Caps", "", "<w:smallCaps/>", true);
    out += style("character", "OrvelleMonospace", "Orvelle Monospace", "",
                 "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>", true);
    out += style("character", "OrvelleSansSerif", "Orvelle Sans Serif", "",
                 "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>", true);
    out += "</w:styles>";
    return out;
}

std::string settingsXml() {
    std::string out(XML_HEAD);
    // The ids -1 and 0 name the separator and continuation separator notes, which the footnotes
    // and endnotes parts define.
    out += "<w:settings" + rootNamespaces() +
           "><w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/></w:footnotePr>"
           "<w:endnotePr><w:endnote w:id=\"-1\"/><w:endnote w:id=\"0\"/></w:endnotePr></w:settings>";
    return out;
}

std::string contentTypesXml(bool comments) {
    constexpr std::string_view WML = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    std::string out(XML_HEAD);
    // Images are covered by extension defaults for png, jpg and gif, the three extensions
    // readPicture can produce.
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"png\" ContentType=\"image/png\"/>"
           "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
           "<Default Extension=\"gif\" ContentType=\"image/gif\"/>";
    // Adds an Override for one Word part; type is the suffix after the shared wordprocessingml
    // prefix.
    auto part = [&](std::string_view name, std::string_view type) {
        out += "<Override PartName=\"";
        out += name;
        out += "\" ContentType=\"";
        out += WML;
        out += type;
        out += "\"/>";
    };
    part("/word/document.xml", "document.main+xml");
    part("/word/styles.xml", "styles+xml");
    part("/word/settings.xml", "settings+xml");
    part("/word/numbering.xml", "numbering+xml");
    part("/word/footnotes.xml", "footnotes+xml");
    part("/word/endnotes.xml", "endnotes+xml");
    out += "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    // The comments parts are declared only when asked, so this flag must match whether those parts
    // are written to the archive.
    if (comments) {
        part("/word/comments.xml", "comments+xml");
        part("/word/commentsExtended.xml", "commentsExtended+xml");
    }
    out += "</Types>";
    return out;
}

std::string packageRelsXml() {
    std::string out(XML_HEAD);
    // Package-level relationships: rId1 points to the main document and rId2 to the core
    // properties. These ids are local to this relationships file.
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"word/document.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
    return out;
}

std::string corePropertiesXml(std::string_view title, std::string_view author, std::string_view language,
                              std::int64_t nowMs) {
    std::string out(XML_HEAD);
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    out += "<dc:title>" + xmlEscape(title) + "</dc:title>";
    out += "<dc:creator>" + xmlEscape(author) + "</dc:creator>";
    out += "<dc:language>" + xmlEscape(language) + "</dc:language>";
    // The modified time carries the W3CDTF type that the core-properties schema asks for, written
    // from nowMs exactly as given.
    out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + w3cTime(nowMs) + "</dcterms:modified>";
    out += "</cp:coreProperties>";
    return out;
}

}  // namespace orvelle::ebook::docx
