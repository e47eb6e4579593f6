/*
 * Embeds the PDF's fonts as Type0 composite fonts with Identity-H encoding, so content streams
 * name glyphs directly by id. resource registers a font and reserves its object number while pages
 * are written, and use records, per glyph id, the characters that glyph stands for. write then
 * emits, for each font, the font program (a subset where allowed), a descriptor, a CID font with
 * widths and a ToUnicode CMap, and puts the Type0 font into the object reserved earlier. The glyph
 * map that use fills drives the subset, its name tag, the width array and the CMap alike, so every
 * drawn run must pass through use before write.
 */
#include "core/print/pdf_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <hb-subset.h>

#include "core/base/text.h"

namespace orvelle::print {

namespace {

// Owning wrappers that destroy their HarfBuzz object at scope exit, so every early return in
// glyphSubset releases what was made. HbInput checks for null because its creator can fail.
struct HbBlob {
    hb_blob_t* p;
    ~HbBlob() { hb_blob_destroy(p); }
};
struct HbFace {
    hb_face_t* p;
    ~HbFace() { hb_face_destroy(p); }
};
struct HbInput {
    hb_subset_input_t* p;
    ~HbInput() {
        if (p) hb_subset_input_destroy(p);
    }
};

// The font's licence (OS/2 fsType bit 8) may forbid subsetting; such a
// font goes in whole.
bool subsettingForbidden(hb_face_t* face) {
    HbBlob os2{hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'))};
    unsigned length = 0;
    const char* data = hb_blob_get_data(os2.p, &length);
    if (!data || length < 10) return false;
    // fsType is read big-endian from bytes 8–9 of the table. A missing or too-short table counts
    // as allowing subsetting.
    unsigned fsType = (static_cast<unsigned char>(data[8]) << 8) | static_cast<unsigned char>(data[9]);
    return (fsType & 0x0100) != 0;
}

// Only the glyphs the pages draw, each keeping its id (the content streams
// name glyphs by id), and none of the tables a PDF reader never looks at.
// Nothing when the licence forbids it or the subsetter fails: the whole
// font is embedded then.
std::optional<std::string> glyphSubset(const std::string& bytes, const std::map<std::uint32_t, std::u32string>& glyphs) {
    HbBlob blob{hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                               nullptr)};
    HbFace face{hb_face_create(blob.p, 0)};
    // A face with no glyphs, as when the bytes cannot be read, gives no subset.
    if (hb_face_get_glyph_count(face.p) == 0 || subsettingForbidden(face.p)) return std::nullopt;
    HbInput input{hb_subset_input_create_or_fail()};
    if (!input.p) return std::nullopt;
    hb_set_t* ids = hb_subset_input_glyph_set(input.p);
    // Only the recorded glyph ids are requested. The unicode set is cleared so that no glyphs are
    // pulled in through the character map.
    for (const auto& [glyph, text] : glyphs) hb_set_add(ids, glyph);
    hb_set_clear(hb_subset_input_unicode_set(input.p));
    hb_set_t* drop = hb_subset_input_set(input.p, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                         HB_TAG('k', 'e', 'r', 'n'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
                         HB_TAG('M', 'A', 'T', 'H')})
        hb_set_add(drop, tag);
    // Kept ids stay valid for the widths and the content streams; unrequested ids are left empty.
    hb_subset_input_set_flags(input.p, HB_SUBSET_FLAGS_RETAIN_GIDS);
    HbFace subset{hb_subset_or_fail(face.p, input.p)};
    if (!subset.p) return std::nullopt;
    HbBlob out{hb_face_reference_blob(subset.p)};
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.p, &length);
    // A result no smaller than the original is discarded, and the whole font is embedded instead.
    if (!data || length < 4 || length >= bytes.size()) return std::nullopt;
    return std::string(data, length);
}

// The six capitals that name a subset ("ABCDEF+Name"), from the glyphs it
// holds, so that the same subset always gets the same name.
std::string subsetTag(const std::map<std::uint32_t, std::u32string>& glyphs, const std::string& name) {
    // Hashes the name's bytes, then the glyph ids in ascending map order. The hash is read as six
    // base-26 digits, each turned into a capital.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char c : name) mix(static_cast<unsigned char>(c));
    for (const auto& [glyph, text] : glyphs) mix(glyph);
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + h % 26);
        h /= 26;
    }
    return tag + "+";
}

