// The print job commands over the sample book in the library fonts: the
// preview's layout and page pictures, the print PDF checked with outside
// tools, the background page count and fitting to a page count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/print/print_emoji.h"
#include "core/print/print_job.h"
#include "core/render/styles.h"
#include "core/render/fonts.h"
#include "tests/ebook/damaged_pictures.h"
#include "tests/print/hyphen_dir.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::commands {
namespace {

using json::Json;
using print::testing::haveTool;
using print::testing::run;

// The fetched library fonts of this build, else of the main build.
bool libraryFonts() {
    // An assets folder counts only if it holds the regular print font, so a folder that exists but
    // was never filled is passed over.
    auto has = [](const std::string& dir) {
        return std::filesystem::exists(dir + "/print/fonts/eb-garamond-regular.ttf");
    };
    // A folder already named by ORVELLE_ASSETS is tried first. Otherwise the build's own assets
    // folder, then the source tree's build folder, are tried in that order.
    if (const char* env = std::getenv("ORVELLE_ASSETS"); env && has(env)) return true;
    for (std::string dir : {std::string(ORVELLE_BIN_DIR) + "/../assets", std::string(ORVELLE_SOURCE_DIR) + "/build/assets"})
        if (has(dir)) {
            // Sets the variable so that later asset lookups by the engine find the same folder
            // that was found here.
            setenv("ORVELLE_ASSETS", dir.c_str(), 1);
            return true;
        }
    return false;
}

class PrintJobCommands : public ::testing::Test {
protected:
    // Skips the whole fixture before any command is registered when the fonts or hyphenation
    // patterns are absent. Each test then starts from a fresh registry and a fresh copy of the
    // sample book.
    void SetUp() override {
        if (!libraryFonts()) GTEST_SKIP() << "the library's print fonts are not fetched (scripts/assets)";
        if (!print::testing::useFetchedPatterns()) GTEST_SKIP() << "no hyphenation patterns (scripts/assets-hyphenation)";
        registerEngineCommands(registry);
        book = model::sampleBook();
    }

    // Wraps the arguments in a request and calls the named command through the registry. call and
    // bytes then take the JSON or the binary answer out of the reply.
    Result<Reply> raw(const std::string& name, Json args) {
        Request request;
        request.args = std::move(args);
        return registry.call(name, request);
    }
    Result<Json> call(const std::string& name, Json args) {
        auto reply = raw(name, std::move(args));
        if (!reply) return fail(reply.error());
        return std::get<Json>(*reply);
    }
    Result<Bytes> bytes(const std::string& name, Json args) {
        auto reply = raw(name, std::move(args));
        if (!reply) return fail(reply.error());
        return std::get<Bytes>(*reply);
    }
    // ov_print_pdf's file, from the Base64 of its answer.
    Result<std::string> printPdf(Json args) {
        auto reply = call("ov_print_pdf", std::move(args));
        if (!reply) return fail(reply.error());
        return base64Decode((*reply)["pdf"].get<std::string>());
    }

