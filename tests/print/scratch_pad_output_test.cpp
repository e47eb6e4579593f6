// The scratch pad and the planning fields travel with the book but are the
// author's own: no EPUB, Word file or print PDF may carry a word of them,
// while the book's text still reaches every one of those files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/ebook/docx_export.h"
#include "core/ebook/epub.h"
#include "core/model/book.h"
#include "core/model/util.h"
#include "core/print/print_job.h"
#include "core/print/shaping_faces.h"
#include "core/render/styles.h"
#include "tests/print/engine_text_fixture.h"
#include "tests/print/pdf_fixture.h"
#include "tests/print/hyphen_dir.h"

namespace orvelle::print {
namespace {

using json::Json;

// Words that appear nowhere in the sample book, one per place the pad and
// the planning fields keep text.
const std::vector<std::string> PRIVATE_WORDS = {"Quillfeather", "Marrowbinder", "Zephyrcask", "Umbrathistle",
                                                "Glimmerwort", "Sablequince", "Tarnlocket"};
// A word of the sample book's own text (its first chapter), which every
// output must carry.
const std::string BOOK_WORD = "driftwood";

Json bookWithFullPad() {
    Json book = model::sampleBook();
    book["scratch"] = Json::parse(R"({
        "folders": [{"id": "f1", "name": "Quillfeather ideas"}, {"id": "f2", "name": "Folded", "closed": true}],
        "pages": [
          {"id": "p1", "title": "Marrowbinder blurb", "html": "<p>The <b>Zephyrcask</b> line.</p>", "at": 1, "folder": "f1"},
          {"id": "p2", "title": "", "html": "<blockquote><p>Umbrathistle said so.</p></blockquote>", "at": 2},
          {"id": "p3", "title": "About a chapter", "html": "<p>Glimmerwort notes.</p>", "at": 3, "folder": "f2"}
        ]
    })");
    for (Json& el : book["elements"]) {
        if (model::str(el, "type") != "chapter") continue;
        el["synopsis"] = "Sablequince happens here";
        el["when"] = "Tarnlocket dawn";
        el["status"] = "draft";
        el["label"] = "red";
        book["scratch"]["pages"][2]["about"] = el["id"];
    }
    return book;
}

// Every entry of an archive, as one text.
std::string archiveText(const std::string& bytes) {
    auto zip = zip::Reader::open(bytes);
    EXPECT_TRUE(zip.ok()) << zip.error();
    if (!zip.ok()) return {};
    std::string all;
    for (const auto& entry : zip->entries()) {
        auto data = zip->read(entry.name);
        if (data.ok()) all += *data + "\n";
    }
    return all;
}

void expectOnlyTheBook(const std::string& text, const std::string& what) {
    EXPECT_NE(text.find(BOOK_WORD), std::string::npos) << what << " lacks the book's own text";
    for (const std::string& word : PRIVATE_WORDS) EXPECT_EQ(text.find(word), std::string::npos) << what << " holds " << word;
}

TEST(ScratchPadOutput, NeitherTheEbookNorTheWordFileHoldsThePadOrThePlanningFields) {
    const Json book = bookWithFullPad();
    auto epub = ebook::buildEpub(book);
    ASSERT_TRUE(epub.ok()) << epub.error();
    expectOnlyTheBook(archiveText(epub->bytes), "the EPUB");

    auto docx = ebook::buildDocx(book);
    ASSERT_TRUE(docx.ok()) << docx.error();
    expectOnlyTheBook(archiveText(*docx), "the Word file");
}

TEST(ScratchPadOutput, ThePrintPdfHoldsNoneOfThePad) {
    if (!testing::haveLibraryFonts()) GTEST_SKIP() << "the library's print fonts are not fetched (scripts/assets)";
    if (!testing::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    // The book is English and hyphenated: the patterns of this build or the main one.
    if (!testing::useFetchedPatterns()) GTEST_SKIP() << "no hyphenation patterns (scripts/assets-hyphenation)";
    const Json book = bookWithFullPad();
    FaceSet faces(libraryFontSource());
    auto pdf = printPdf(book, render::currentStyle(book, Json::array()), faces);
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    auto path = std::filesystem::temp_directory_path() / ("orvelle-scratch-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << pdf->bytes;
    std::string text;
    for (char ch : testing::run("pdftotext " + path.string() + " -")) text += ch == '\n' ? ' ' : ch;
    std::filesystem::remove(path);
    expectOnlyTheBook(text, "the print PDF");
}

}  // namespace
}  // namespace orvelle::print
