// Fonts in the PDF: each font file used is embedded once, subset to the
// glyphs drawn with their ids kept (the content streams name the shaped
// glyph ids directly), or whole when its licence forbids subsetting, as a
// composite font
// with the Identity-H encoding, the used glyphs' widths, and a ToUnicode map
// so that text copied or searched in the PDF gives back the book's words.
// TrueType outlines embed as CIDFontType2 (FontFile2); CFF outlines as
// CIDFontType0 with the OpenType file itself (FontFile3, subtype OpenType)
// and no CIDToGIDMap, since that map means nothing for CFF glyphs.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/print/pdf_objects.h"
#include "core/print/shaping.h"

namespace orvelle::print {

class PdfFonts {
public:
    // The resource name ("F1") for a font, reserving its object on first use.
    const std::string& resource(PdfFile& file, const std::shared_ptr<const FontFace>& font);
    int objectOf(const FontFace& font) const;
    // Records the glyphs a run draws and the text each stands for.
    void use(const FontFace& font, const ShapedRun& run, std::string_view text);
    // Writes every font used; call once, after the last page.
    void write(PdfFile& file);

    // Width of a glyph as the PDF gives it (thousandths of an em).
    static double pdfWidth(const FontFace& font, std::uint32_t glyph);

private:
    struct Embedded {
        std::shared_ptr<const FontFace> font;
        std::string resource;
        int object = 0;
        std::map<std::uint32_t, std::u32string> glyphs;  // glyph id -> the text it stands for
    };
    std::map<const FontFace*, Embedded> fonts_;
};

}  // namespace orvelle::print