    // Creates the temporary folder on first use and writes the data there in binary. Writing to
    // the same name again overwrites the earlier file.
    std::string saved(const std::string& name, const std::string& data) {
        std::filesystem::create_directories(dir);
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Registry registry;
    Json book;
    // The process id keeps runs that happen at the same time apart; TearDown removes the folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvelle-print-job-" + std::to_string(::getpid()));
};

// Width and height of a PNG from its header.
std::pair<int, int> pngSize(const std::string& png) {
    // Width and height are big-endian at bytes 16 and 20 of a PNG, inside the header chunk that
    // follows the 8-byte signature.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return {be32(16), be32(20)};
}

// pdffonts lists at least one font and says "yes" under "emb" for each:
// the fifth column from the end.
::testing::AssertionResult everyFontEmbedded(const std::string& listing) {
    // The first two lines of pdffonts output are the column titles and a rule, so they are
    // skipped.
    std::istringstream lines(listing);
    std::string line;
    int rows = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.empty()) continue;
        std::istringstream words(line);
        // Splitting on whitespace can break a font name or type into several cells. Counting from
        // the end still lands on the "emb" column, because the four columns after it (sub, uni,
        // object, ID) are single words.
        std::vector<std::string> cells{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (cells.size() < 6 || cells[cells.size() - 5] != "yes")
            return ::testing::AssertionFailure() << "not embedded: " << line;
        ++rows;
    }
    // An empty font list fails too, so a PDF with no fonts can't pass unnoticed.
    if (rows == 0) return ::testing::AssertionFailure() << "no fonts in:\n" << listing;
    return ::testing::AssertionSuccess();
}

TEST_F(PrintJobCommands, LayoutSummaryAndPagePictures) {
    auto layout = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(layout) << layout.error();
    const Json& l = *layout;
    int count = l["pageCount"];
    ASSERT_GT(count, 4);
    // The page count must be even.
    EXPECT_EQ(count % 2, 0);
    ASSERT_EQ(l["pages"].size(), static_cast<std::size_t>(count));
    // A 5 × 8 inch trim is 5 × 72 = 360 by 8 × 72 = 576 points, which is what W and H report.
    EXPECT_EQ(l["trim"]["w"], 5);
    EXPECT_EQ(l["trim"]["h"], 8);
    EXPECT_EQ(l["W"], 360);
    EXPECT_EQ(l["H"], 576);
    EXPECT_EQ(l["missing"], Json::array());
    // Every printed element opens on a page that says so and carries the
    // label the layout gives it.
    ASSERT_FALSE(l["elements"].empty());
    for (const Json& el : l["elements"]) {
        int start = el["startPage"];
        ASSERT_GE(start, 0) << el.dump();
        ASSERT_LT(start, count);
        // Each element's start page must be in range and marked as a first page. Its label must
        // match both that page's label and the labels map under the element's id.
        EXPECT_TRUE(l["pages"][start]["first"].get<bool>()) << el.dump();
        EXPECT_EQ(el["label"], l["pages"][start]["label"]) << el.dump();
        EXPECT_EQ(l["labels"][el["id"].get<std::string>()], el["label"]);
    }
    EXPECT_EQ(l["elements"][5]["title"], "Prologue");

    // The same book is laid out once; its pages come by key.
    auto again = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(again);
    // Laying out the same book again returns the same key, which is what lets ov_print_page fetch
    // pages without the book.
    EXPECT_EQ((*again)["key"], l["key"]);
    auto page = bytes("ov_print_page", {{"key", l["key"]}, {"index", 0}, {"scale", 0.5}});
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->mime, "image/png");
    // At scale 0.5 the page is 360 × 0.5 by 576 × 0.5, which gives 180 by 288 pixels.
    EXPECT_EQ(pngSize(page->data), std::make_pair(180, 288));
    auto withBleed = bytes("ov_print_page", {{"key", l["key"]}, {"index", 1}, {"scale", 1}, {"bleed", 9}});
    ASSERT_TRUE(withBleed) << withBleed.error();
    // A 9-point bleed at scale 1 adds 9 to the width, for the outer side only, and 9 + 9 to the
    // height, for top and bottom: 369 by 594.
    EXPECT_EQ(pngSize(withBleed->data), std::make_pair(369, 594));

