// What the painters that draw with cairo (page pictures, the cover) share:
// a font face over one of our fonts (one FreeType library serves them all),
// and decoded pixels copied into an image surface.
#pragma once
#include <memory>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvelle::print {

class FontFace;
struct Pixels;

// A new reference the caller destroys; null when FreeType cannot read the
// font. The face keeps the font's bytes alive for as long as cairo keeps it.
cairo_font_face_t* cairoFontFace(const std::shared_ptr<const FontFace>& font);

// Copies `pixels` (grey or RGB, with optional alpha) into `surface`, an
// ARGB32 image surface of the same size, premultiplied as cairo wants it.
void fillSurface(cairo_surface_t* surface, const Pixels& pixels);

}  // namespace orvelle::print
