// Pictures inside manuscripts are judged by the size their header claims
// before the rest of them is unpacked: a few kilobytes of a Word, OpenDocument,
// EPUB or RTF file can hold a picture claiming billions of pixels, which
// would take gigabytes once anything decoded it. Such a picture is left out,
// the text around it comes in, and the import says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/manuscript.h"

namespace orvelle::import {
namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG signature and header claiming width × height, then `padding` zero
// bytes standing for its pixel data (decoders never get that far here).
std::string pngClaiming(std::uint32_t width, std::uint32_t height, std::size_t padding) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x00\x00\x00\x00", 5) + be32(0) + std::string(padding, '\0');
}

// A JPEG whose frame header claims width × height.
std::string jpegClaiming(std::uint16_t width, std::uint16_t height) {
    auto be16 = [](std::uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    return std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7) + be16(height) + be16(width) +
           std::string("\x01\x01\x11\x00\xFF\xD9", 6);
}

struct Entry {
    std::string name;
    std::string bytes;
};

// The archive of `entries` and of `picture` at `picturePath`. With `spoil` the
// picture's recorded checksum is wrong: only a reader that unpacks the whole
// entry finds that out (and then calls the picture missing), so a reader that
// reports it too large judged it by its first bytes alone.
std::string packageWith(const std::vector<Entry>& entries, const std::string& picturePath,
                        const std::string& picture, bool spoil) {
    zip::Writer w;
    for (const Entry& e : entries)
        EXPECT_TRUE(w.add(e.name, e.bytes, e.name == "mimetype" ? zip::Method::Store : zip::Method::Deflate).ok());
    zip::Deflated packed = zip::deflate(picture, 9);
    if (spoil) packed.crc ^= 1;
    EXPECT_TRUE(w.addDeflated(picturePath, std::move(packed)).ok());
    auto bytes = w.finish();
    return bytes ? *bytes : "";
}

const char* const TEXT = "The tide came in over the harbour wall.";

std::string docx(const std::string& picture, bool spoil) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return packageWith(
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
         {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                         "Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
         {"word/_rels/document.xml.rels",
          "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rP\" Type=\"" + rel + "image\" Target=\"media/tide.png\"/></Relationships>"},
         {"word/document.xml",
          "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
          " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
          " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
          " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
          " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
          "<w:p><w:r><w:t>" + std::string(TEXT) + "</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>"
          "<wp:extent cx=\"100\" cy=\"100\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rP\"/>"
          "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
          "</w:body></w:document>"}},
        "word/media/tide.png", picture, spoil);
}

std::string odt(const std::string& picture, bool spoil) {
    return packageWith(
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"content.xml",
          "<?xml version=\"1.0\"?><office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
          "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text><text:p>" + std::string(TEXT) +
              "</text:p><text:p><draw:frame draw:name=\"Tide\"><draw:image xlink:href=\"Pictures/tide.png\"/>"
              "</draw:frame></text:p></office:text></office:body></office:document-content>"}},
        "Pictures/tide.png", picture, spoil);
}

// The picture is both the package's cover and a picture in the text.
std::string epub(const std::string& picture, bool spoil) {
    return packageWith(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
          "<rootfiles><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"},
         {"OPS/book.opf",
          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Tides</dc:title></metadata><manifest>"
          "<item id=\"one\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
          "<item id=\"pic\" href=\"tide.png\" media-type=\"image/png\" properties=\"cover-image\"/></manifest>"
          "<spine><itemref idref=\"one\"/></spine></package>"},
         {"OPS/one.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Chapter 1</h1><p>" +
                               std::string(TEXT) + "</p><p><img src=\"tide.png\" alt=\"Tide\"/></p></body></html>"}},
        "OPS/tide.png", picture, spoil);
}

// RTF holds its pictures as hexadecimal digits in the text itself.
std::string rtf(const std::string& picture, bool) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : picture) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    return "{\\rtf1\\ansi " + std::string(TEXT) + "\\par {\\pict\\pngblip " + hex + "}\\par}";
}

struct Format {
    const char* name;
    std::string (*make)(const std::string& picture, bool spoil);
};