    struct Bad {
        Json args;
        std::string error;
    };
    // Each bad argument has its own message. An index equal to the count is out of range and is
    // reported counting from 1. A scale of 0 is out of range. A bleed that isn't a number is
    // rejected. An unknown key without a book can't be served.
    const Bad bad[] = {
        {{{"key", l["key"]}, {"index", count}}, "There is no page " + std::to_string(count + 1) + "."},
        {{{"key", l["key"]}}, "Say which page to show, counting from 0."},
        {{{"key", l["key"]}, {"index", 0}, {"scale", 0}}, "A page scale is a number above 0 and at most 8."},
        {{{"key", l["key"]}, {"index", 0}, {"bleed", "lots"}}, "The bleed to show is 0 to 36 points."},
        {{{"key", "gone"}, {"index", 0}}, "That print layout is no longer kept; lay the book out again."},
    };
    for (const Bad& b : bad) {
        auto failed = bytes("ov_print_page", b.args);
        ASSERT_FALSE(failed) << b.args.dump();
        EXPECT_EQ(failed.error(), b.error);
    }
    // A key no longer kept, with the book, is laid out afresh.
    auto fresh = bytes("ov_print_page", {{"key", "gone"}, {"book", book}, {"index", 2}, {"scale", 0.25}});
    EXPECT_TRUE(fresh) << fresh.error();
}

TEST_F(PrintJobCommands, RedecorateRedrawsTheKeptLayout) {
    auto layout = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(layout) << layout.error();
    std::string key = (*layout)["key"];
    auto redrawn = call("ov_print_redecorate", {{"key", key}, {"header", {{"layout", "none"}}}});
    ASSERT_TRUE(redrawn) << redrawn.error();
    EXPECT_EQ((*redrawn)["redrawn"], true);
    // An unknown key is not an error here. The answer just reports that nothing was redrawn.
    auto gone = call("ov_print_redecorate", {{"key", "gone"}, {"header", {{"layout", "none"}}}});
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["redrawn"], false);
}

