// A cairo font face over one of our fonts, for the painters that draw with
// cairo (page pictures, the cover). One FreeType library serves them all.
#pragma once
#include <memory>

typedef struct _cairo_font_face cairo_font_face_t;

namespace orvelle::print {

class FontFace;

// A new reference the caller destroys; null when FreeType cannot read the
// font. The face keeps the font's bytes alive for as long as cairo keeps it.
cairo_font_face_t* cairoFontFace(const std::shared_ptr<const FontFace>& font);

}  // namespace orvelle::print