// Four upper-case hex digits of the low 16 bits, the form used for CMap codes and UTF-16 units.
std::string hex4(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return buffer;
}

// Characters beyond the BMP become surrogate pairs, eight digits in all: U+1F600 gives D83DDE00.
std::string utf16Hex(const std::u32string& text) {
    std::string utf8;
    for (char32_t c : text) text::appendUtf8(utf8, c);
    std::string out;
    for (char16_t unit : text::toUtf16(utf8)) out += hex4(unit);
    return out;
}

// Glyphs with no text, such as the one write adds for id 0 or the later glyphs of a cluster, get
// no entry.
std::string toUnicodeCMap(const std::map<std::uint32_t, std::u32string>& glyphs) {
    std::vector<std::pair<std::uint32_t, const std::u32string*>> entries;
    for (const auto& [glyph, text] : glyphs)
        if (!text.empty()) entries.emplace_back(glyph, &text);
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A bfchar block holds at most 100 entries.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        // With 250 entries the blocks hold 100, 100 and 50.
        std::size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i)
            out += "<" + hex4(entries[i].first) + "> <" + utf16Hex(*entries[i].second) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

}  // namespace

double PdfFonts::pdfWidth(const FontFace& font, std::uint32_t glyph) {
    // Scales to 1000 units per em: an advance of 1024 in a 2048-unit font gives 500.
    return font.glyphAdvance(glyph) * 1000.0 / font.unitsPerEm();
}

const std::string& PdfFonts::resource(PdfFile& file, const std::shared_ptr<const FontFace>& font) {
    auto found = fonts_.find(font.get());
    if (found != fonts_.end()) return found->second.resource;
    // The entry is inserted before the size is read, so the first font is "F1", the next "F2", and
    // so on. The object number is reserved now so that page resources can refer to it before write
    // fills it.
    Embedded& entry = fonts_[font.get()];
    entry.font = font;
    entry.resource = "F" + std::to_string(fonts_.size());
    entry.object = file.reserve();
    return entry.resource;
}

int PdfFonts::objectOf(const FontFace& font) const {
    auto found = fonts_.find(&font);
    // 0 means the font was never registered through resource.
    return found == fonts_.end() ? 0 : found->second.object;
}

// Clusters are byte offsets into utf8. A cluster's text runs to the next larger cluster in the
// run, or to the end of the text. With clusters 0, 0, 3, the first glyph gets bytes 0–3, the
// second gets nothing and the third gets bytes 3 to the end. Fonts not registered through resource
// are ignored.
void PdfFonts::use(const FontFace& font, const ShapedRun& run, std::string_view utf8) {
    auto found = fonts_.find(&font);
    if (found == fonts_.end()) return;
    auto& glyphs = found->second.glyphs;
    // Each cluster's characters go to its first glyph; further glyphs of the
    // same cluster stand for nothing, so copied text is not doubled.
    std::vector<std::uint32_t> starts;
    for (const auto& g : run.glyphs) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // UINT32_MAX marks that no glyph has been seen yet. Comparing with the previous glyph only
    // lets a run whose clusters descend still split correctly.
    std::uint32_t previous = UINT32_MAX;
    for (const auto& g : run.glyphs) {
        std::u32string chars;
        if (g.cluster != previous) {
            auto next = std::upper_bound(starts.begin(), starts.end(), g.cluster);
            std::size_t end = next == starts.end() ? utf8.size() : *next;
            std::size_t pos = std::min<std::size_t>(g.cluster, utf8.size());
            while (pos < end && pos < utf8.size()) chars += text::nextCodePoint(utf8, pos);
        }
        previous = g.cluster;
        auto& mapped = glyphs[g.id];
        // A glyph id keeps the first non-empty text it was given; an empty mapping can still be
        // filled by a later run.
        if (mapped.empty()) mapped = chars;
    }
}