TEST_F(PrintJobCommands, ThePrintPdfPassesTheOutsideChecks) {
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdfinfo"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    // The layout is made first so that its page count can be compared with the PDF's.
    auto layout = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(layout) << layout.error();

    auto reply = call("ov_print_pdf", {{"book", book}, {"job", "pdf-test"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["warnings"], Json::array());
    EXPECT_EQ((*reply)["pages"], (*layout)["pageCount"]);
    std::string path = saved("book.pdf", base64Decode((*reply)["pdf"].get<std::string>()));
    int status = 0;
    // qpdf's exit status is the check. Its output is thrown away.
    run("qpdf --check " + path + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);

    EXPECT_TRUE(everyFontEmbedded(run("pdffonts " + path)));

    std::string info = run("pdfinfo " + path);
    // The padding in these strings matches pdfinfo's column alignment, so the whole "Pages:" line,
    // up to its newline, is compared exactly.
    EXPECT_NE(info.find("Pages:           " + std::to_string((*layout)["pageCount"].get<int>()) + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Page size:       360 x 576 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           The Lighthouse Recipe"), std::string::npos) << info;
    std::string text = run("pdftotext " + path + " -");
    auto lamp = text.find("top of the tower had been dark");
    auto kitchen = text.find("Nell coaxed it with dry driftwood");
    EXPECT_NE(lamp, std::string::npos);
    EXPECT_NE(kitchen, std::string::npos);
    // The lamp sentence must come before the kitchen sentence in the extracted text, which checks
    // the reading order.
    EXPECT_LT(lamp, kitchen);  // in reading order
    // Once the job has finished, its progress note is empty again.
    EXPECT_EQ((*call("ov_print_progress", {{"job", "pdf-test"}}))["note"], "");

    // Asked for, the bleed goes on the outer side, the top and the bottom.
    auto bled = printPdf({{"book", book}, {"bleed", true}});
    ASSERT_TRUE(bled) << bled.error();
    std::string bledInfo = run("pdfinfo " + saved("bled.pdf", *bled));
    EXPECT_NE(bledInfo.find("Page size:       369 x 594 pts"), std::string::npos) << bledInfo;

    // Bleed only accepts a boolean, so the string "yes" is refused.
    auto wrong = printPdf({{"book", book}, {"bleed", "yes"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Bleed is on (true) or off (false).");
    EXPECT_FALSE(printPdf({{"book", 3}}));
    // A book with no elements produces no printed page, and the command fails rather than writing
    // an empty PDF.
    auto empty = printPdf({{"book", {{"title", "Nothing Yet"}, {"elements", Json::array()}}}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "There is nothing to print: no page of this book prints.");
}

// One picture that can't be decoded costs the book only that picture: the
// PDF is written, and the answer names the element that lost it.
TEST_F(PrintJobCommands, APictureThatCannotBeReadIsLeftOutOfThePdfAndNamed) {
    // The good picture is kept the same for every damaged case, so only the damaged one varies.
    const std::string good = ebook::testing::pictureAddress("image/png", ebook::testing::noisePng(24, 16));
    for (const auto& damaged : ebook::testing::damagedPictures()) {
        SCOPED_TRACE(damaged.how);
        Json small = {{"title", "Harbour Lights"},
                      {"author", "Mara Quill"},
                      {"elements",
                       Json::array({{{"id", "c1"},
                                     {"type", "chapter"},
                                     {"title", "The Lamp"},
                                     {"html", "<p>The lamp.</p><p><img src=\"" + good + "\" alt=\"\"></p>"}},
                                    {{"id", "c2"},
                                     {"type", "chapter"},
                                     {"title", ""},
                                     {"html", "<p>The tide.</p><p><img src=\"" + damaged.address +
                                                  "\" alt=\"\"></p><p>The shore.</p>"}}})}};
        // Fills in the defaults a printable book needs, which the bare JSON above lacks.
        model::ensureDefaults(small);
        auto reply = call("ov_print_pdf", {{"book", small}});
        ASSERT_TRUE(reply) << reply.error();
        // The good picture is 24 pixels wide across the whole column: it is
        // named too, for printing far below 300 pixels to the inch.
        EXPECT_EQ((*reply)["warnings"],
                  Json::array({"A picture in “Chapter 2” (element 2) couldn’t be read, so it was left out.",
                               "A picture in “The Lamp” prints at 7 ppi, so it may look blurred: print needs 300 ppi."}));
        const std::string pdf = base64Decode((*reply)["pdf"].get<std::string>());
        ASSERT_TRUE(pdf.starts_with("%PDF-"));
        if (haveTool("pdftotext")) {
            std::string text = run("pdftotext " + saved("damaged.pdf", pdf) + " -");
            EXPECT_NE(text.find("The shore."), std::string::npos) << "the rest of the chapter prints";
        }
        if (haveTool("pdfimages")) {
            std::string list = run("pdfimages -list " + saved("damaged.pdf", pdf));
            // pdfimages -list prints two heading lines and then one line per picture. Three
            // newlines therefore mean exactly one picture, the good one, was embedded.
            EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << "one picture, after two heading lines:\n" << list;
        }
    }
}

TEST_F(PrintJobCommands, BackgroundPageCount) {
    auto layout = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(layout) << layout.error();
    int pages = (*layout)["pageCount"];
    // The background count must equal the full layout's page count. It reports "changed" because
    // the book held no stored count before.
    auto counted = call("ov_print_page_count", {{"book", book}});
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ((*counted)["pages"], pages);
    EXPECT_EQ((*counted)["changed"], true);  // the book had no count yet

    // Storing the count in the book makes the same settings give the same number, with "changed"
    // false.
    book["printPageCount"] = pages;
    auto known = call("ov_print_page_count", {{"book", book}});
    ASSERT_TRUE(known);
    EXPECT_EQ((*known)["pages"], pages);
    EXPECT_EQ((*known)["changed"], false);

    // Other settings are counted again: chapters on either side need no
    // blank pages.
    book["print"] = {{"chapterBegin", "any"}};
    auto fewer = call("ov_print_page_count", {{"book", book}});
    ASSERT_TRUE(fewer) << fewer.error();
    EXPECT_LT((*fewer)["pages"].get<int>(), pages);
    EXPECT_EQ((*fewer)["changed"], true);

    // An edit is counted again once it is saved, with the same settings.
    Json chapter;
    // The loop keeps the last chapter it finds, and that chapter is then copied.
    for (const Json& el : book["elements"])
        if (el["type"] == "chapter") chapter = el;
    ASSERT_TRUE(chapter.is_object());
    // Several chapters, so the count grows past the padding to an even page.
    for (const char* id : {"extra001", "extra002", "extra003"}) {
        // Each copy gets a fresh id so that the three added elements stay distinct.
        chapter["id"] = id;
        book["elements"].push_back(chapter);
    }
    // A new savedAt value marks the edit as saved; without it, the edit would not be counted
    // again.
    book["savedAt"] = 1765000000000;
    auto longer = call("ov_print_page_count", {{"book", book}});
    ASSERT_TRUE(longer) << longer.error();
    EXPECT_GT((*longer)["pages"].get<int>(), (*fewer)["pages"].get<int>());
}

TEST_F(PrintJobCommands, FittingCountsRealLayouts) {
    auto layout = call("ov_print_layout", {{"book", book}});
    ASSERT_TRUE(layout) << layout.error();
    int pages = (*layout)["pageCount"];

    // Targets below 24 are refused.
    auto refused = call("ov_fit_page_count", {{"book", book}, {"target", 23}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A number of pages between 24 and 828, please (KDP’s paperback limits).");

    // Asking for the current count reaches it at once, and the returned settings aim at that
    // count.
    auto same = call("ov_fit_page_count", {{"book", book}, {"target", pages}});
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ((*same)["kind"], "reached");
    EXPECT_EQ((*same)["pages"], pages);
    EXPECT_EQ((*same)["settings"]["aimPages"], pages);

    // More pages: the fitter's counts come from layouts with the settings it
    // tries, so a larger type must find more pages.
    auto more = call("ov_fit_page_count", {{"book", book}, {"target", pages + 6}});
    ASSERT_TRUE(more) << more.error();
    // Six pages more must really change the settings and give more pages than before, with
    // "before" holding the starting count.
    EXPECT_NE((*more)["kind"], "unchanged") << more->dump();
    EXPECT_GT((*more)["pages"].get<int>(), pages);
    EXPECT_EQ((*more)["before"], pages);
}

TEST_F(PrintJobCommands, ANewerFitStopsTheOlderOne) {
    // The older fit runs on its own thread, with a target of 400 pages, so that it stays busy long
    // enough to be interrupted.
    auto older = std::async(std::launch::async, [&] {
        return call("ov_fit_page_count", {{"book", book}, {"target", 400}, {"job", "older"}});
    });
    // Wait until the older fit is counting, then start another.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string note;
    // Polls the older job's progress every 5 milliseconds until its note is non-empty or 60
    // seconds pass. The note must then begin with "Fitting: ".
    while (note.empty() && std::chrono::steady_clock::now() < deadline) {
        note = (*call("ov_print_progress", {{"job", "older"}}))["note"].get<std::string>();
        if (note.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(note.rfind("Fitting: ", 0), 0u) << note;
    // Starting a second fit while the first is still counting stops the first one, and the first
    // then fails with its own message.
    auto newer = call("ov_fit_page_count", {{"book", book}, {"target", 30}, {"job", "newer"}});
    ASSERT_TRUE(newer) << newer.error();
    auto stopped = older.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "The fit was stopped.");
}

// The corpus manuscripts, imported as File › Import does, printed at 6 × 9 in
// with bleed: the whole books must pass the outside checks, not only the
// sample's few pages.
TEST_F(PrintJobCommands, CorpusBooksPrintWhole) {
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdfinfo"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    struct Case {
        std::string file, first, later;
    };
    const Case cases[] = {
        {"pride-and-prejudice.md", "little known the feelings or views of such a man", "Darcy took up a book"},
        {"vindication-of-the-rights-of-woman.md", "a pamphlet, which you have lately published",
         "the most perfect education, in my opinion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/" + c.file;
        // If the corpus files are not beside the project, the test skips.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not beside the project";
        std::ifstream in(path, std::ios::binary);
        std::string manuscript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The import can return several books, and only the first is printed.
        auto books = import::importFile(c.file, manuscript, nullptr);
        ASSERT_TRUE(books && !books->empty());
        Json imported = books->front().book;
        // A 6 × 9 inch trim is 432 by 648 points. With 9 points of bleed that becomes 441 by 666.
        imported["print"] = {{"trim", "6x9"}};

        auto pdf = printPdf({{"book", imported}, {"bleed", true}});
        ASSERT_TRUE(pdf) << pdf.error();
        std::string file = saved("corpus.pdf", *pdf);
        int status = 0;
        run("qpdf --check " + file + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(everyFontEmbedded(run("pdffonts " + file)));

        std::string info = run("pdfinfo " + file);
        auto at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos);
        // The number is read from just after the six characters of "Pages:". std::stoi skips the
        // padding before it.
        int pages = std::stoi(info.substr(at + 6));
        EXPECT_GT(pages, 150);
        EXPECT_EQ(pages % 2, 0);
        // 9 pt of bleed on the outer side, top and bottom: the trim sits at
        // the spine side of every page.
        std::string boxes = run("pdfinfo -box -f 1 -l 2 " + file);
        EXPECT_NE(boxes.find("Page    1 size:  441 x 666 pts"), std::string::npos) << boxes;
        // On page 1 the bleed is on the right, so the trim starts at x = 0. On page 2 it is on the
        // left, so the trim starts at x = 9. Either way the trim is 432 wide and sits 9 points in
        // from top and bottom.
        EXPECT_NE(boxes.find("Page    1 TrimBox:       0.00     9.00   432.00   657.00"), std::string::npos) << boxes;
        EXPECT_NE(boxes.find("Page    2 TrimBox:       9.00     9.00   441.00   657.00"), std::string::npos) << boxes;

        // The text as one line: line ends joined, inserted hyphens taken out.
        std::string text;
        for (char ch : run("pdftotext " + file + " -")) {
            // A line that ends in a hyphen is joined straight to the next, with the hyphen
            // removed. Any other line end becomes a space. A real hyphen at a line end is dropped
            // too.
            if (ch == '\n' && !text.empty() && text.back() == '-') text.pop_back();
            else if (ch == '\n') text += ' ';
            else text += ch;
        }
        auto first = text.find(c.first);
        auto later = text.find(c.later);
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(later, std::string::npos);
        EXPECT_LT(first, later);
    }
}

TEST_F(PrintJobCommands, EmojiPrintAsPictures) {
    if (!print::emojiPack()) GTEST_SKIP() << "the emoji pictures are not fetched (scripts/assets)";
    // Gives one element a paragraph with a single emoji, so exactly one emoji picture is expected.
    book["elements"][8]["html"] = "<p>Fresh bread \xF0\x9F\x98\x80 for the whole quay.</p>";
    // Lays out the book directly, not through a command, so that the layout's picture table and
    // drawing operations can be checked.
    auto job = print::layoutForBook(book, render::currentStyle(book, Json::array()), print::bookFaces());
    ASSERT_TRUE(job) << job.error();
    const print::PrintLayout& layout = (*job)->layout;
    ASSERT_EQ(layout.images.count("emoji:1f600"), 1u);
    EXPECT_EQ(layout.images.at("emoji:1f600").type, "image/png");
    int drawn = 0;
    // Counts image operations on every page that draw the emoji's picture. The emoji appears once
    // in the text, so it must be drawn once.
    for (const print::Page& page : layout.pages)
        for (const print::DrawOp& op : page.ops)
            if (const auto* image = std::get_if<print::ImageOp>(&op.body); image && image->key == "emoji:1f600") ++drawn;
    EXPECT_EQ(drawn, 1);
    EXPECT_TRUE(layout.missing.empty());
}

}  // namespace
}  // namespace orvelle::commands
