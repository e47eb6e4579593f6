// Print fonts as the typesetter and the writers see them. A FontFace is one
// font file loaded once; shaping turns text into a ShapedRun (glyph ids with
// advances) with ligatures, contextual alternates and kerning turned off, so
// that what the layout measures is exactly what the PDF and the preview draw.
// Text set with even spacing is shaped as a book is (kerning, standard
// ligatures, the font's small capitals); its ShapedRun travels in the text
// operation to every writer, so that they draw the glyphs that were measured.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace orvelle::print {

// One glyph of a shaped run, in font units.
struct ShapedGlyph {
    std::uint32_t id = 0;
    std::int32_t advance = 0;   // horizontal advance
    std::int32_t xOffset = 0;   // mark placement from GPOS, if any
    std::int32_t yOffset = 0;
    std::uint32_t cluster = 0;  // byte offset of its characters in the run's text
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;
    std::int64_t advance = 0;   // sum of the glyphs' advances, font units
    bool empty() const { return glyphs.empty(); }
};

class FontFace {
public:
    // Loads a TrueType or OpenType (CFF) font from its bytes. Fails with
    // "That font couldn’t be read." for anything HarfBuzz cannot open or
    // that has no glyphs.
    static Result<std::shared_ptr<const FontFace>> load(std::string bytes);

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& bytes() const;
    unsigned unitsPerEm() const;
    // OpenType with CFF outlines (the file begins with "OTTO").
    bool isCff() const;
    // The PostScript name, or a name made from the family when it has none.
    const std::string& postScriptName() const;

    bool covers(char32_t c) const;
    // Metrics in em.
    double ascent() const;
    double descent() const;   // positive below the baseline
    double capHeight() const; // the OS/2 cap height, else 0.7 × ascent
    // The glyph's nominal advance in font units (the font's hmtx width).
    std::int32_t glyphAdvance(std::uint32_t glyph) const;
    // The font's bounding box in font units: xMin, yMin, xMax, yMax.
    std::array<std::int16_t, 4> boundingBox() const;

    // Shapes text (UTF-8) without ligatures, contextual forms or kerning.
    ShapedRun shape(std::string_view text) const;
    // The advance width of text at a size in points; cached per text.
    double measure(std::string_view text, double size) const;
    // The kerning between two characters in em, read with kerning on:
    // negative when the pair moves closer.
    double kerning(char32_t left, char32_t right) const;

    // Book shaping, for text set with even spacing: SET_KERNING turns on
    // kerning and the standard ligatures, SET_SMALL_CAPS the font's own small
    // capitals for lower-case letters. Measuring and drawing both use it, so
    // the widths are the drawn ones.
    ShapedRun shapeSet(std::string_view text, unsigned features) const;
    double measureSet(std::string_view text, double size, unsigned features) const;
    // The font has small capitals of its own (an `smcp` substitution).
    bool hasSmallCaps() const;

    struct Impl;

private:
    ShapedRun shapeUncached(std::string_view text, unsigned features) const;
    explicit FontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The features of book shaping (FontFace::shapeSet).
inline constexpr unsigned SET_KERNING = 1;
inline constexpr unsigned SET_SMALL_CAPS = 2;

// The slant of a face drawn in place of a missing italic: the shear of about
// 11° that both the PDF and the preview apply.
inline constexpr double FAUX_SLANT = 0.1944;

}  // namespace orvelle::print
