// A zipped manuscript that unpacks to more text than a book could hold is
// refused before it is unpacked, in one sentence, instead of taking all the
// memory there is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "tests/import/docx_fixture.h"

namespace orvelle::import {
namespace {

// The sentence both convertFile and importFile must give for a file over MAX_MANUSCRIPT_TEXT. It
// names the limit in megabytes, the same way the second test's messages name smaller limits in KB
// or MB, so a change to the default limit or to its wording breaks this test.
const std::string TOO_LARGE = "This manuscript is too large to import: it holds more than 64 MB of text.";

// Paragraphs of the format's markup, repeated to at least `size` bytes.
std::string paragraphs(const std::string& one, std::size_t size) {
    // The result is the smallest whole number of copies of `one` that reaches `size`, so it can
    // overshoot by less than one paragraph. For example, a 10-byte `one` and a size of 25 give 30
    // bytes. The reserve covers that overshoot, and the string never reallocates.
    std::string out;
    out.reserve(size + one.size());
    while (out.size() < size) out += one;
    return out;
}

// The "mimetype" entry is stored uncompressed and every other entry is deflated. A failed add
// reports the entry's name, and a failed finish yields an empty archive, which the caller then
// sees as a conversion failure.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    zip::Writer w;
    for (const auto& [name, data] : files)
        EXPECT_TRUE(w.add(name, data, name == "mimetype" ? zip::Method::Store : zip::Method::Deflate).ok()) << name;
    auto bytes = w.finish();
    return bytes ? *bytes : "";
}

// Only the body is filled in. Every other part of the document comes from the shared fixture's
// defaults.
std::string docxWith(std::size_t textSize) {
    testing::DocxParts parts;
    parts.body = paragraphs("<w:p><w:r><w:t>The tide came in over the harbour wall.</w:t></w:r></w:p>", textSize);
    return testing::makeDocx(parts);
}

std::string odtWith(std::size_t textSize) {
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"content.xml",
                   "<?xml version=\"1.0\"?><office:document-content "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
                       paragraphs("<text:p>The tide came in over the harbour wall.</text:p>", textSize) +
                       "</office:text></office:body></office:document-content>"}});
}

// The EPUB is a minimal one with a single spine item. All the padding text sits in that one
// chapter, after its heading.
std::string epubWith(std::size_t textSize) {
    return zipOf(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
          "<rootfiles><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"},
         {"OPS/book.opf",
          "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Tides</dc:title></metadata><manifest>"
          "<item id=\"one\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"one\"/></spine></package>"},
         {"OPS/one.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Chapter 1</h1>" +
                               paragraphs("<p>The tide came in over the harbour wall.</p>", textSize) +
                               "</body></html>"}});
}

// The name's extension is what tells convertFile which format the bytes are. `make` builds a file
// holding at least the given number of bytes of body markup.
struct Format {
    const char* name;
    std::string (*make)(std::size_t textSize);
};

const Format FORMATS[] = {{"Tides.docx", docxWith}, {"Tides.odt", odtWith}, {"Tides.epub", epubWith}};

TEST(ManuscriptSize, AFileUnpackingPastTheLimitIsRefusedBeforeItIsRead) {
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        // This sits one megabyte past the default limit, so the file is over it by a margin, not
        // by a rounding error.
        const std::string bytes = f.make(MAX_MANUSCRIPT_TEXT + (1u << 20));
        // Small on disk: what makes it dangerous is what it unpacks to.
        EXPECT_LT(bytes.size(), 1u << 20);

        auto converted = convertFile(f.name, bytes);
        ASSERT_FALSE(converted.ok());
        EXPECT_EQ(converted.error(), TOO_LARGE);

        // Importing says the same, as the reason the file added nothing.
        ImportBatch batch;
        auto imported = importFile(f.name, bytes, &batch);
        // Being refused may come back either as an error or as a success that holds no books. Both
        // count here, as long as nothing was added.
        EXPECT_FALSE(imported.ok() && !imported->empty());
        // The batch holds exactly one reason, and it is the same sentence, word for word.
        EXPECT_EQ(batch.reasons, std::vector<std::string>{TOO_LARGE});
    }
}

// ConvertOptions::maxText replaces the default limit. The message then names that limit: 64u << 10
// reads "64 KB" and 1u << 20 reads "1 MB". Each limit gets one case well under it and one well
// over it.
TEST(ManuscriptSize, TheLimitCountsTheUnpackedText) {
    struct Case {
        std::size_t limit;
        std::size_t text;
        const char* error;  // nullptr: imported
    };
    const Case cases[] = {
        {64u << 10, 8u << 10, nullptr},
        {64u << 10, 80u << 10, "This manuscript is too large to import: it holds more than 64 KB of text."},
        {1u << 20, 80u << 10, nullptr},
        {1u << 20, 2u << 20, "This manuscript is too large to import: it holds more than 1 MB of text."},
    };
    for (const Format& f : FORMATS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + std::to_string(c.text) + " bytes of text, limit " +
                         std::to_string(c.limit));
            ConvertOptions options;
            options.maxText = c.limit;
            auto converted = convertFile(f.name, f.make(c.text), options);
            if (c.error) {
                ASSERT_FALSE(converted.ok());
                EXPECT_EQ(converted.error(), c.error);
            } else {
                ASSERT_TRUE(converted.ok()) << converted.error();
                EXPECT_NE(converted->html.find("The tide came in over the harbour wall."), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace orvelle::import
