#include "core/print/pdf_fonts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/base/text.h"

namespace orvelle::print {

namespace {

std::string hex4(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return buffer;
}

std::string utf16Hex(const std::u32string& text) {
    std::string utf8;
    for (char32_t c : text) text::appendUtf8(utf8, c);
    std::string out;
    for (char16_t unit : text::toUtf16(utf8)) out += hex4(unit);
    return out;
}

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
    return font.glyphAdvance(glyph) * 1000.0 / font.unitsPerEm();
}

const std::string& PdfFonts::resource(PdfFile& file, const std::shared_ptr<const FontFace>& font) {
    auto found = fonts_.find(font.get());
    if (found != fonts_.end()) return found->second.resource;
    Embedded& entry = fonts_[font.get()];
    entry.font = font;
    entry.resource = "F" + std::to_string(fonts_.size());
    entry.object = file.reserve();
    return entry.resource;
}

int PdfFonts::objectOf(const FontFace& font) const {
    auto found = fonts_.find(&font);
    return found == fonts_.end() ? 0 : found->second.object;
}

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
        if (mapped.empty()) mapped = chars;
    }
}

void PdfFonts::write(PdfFile& file) {
    for (auto& [key, entry] : fonts_) {
        const FontFace& font = *entry.font;
        entry.glyphs.try_emplace(0);
        bool cff = font.isCff();
        const std::string& name = font.postScriptName();
        double scale = 1000.0 / font.unitsPerEm();

        int descendant = file.reserve();
        int descriptor = file.reserve();
        int program = file.reserve();
        int toUnicode = file.reserve();

        // The whole font file goes in, as it was measured.
        const std::string& data = font.bytes();
        if (cff)
            file.stream(program, "/Subtype /OpenType", data, true);
        else
            file.stream(program, "/Length1 " + std::to_string(data.size()), data, true);

        auto box = font.boundingBox();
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

        file.object(descendant, std::string("<< /Type /Font /Subtype ") + (cff ? "/CIDFontType0" : "/CIDFontType2") +
                                    " /BaseFont " + pdfName(name) +
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                    " /FontDescriptor " + std::to_string(descriptor) + " 0 R /W " + widths +
                                    (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
        file.stream(toUnicode, "", toUnicodeCMap(entry.glyphs), true);
        file.object(entry.object, "<< /Type /Font /Subtype /Type0 /BaseFont " + pdfName(name) +
                                      " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) +
                                      " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
    }
}

}  // namespace orvelle::print