void PdfFonts::write(PdfFile& file) {
    for (auto& [key, entry] : fonts_) {
        const FontFace& font = *entry.font;
        // Glyph 0 is always included, so it is kept in the subset and has a width.
        entry.glyphs.try_emplace(0);
        bool cff = font.isCff();
        std::optional<std::string> subset = glyphSubset(font.bytes(), entry.glyphs);
        // Only a subset gets the "ABCDEF+" prefix; a whole font keeps its plain PostScript name.
        const std::string name = subset ? subsetTag(entry.glyphs, font.postScriptName()) + font.postScriptName()
                                         : font.postScriptName();
        double scale = 1000.0 / font.unitsPerEm();

        int descendant = file.reserve();
        int descriptor = file.reserve();
        int program = file.reserve();
        int toUnicode = file.reserve();

        // The glyphs drawn, or the whole font file where its licence says so.
        const std::string& data = subset ? *subset : font.bytes();
        // CFF-based fonts are embedded as OpenType in FontFile3, and others as TrueType with
        // /Length1 giving the program's length.
        if (cff)
            file.stream(program, "/Subtype /OpenType", data, true);
        else
            file.stream(program, "/Length1 " + std::to_string(data.size()), data, true);

        auto box = font.boundingBox();
        // The box is in font units and is scaled by 1000 / unitsPerEm. Ascent, descent and cap
        // height are multiplied by 1000 directly, so they are taken as fractions of the em, and
        // descent is negated.
        file.object(descriptor, "<< /Type /FontDescriptor /FontName " + pdfName(name) +
                                    " /Flags 4 /FontBBox [" + pdfNumber(box[0] * scale) + " " +
                                    pdfNumber(box[1] * scale) + " " + pdfNumber(box[2] * scale) + " " +
                                    pdfNumber(box[3] * scale) + "] /ItalicAngle 0 /Ascent " +
                                    pdfNumber(font.ascent() * 1000) + " /Descent " +
                                    pdfNumber(-font.descent() * 1000) + " /CapHeight " +
                                    pdfNumber(font.capHeight() * 1000) + " /StemV 80 " +
                                    (cff ? "/FontFile3 " : "/FontFile2 ") + std::to_string(program) + " 0 R >>");

        // Widths of consecutive glyph ids share one list.
        std::string widths = "[";
        // Glyphs 0, 3, 4, 5 and 9 give "[0 [w0] 3 [w3 w4 w5] 9 [w9]]". A new list opens whenever
        // an id does not follow the previous one.
        std::uint32_t expected = UINT32_MAX;
        for (const auto& [glyph, text] : entry.glyphs) {
            if (glyph != expected) {
                if (expected != UINT32_MAX) widths += "] ";
                widths += std::to_string(glyph) + " [";
            } else {
                widths += " ";
            }
            widths += pdfNumber(pdfWidth(font, glyph));
            expected = glyph + 1;
        }
        widths += "]]";

        // For TrueType, /CIDToGIDMap /Identity makes each CID the glyph id, which RETAIN_GIDS
        // keeps valid in the subset.
        file.object(descendant, std::string("<< /Type /Font /Subtype ") + (cff ? "/CIDFontType0" : "/CIDFontType2") +
                                    " /BaseFont " + pdfName(name) +
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                    " /FontDescriptor " + std::to_string(descriptor) + " 0 R /W " + widths +
                                    (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
        file.stream(toUnicode, "", toUnicodeCMap(entry.glyphs), true);
        // The Type0 font fills the object that resource reserved, tying page references to this
        // font's parts.
        file.object(entry.object, "<< /Type /Font /Subtype /Type0 /BaseFont " + pdfName(name) +
                                      " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) +
                                      " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
    }
}

}  // namespace orvelle::print