const Format FORMATS[] = {{"Tides.docx", docx}, {"Tides.odt", odt}, {"Tides.epub", epub}, {"Tides.rtf", rtf}};

bool has(const std::vector<std::string>& list, std::string_view item) {
    for (const std::string& s : list)
        if (s == item) return true;
    return false;
}

TEST(ManuscriptPictures, APictureClaimingTooManyPixelsIsLeftOutAndTheTextKept) {
    // A JPEG whose frame header comes after two full metadata segments, past
    // the first bytes a reader looks at: judged again once it is unpacked.
    std::string lateJpeg = jpegClaiming(65535, 65535);
    std::string metadata = std::string("\xFF\xE1\xFF\xFF", 4) + std::string(65533, 'x');
    lateJpeg.insert(2, metadata + metadata);
    struct Case {
        const char* what;
        std::string picture;
        bool spoil;  // unpacking it whole would fail (zip formats)
        bool kept;
    };
    // Megabytes of pixel data behind the header: a reader that unpacked it
    // before looking would spend them for nothing.
    const Case cases[] = {
        {"a PNG at the limit", pngClaiming(10000, 10000, 4u << 20), false, true},
        {"a PNG one row past it", pngClaiming(10000, 10001, 4u << 20), true, false},
        {"a PNG claiming four billion pixels", pngClaiming(65536, 65536, 4u << 20), true, false},
        {"a JPEG claiming four billion pixels", jpegClaiming(65535, 65535) + std::string(1u << 20, '\0'), true, false},
        {"a JPEG with its frame header late", lateJpeg, false, false},
    };
    for (const Format& f : FORMATS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.what);
            auto conv = convertFile(f.name, f.make(c.picture, c.spoil));
            ASSERT_TRUE(conv.ok()) << conv.error();
            EXPECT_NE(conv->html.find(TEXT), std::string::npos);
            EXPECT_EQ(conv->html.find("<img") != std::string::npos, c.kept);
            EXPECT_EQ(has(conv->warnings, PICTURE_TOO_LARGE), !c.kept);
            if (!c.kept) {
                EXPECT_EQ(conv->warnings.size(), 1u);
            }
            if (f.make == epub) {
                EXPECT_EQ(conv->cover.empty(), !c.kept);
            }
        }
    }
}

// The import's report names the book and what was left out of it; the book
// itself comes in.
TEST(ManuscriptPictures, TheImportReportSaysSo) {
    ImportBatch batch;
    auto books = importFile("Tides.docx", docx(pngClaiming(65536, 65536, 1u << 20), true), &batch);
    ASSERT_TRUE(books.ok()) << books.error();
    ASSERT_EQ(books->size(), 1u);
    ASSERT_EQ(batch.notes.size(), 1u);
    EXPECT_EQ(batch.notes[0], "Tides: " + std::string(PICTURE_TOO_LARGE));
    EXPECT_EQ(importSummary(batch, 1, false)["kind"], "box");
}

// A Scrivener project's documents are RTF files: what their converter left
// out reaches the project's report too.
TEST(ManuscriptPictures, AScrivenerDocumentsPictureIsReportedToo) {
    zip::Writer w;
    ASSERT_TRUE(w.add("Tides.scriv/Tides.scrivx",
                      "<ScrivenerProject><Binder><BinderItem UUID=\"D\" Type=\"DraftFolder\"><Children>"
                      "<BinderItem UUID=\"A\" Type=\"Text\"><Title>Arrival</Title></BinderItem>"
                      "</Children></BinderItem></Binder></ScrivenerProject>")
                    .ok());
    ASSERT_TRUE(w.add("Tides.scriv/Files/Data/A/content.rtf", rtf(pngClaiming(65536, 65536, 0), false)).ok());
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok());
    ImportBatch batch;
    auto books = importFile("Tides.scriv.zip", *bytes, &batch);
    ASSERT_TRUE(books.ok()) << books.error();
    ASSERT_EQ(batch.notes.size(), 1u);
    EXPECT_NE(batch.notes[0].find(PICTURE_TOO_LARGE), std::string::npos) << batch.notes[0];
}

}  // namespace
}  // namespace orvelle::import
