// The print PDF made from hand-built pages, checked with outside tools
// (qpdf, poppler's pdffonts, pdfinfo, pdftotext, pdftoppm), and our cairo
// picture of a page compared with poppler's rendering of the same page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/print/page_ops.h"
#include "core/print/page_picture.h"
#include "core/print/pdf_images.h"
#include "core/print/pdf_objects.h"
#include "core/print/pdf_writer.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;
using testing::haveTestFonts;
using testing::haveTool;
using testing::run;

// Page size in PDF points at 72 per inch (4 × 72 = 288, 6 × 72 = 432); later checks of Tm matrices
// and boxes are worked from these two values.
constexpr double W = 288, H = 432;  // 4 × 6 in

// The layout reads its pictures from data addresses, so tests swap in unreadable bytes the same
// way by encoding them behind this prefix.
std::string dataAddress(const std::string& png) { return "data:image/png;base64," + base64Encode(png); }

// A translucent red-to-blue square with a transparent corner.
std::string colourPng() {
    // Red falls as blue rises across x: at x = 39 red is 255 − 234 = 21 and blue is 234, so both
    // stay within a byte; the 10 × 10 corner with alpha 0 gives the PDF a soft mask to carry.
    return testing::makePng(40, 40, [](int x, int y) {
        unsigned char a = (x < 10 && y < 10) ? 0 : 255;
        return std::array<unsigned char, 4>{static_cast<unsigned char>(255 - x * 6), 40,
                                            static_cast<unsigned char>(x * 6), a};
    });
}

// Opaque grey stripes 8 px wide across 64 px: x 0–7 gives 220, x 8–15 gives 30, and so on, so no
// soft mask is needed and the stripes show clearly in a rendered comparison.
std::string stripesPng() {
    return testing::makePng(64, 32, [](int x, int) {
        unsigned char v = (x / 8) % 2 ? 30 : 220;
        return std::array<unsigned char, 4>{v, v, v, 255};
    });
}

// Two pages with every kind of operation.
Json samplePages() {
    // Collects the text operations separately so they stay one run in front of the other
    // operations, which lets one text object hold them all.
    Json text = Json::array();
    // Builds a text op and merges `extra` over it with update, so colour keys such as rgb or gray
    // are added per call without a separate helper.
    auto t = [&](double x, double y, const char* s, const char* face, double size, Json extra = Json::object()) {
        Json op = {{"op", "text"}, {"x", x}, {"y", y}, {"t", s}, {"face", face}, {"size", size}};
        op.update(extra);
        text.push_back(op);
    };
    t(36, 60, "Chapter One", "serif-bold", 18);
    t(36, 90, "It was a bright cold day in April,", "serif-regular", 11);
    t(36, 104, "and the clocks were striking thirteen.", "serif-italic", 11);
    t(36, 118, "Slanted stand-in italic", "plain-italic", 11);
    t(36, 132, "Bold slanted stand-in", "plain-bolditalic", 11);
    // #c02020 is 192, 32, 32 out of 255, which the content stream writes as "0.753 0.125 0.125
    // rg".
    t(36, 146, "Office waffles AVATAR", "plain-regular", 11, {{"rgb", "#c02020"}});
    t(36, 160, "Grey words", "serif-regular", 11, {{"gray", 0.5}});
    // Follows the coloured and grey runs so the writer has to switch back to black rather than
    // carry the last colour forward.
    t(36, 174, "Black again after colour", "serif-regular", 11);
    t(36, 188, "Reading with CFF outlines", "dyslexic-regular", 10);
    // Cyrillic letters check that glyphs outside Latin still map back to their characters through
    // the Unicode map.
    t(36, 204, "Жук", "serif-regular", 11);
    t(36, 410, "Leaning stand-in", "plain-italic", 24);
    Json ops = text;
    // The first line takes the default colour; the second a width and rgb, so stroke width and
    // stroke colour both change between neighbours.
    ops.push_back({{"op", "line"}, {"x1", 36}, {"y1", 220}, {"x2", 252}, {"y2", 220}, {"w", 0.5}});
    ops.push_back({{"op", "line"}, {"x1", 36}, {"y1", 226}, {"x2", 252}, {"y2", 226}, {"w", 2}, {"rgb", "#2050c0"}});
    ops.push_back({{"op", "shape"}, {"kind", "circle"}, {"cx", 60}, {"cy", 260}, {"r", 12}, {"w", 1}});
    ops.push_back({{"op", "shape"}, {"kind", "diamond"}, {"cx", 100}, {"cy", 260}, {"r", 12}, {"w", 1}});
    ops.push_back({{"op", "shape"}, {"kind", "square"}, {"cx", 140}, {"cy", 260}, {"r", 12}, {"w", 1},
                   {"rgb", "#208020"}});
    // A numeric fill is a grey level for the inside of the rounded rectangle; the next one fills
    // in rgb with noStroke, so no outline is drawn.
    ops.push_back({{"op", "rrect"}, {"x", 170}, {"y", 245}, {"w", 80}, {"h", 30}, {"r", 8}, {"fill", 0.85}});
    ops.push_back(
        {{"op", "rrect"}, {"x", 36}, {"y", 285}, {"w", 216}, {"h", 20}, {"r", 4}, {"rgbFill", "#f0d060"},
         {"noStroke", true}});
    // Deco text laid over the filled box, drawn after it so it sits on top.
    ops.push_back({{"op", "text"}, {"x", 44}, {"y", 299}, {"t", "Text on a box"}, {"face", "serif-regular"},
                   {"size", 10}, {"deco", true}});
    // "pic" refers to the translucent picture, so this op is the one that needs a soft mask; the
    // next two clip the stripes to a circle and a rounded square of radius 10.
    ops.push_back({{"op", "image"}, {"key", "pic"}, {"x", 36}, {"y", 315}, {"w", 60}, {"h", 60}});
    ops.push_back({{"op", "image"}, {"key", "photo"}, {"x", 110}, {"y", 315}, {"w", 60}, {"h", 60},
                   {"clip", {{"shape", "circle"}, {"x", 110}, {"y", 315}, {"w", 60}, {"h", 60}}}});
    ops.push_back({{"op", "image"}, {"key", "photo"}, {"x", 185}, {"y", 315}, {"w", 60}, {"h", 60},
                   {"clip", {{"shape", "rounded"}, {"x", 185}, {"y", 315}, {"w", 60}, {"h", 60}, {"r", 10}}}});
    // An edge op names its source "A" and takes its picture from the "edge:A" key; y −9 and h 450
    // run 9 pt past both the top and the foot of the 432 pt page, into a bleed of 9.
    ops.push_back({{"op", "edge"}, {"src", "A"}, {"u0", 0.25}, {"u1", 0.5}, {"x", 270}, {"y", -9}, {"w", 27},
                   {"h", 450}});
    ops.push_back({{"op", "hologram"}, {"x", 1}});  // an unknown kind is passed over

    // A short second page, so progress, page count and page-to-page comparisons have two pages to
    // work with.
    Json page2 = Json::array();
    page2.push_back({{"op", "text"}, {"x", 36}, {"y", 60}, {"t", "Second page"}, {"face", "serif-regular"},
                     {"size", 12}});
    page2.push_back({{"op", "text"}, {"x", 130}, {"y", 410}, {"t", "2"}, {"face", "serif-regular"}, {"size", 9},
                     {"deco", true}});
    // The first page is a recto and the second a verso; the side decides which edge the bleed goes
    // on in the box test.
    return Json{{"W", W},
                {"H", H},
                {"pages", Json::array({Json{{"ops", ops}, {"el", 0}, {"first", true}, {"side", "recto"}},
                                       Json{{"ops", page2}, {"el", 0}, {"side", "verso"}}})},
                {"images", {{"pic", dataAddress(colourPng())}, {"photo", dataAddress(stripesPng())},
                            {"edge:A", dataAddress(stripesPng())}}}};
}

// Each test gets a fresh temporary folder and the three families the sample pages use; faces_ is
// built from the test font source before SetUp runs.
class PdfFromPages : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the fonts or command-line tools are missing, since every
        // check below depends on both.
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu and OpenDyslexic fonts are not installed";
        for (const char* tool : {"qpdf", "pdffonts", "pdfinfo", "pdftotext", "pdftoppm"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        // mkdtemp fills in the XXXXXX of the array in place, which is why the name is a writable
        // array and not a string literal.
        char name[] = "/tmp/orvelle-pdf-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        // Only loaded families can be drawn; a face from any other family fails writePdf with
        // "missing …", as FacesThatAreNotLoaded shows.
        for (const char* family : {"serif", "plain", "dyslexic"}) ASSERT_TRUE(faces_.loadFamily(family));
    }
    // dir_ stays empty when SetUp skipped before mkdtemp, so nothing is removed in that case.
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // A parse failure is recorded as a test failure but an empty layout is returned, so the test
    // can carry on and report its other checks.
    PrintLayout layout(const Json& doc = samplePages()) {
        auto read = layoutFromJson(doc);
        EXPECT_TRUE(read) << (read ? "" : read.error());
        return read ? *read : PrintLayout{};
    }

    // The file is written even when writePdf fails (as an empty file), so the outside tools get a
    // path and fail visibly on it.
    std::string write(const PrintLayout& lay, PdfOptions options, const std::string& name = "book.pdf") {
        auto pdf = writePdf(lay, faces_, options);
        EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error());
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << (pdf ? *pdf : "");
        return path;
    }

    std::string dir_;
    FaceSet faces_{testing::testFontSource()};
};

TEST_F(PdfFromPages, PassesQpdfAndEmbedsEveryFontWithAUnicodeMap) {
    std::string path = write(layout(), {});
    int status = 0;
    // stderr is folded into the output so qpdf's warnings appear in the failure message.
    std::string check = run("qpdf --check " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;

    std::string fonts = run("pdffonts " + path);
    // name, type, encoding, emb, sub, uni, object, id
    std::regex row(R"(^(\S+)\s+(.+?)\s+Identity-H\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
    int rows = 0;
    bool cff = false;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        ++rows;
        EXPECT_EQ(m[3], "yes") << line;  // embedded
        EXPECT_EQ(m[4], "yes") << line;  // only the glyphs drawn
        EXPECT_EQ(m[5], "yes") << line;  // ToUnicode
        // OpenDyslexic has CFF outlines, so it must go in as CID Type 0C; every other font has
        // TrueType outlines.
        if (m[1].str().find("OpenDyslexic") != std::string::npos) {
            cff = true;
            EXPECT_NE(m[2].str().find("CID Type 0C (OT)"), std::string::npos) << line;
        } else {
            EXPECT_NE(m[2].str().find("CID TrueType"), std::string::npos) << line;
        }
    }
    // Serif regular, italic, bold; Sans regular and bold (the stand-ins share
    // their files); OpenDyslexic.
    EXPECT_EQ(rows, 6) << fonts;
    EXPECT_TRUE(cff) << fonts;
}

TEST_F(PdfFromPages, TextComesBackFromTheGlyphs) {
    std::string path = write(layout(), {});
    // The trailing "-" sends the text to standard output; -layout keeps each line's words together
    // on one line.
    std::string text = run("pdftotext -layout " + path + " -");
    for (const char* words :
         {"Chapter One", "It was a bright cold day in April,", "and the clocks were striking thirteen.",
          "Slanted stand-in italic", "Office waffles AVATAR", "Reading with CFF outlines", "Жук", "Text on a box",
          "Second page"})
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
}

// Small capitals and a drop capital are drawn in pieces of different sizes;
// spans of marked content give readers the words instead.
TEST_F(PdfFromPages, SpansReadBackAsTheWordsTheyStandFor) {
    // With span > 0 the op opens marked content covering `span` ops whose text reads as `actual`:
    // "J" at 14 pt and "ANE" at 10.9 pt with span 2 read back as one word.
    auto text = [](std::string t, double x, double y, double size, std::string actual = "-", int span = 0) {
        TextOp op;
        op.text = std::move(t);
        op.face = "serif-regular";
        op.x = x;
        op.y = y;
        op.size = size;
        if (span > 0) {
            op.actual = std::move(actual);
            op.spanOps = span;
        }
        return DrawOp{std::move(op)};
    };
    PrintLayout lay;
    lay.W = 400;
    lay.H = 300;
    Page page;
    // "T" with span 1 reads as "It" and the 42 pt drop capital "I" reads as "", so the capital is
    // not read twice; "Stray" reads as its actual text, which includes a character outside the
    // Basic Multilingual Plane.
    page.ops = {text("J", 40, 60, 14, "Jane", 2), text("ANE", 49.5, 60, 10.9), text("A", 82, 60, 14, "Austen", 2),
                text("USTEN", 92, 60, 10.9),
                text("T", 60, 120, 11, "It", 1), text("is a truth", 72, 120, 11),
                text("I", 40, 150, 42, "", 1), text("Stray", 40, 200, 11, "Ünïcödé 𝄞", 1)};
    lay.pages.push_back(std::move(page));
    // A span that a rule cuts short ends before the rule: marked content
    // never straddles a text object.
    Page cut;
    // The line op falls inside the two-op span of "J", so that span has to close before the line.
    cut.ops = {text("J", 40, 60, 14, "Jane", 2), DrawOp{LineOp{0, 250, 10, 250, 0.5, {}}}, text("ANE", 49.5, 60, 10.9)};
    lay.pages.push_back(std::move(cut));
    std::string path = write(lay, {});
    int status = 0;
    run("qpdf --check " + path + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    std::string read = run("pdftotext " + path + " -");
    for (const char* words : {"Jane Austen", "It is a truth", "Ünïcödé 𝄞"})
        EXPECT_NE(read.find(words), std::string::npos) << words << "\n" << read;
    // If the pieces were read as drawn, the small capitals would come back split, as "J ANE".
    EXPECT_EQ(read.find("J ANE"), std::string::npos) << read;
    EXPECT_EQ(read.find("Stray"), std::string::npos) << read;
    // The drop capital reads as nothing: its letter is in "It".
    EXPECT_EQ(read.find("IT"), std::string::npos) << read;
    // The drop capital alone on a line would show up as "I" followed by a newline.
    EXPECT_EQ(read.find("I\n"), std::string::npos) << read;
}

// Fonts go in as subsets of the glyphs the pages draw, keeping their ids;
// a font whose licence forbids subsetting (OS/2 fsType bit 8) goes in whole.
TEST_F(PdfFromPages, FontsAreSubsetUnlessTheirLicenceForbidsIt) {
    std::string dejavu = testing::slurp(std::string(testing::DEJAVU) + "DejaVuSerif.ttf");
    // The OS/2 table from the table directory: 16-byte records after 12 bytes.
    auto be = [&](std::size_t at, int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(dejavu[at + i]);
        return v;
    };
    std::string locked = dejavu;
    // The table count is the 2-byte field at offset 4; each record's file offset sits 8 bytes in,
    // and fsType is 8 bytes into OS/2, so the high byte of fsType is the one set.
    for (unsigned t = 0, tables = be(4, 2); t < tables; ++t) {
        std::size_t record = 12 + 16 * t;
        if (dejavu.compare(record, 4, "OS/2") == 0) locked[be(record + 8, 4) + 8] |= 0x01;  // bit 8 of fsType
    }
    // Shows the OS/2 table was found and changed; otherwise both faces would be subset and the
    // counts below would be misleading.
    ASSERT_NE(locked, dejavu);
    FontSource source = testing::testFontSource();
    FontSource withLocked = source;
    // Wraps the test source so that only the new "locked" family is answered here and every other
    // family goes to the copied original.
    withLocked.variants = [source](std::string_view family) -> std::optional<std::vector<std::string>> {
        if (family == "locked") return std::vector<std::string>{"regular"};
        return source.variants(family);
    };
    withLocked.bytes = [source, locked](std::string_view family, std::string_view variant) -> Result<std::string> {
        if (family == "locked") return locked;
        return source.bytes(family, variant);
    };
    FaceSet faces(withLocked);
    ASSERT_TRUE(faces.loadFamily("serif"));
    ASSERT_TRUE(faces.loadFamily("locked"));

    PrintLayout lay;
    lay.W = 300;
    lay.H = 200;
    Page page;
    // Two lines of one page, at y 50 and y 100, each in its own face, so each font draws glyphs
    // and is embedded.
    for (const char* face : {"serif-regular", "locked-regular"}) {
        TextOp op;
        op.text = std::string("Quick brown fox in ") + face;
        op.face = face;
        op.x = 20;
        op.y = page.ops.empty() ? 50 : 100;
        op.size = 12;
        page.ops.push_back(DrawOp{std::move(op)});
    }
    lay.pages.push_back(std::move(page));
    auto pdf = writePdf(lay, faces, {});
    ASSERT_TRUE(pdf) << pdf.error();
    std::string path = dir_ + "/locked.pdf";
    std::ofstream(path, std::ios::binary) << *pdf;
    std::string fonts = run("pdffonts " + path);
    // Groups: 1 name, 2 embedded, 3 subset, 4 Unicode map; the map keys on the name so each font
    // is counted once.
    std::regex row(R"(^(\S+)\s+.+?\s+Identity-H\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
    std::map<std::string, std::string> subset;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) subset[m[1].str()] = m[3].str();
    }
    ASSERT_EQ(subset.size(), 2u) << fonts;
    int whole = 0, cut = 0;
    for (const auto& [name, sub] : subset) {
        if (sub == "yes") {
            ++cut;
            // A subset font's name starts with a six-letter tag and "+", so '+' is at index 6; a
            // whole font has no tag.
            EXPECT_EQ(name.find('+'), 6u) << name;
        } else {
            ++whole;
            EXPECT_EQ(name.find('+'), std::string::npos) << name;
        }
    }
    EXPECT_EQ(cut, 1) << fonts;
    EXPECT_EQ(whole, 1) << fonts;
    // The subset draws the same glyphs: the text reads back from both.
    std::string text = run("pdftotext " + path + " -");
    EXPECT_NE(text.find("Quick brown fox in serif-regular"), std::string::npos) << text;
    EXPECT_NE(text.find("Quick brown fox in locked-regular"), std::string::npos) << text;
    // And the file is much smaller than the two whole fonts.
    EXPECT_LT(std::filesystem::file_size(path), dejavu.size() * 3 / 2);
}

TEST_F(PdfFromPages, BoxesWithAndWithoutBleed) {
    PdfOptions bled;
    bled.bleed = 9;
    // Bleed of 9 pt: the media box grows to 288 + 9 by 432 + 18, as checked below.
    std::string path = write(layout(), bled);
    std::string boxes = run("pdfinfo -box -f 1 -l 2 " + path);
    auto box = [&](int page, const char* name) {
        // Matches a line such as "Page    1 TrimBox:  0.00  9.00 …" and gives its four numbers,
        // rounded so fractional output still compares as whole points.
        std::regex re("Page +" + std::to_string(page) + " " + name + R"(: +([-\d.]+) +([-\d.]+) +([-\d.]+) +([-\d.]+))");
        std::smatch m;
        if (!std::regex_search(boxes, m, re)) return std::string("none");
        std::string out;
        for (int i = 1; i <= 4; ++i) out += (i > 1 ? " " : "") + std::to_string(std::lround(std::stod(m[i])));
        return out;
    };
    // The bleed lies outside, above and below; never at the spine.
    EXPECT_EQ(box(1, "MediaBox"), "0 0 297 450") << boxes;
    // On the recto the trim starts at x 0 and the bleed lies to the right; on the verso it starts
    // at x 9, so the bleed lies left, on the outside, and never at the spine.
    EXPECT_EQ(box(1, "TrimBox"), "0 9 288 441") << boxes;
    EXPECT_EQ(box(1, "BleedBox"), "0 0 297 450") << boxes;
    EXPECT_EQ(box(2, "MediaBox"), "0 0 297 450") << boxes;
    EXPECT_EQ(box(2, "TrimBox"), "9 9 297 441") << boxes;

    std::string plain = write(layout(), {}, "plain.pdf");
    boxes = run("pdfinfo -box -f 1 -l 2 " + plain);
    EXPECT_EQ(box(1, "MediaBox"), "0 0 288 432") << boxes;
    // qdf mode with object streams off leaves the objects as readable text, so dictionary keys can
    // be searched for directly.
    std::string raw = run("qpdf --qdf --object-streams=disable " + plain + " -");
    // Without bleed no trim or bleed box is written at all, rather than a box equal to the media
    // box.
    EXPECT_EQ(raw.find("/TrimBox"), std::string::npos);
    EXPECT_EQ(raw.find("/BleedBox"), std::string::npos);
}

TEST_F(PdfFromPages, DocumentInformation) {
    PdfOptions options;
    std::string path = write(layout(), options, "untitled.pdf");
    std::string info = run("pdfinfo " + path);
    // With no title given the information dictionary falls back to "Untitled".
    EXPECT_NE(info.find("Title:           Untitled"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Orvelle"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Orvelle"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;

    // Non-ASCII letters, dashes and curly quotes must go through as a UTF-16 text string, and
    // parentheses must be escaped, for pdfinfo to give them back unchanged.
    options.title = "Ærø — a “Tale”";
    options.author = "Ann (Smith)";
    options.language = "da";
    path = write(layout(), options, "titled.pdf");
    info = run("pdfinfo " + path);
    EXPECT_NE(info.find("Title:           Ærø — a “Tale”"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Ann (Smith)"), std::string::npos) << info;
    std::string raw = run("qpdf --qdf --object-streams=disable " + path + " -");
    EXPECT_NE(raw.find("/Lang (da)"), std::string::npos);
}

TEST_F(PdfFromPages, TextIsWrittenCompactlyWithTheStandInSlant) {
    std::string path = write(layout(), {});
    std::string raw = run("qpdf --qdf --object-streams=disable " + path + " -");
    // One text object for the run of text operations, each placed by its own
    // matrix; the stand-in italic leans by the fixed shear, real italics do not.
    EXPECT_NE(raw.find("q BT\n"), std::string::npos);
    EXPECT_NE(raw.find("1 0 0.194 1 36 314 Tm"), std::string::npos);  // plain-italic at y 118
    EXPECT_NE(raw.find("1 0 0 1 36 328 Tm"), std::string::npos);      // serif-italic at y 104
    // Text is written as hex glyph ids shown with Tj.
    EXPECT_NE(raw.find("> Tj\n"), std::string::npos);
    EXPECT_NE(raw.find("0.753 0.125 0.125 rg"), std::string::npos);
    EXPECT_NE(raw.find("0.5 g"), std::string::npos);
    // The CFF font goes in as OpenType, without a CID map.
    EXPECT_NE(raw.find("/FontFile3"), std::string::npos);
    EXPECT_NE(raw.find("/Subtype /OpenType"), std::string::npos);
    // A CFF font goes in as a CIDFontType0 whose FontFile3 has subtype OpenType.
    EXPECT_NE(raw.find("/CIDFontType0"), std::string::npos);
}

// How far apart two PNG pictures of the same size are, seen in blocks of
// 8 × 8 pixels: the mean difference of the blocks (0…255) and the share of
// blocks that differ clearly. The two renderers smooth the edges of letters,
// rules and pictures each its own way, but everything must sit in the same
// place in the same ink.
struct Apart {
    // The defaults mean as far apart as can be, so a picture that cannot be decoded or is of
    // another size always fails the thresholds.
    double mean = 255;
    double clearly = 1;
};

Apart difference(const std::string& a, const std::string& b) {
    auto pa = decodePicture(a), pb = decodePicture(b);
    if (!pa || !pb || pa->width != pb->width || pa->height != pb->height) return {};
    // One channel is read directly; anything else is taken as three channels and averaged into
    // grey.
    auto grey = [](const Pixels& p, std::size_t i) {
        if (p.channels == 1) return static_cast<double>(static_cast<unsigned char>(p.samples[i]));
        return (static_cast<unsigned char>(p.samples[i * 3]) + static_cast<unsigned char>(p.samples[i * 3 + 1]) +
                static_cast<unsigned char>(p.samples[i * 3 + 2])) /
               3.0;
    };
    constexpr int BLOCK = 8;
    double sum = 0;
    int blocks = 0, clear = 0;
    // Only whole 8 × 8 blocks are compared; leftover rows and columns at the right and bottom are
    // skipped.
    for (int by = 0; by + BLOCK <= pa->height; by += BLOCK)
        for (int bx = 0; bx + BLOCK <= pa->width; bx += BLOCK) {
            double d = 0;
            for (int y = by; y < by + BLOCK; ++y)
                for (int x = bx; x < bx + BLOCK; ++x) {
                    std::size_t i = static_cast<std::size_t>(y) * pa->width + x;
                    // The signed differences are summed before taking the absolute value, so
                    // smoothing that shifts ink within a block largely cancels out.
                    d += grey(*pa, i) - grey(*pb, i);
                }
            // For example, a block summing to 1600 gives 1600 / 64 = 25, which is over 24 and
            // counts as clearly different.
            d = std::fabs(d) / (BLOCK * BLOCK);
            sum += d;
            clear += d > 24;

            ++blocks;
        }
    if (!blocks) return {};
    return {sum / blocks, static_cast<double>(clear) / blocks};
}

TEST_F(PdfFromPages, OurPagePictureMatchesPoppler) {
    PrintLayout lay = layout();
    // Checked without and with bleed, since bleed changes the page size and moves everything by 9
    // pt.
    for (double bleed : {0.0, 9.0}) {
        PdfOptions options;
        options.bleed = bleed;
        std::string path = write(lay, options, "match.pdf");
        for (int page = 0; page < 2; ++page) {
            std::string prefix = dir_ + "/poppler";
            int status = 0;
            // 144 dpi is twice 72, matching the scale 2 given to pagePicture, so both pictures
            // have the same pixel size; -singlefile writes exactly prefix.png.
            run("pdftoppm -png -r 144 -singlefile -f " + std::to_string(page + 1) + " -l " +
                    std::to_string(page + 1) + " " + path + " " + prefix,
                &status);
            ASSERT_EQ(status, 0);
            std::string theirs = testing::slurp(prefix + ".png");
            auto ours = pagePicture(lay, page, faces_, {2, bleed});
            ASSERT_TRUE(ours) << ours.error();
            Apart same = difference(*ours, theirs);
            // Tolerates a mean block difference under 2 and clearly different blocks under 1% of
            // the page.
            if (same.mean >= 2 || same.clearly >= 0.01) {
                // Kept for a look at what differs.
                std::string keep = ::testing::TempDir() + "orvelle-page-" + std::to_string(page + 1);
                std::ofstream(keep + "-ours.png", std::ios::binary) << *ours;
                std::ofstream(keep + "-poppler.png", std::ios::binary) << theirs;
                ADD_FAILURE() << "page " << page + 1 << " bleed " << bleed << " differs by " << same.mean << " ("
                              << same.clearly * 100 << "% of blocks clearly); see " << keep << "-*.png";
            }
            // The comparison tells pages apart.
            if (page == 0) {
                // Our second page against poppler's first has to come out far apart, or the
                // comparison would pass whatever it was given.
                auto other = pagePicture(lay, 1, faces_, {2, bleed});
                ASSERT_TRUE(other);
                Apart apart = difference(*other, theirs);
                EXPECT_GT(apart.mean, 10);
                EXPECT_GT(apart.clearly, 0.1);
            }
        }
    }
}

TEST_F(PdfFromPages, PicturesThatCannotBeReadFallBack) {
    Json doc = samplePages();
    // Background and edge pictures that cannot be decoded are left out.
    doc["images"]["edge:A"] = "data:image/png;base64," + base64Encode("not a picture");
    doc["pages"][1]["ops"].push_back({{"op", "image"}, {"key", "bg:b1:recto"}, {"x", 0}, {"y", 0}, {"w", W}, {"h", H}});
    doc["images"]["bg:b1:recto"] = "data:image/jpeg;base64," + base64Encode("\xFF\xD8\xFF truncated");
    // A picture that is not in the layout at all is skipped.
    doc["pages"][1]["ops"].push_back({{"op", "image"}, {"key", "gone"}, {"x", 0}, {"y", 0}, {"w", 9}, {"h", 9}});
    PrintLayout lay = layout(doc);
    std::string path = write(lay, {});
    int status = 0;
    run("qpdf --check " + path + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(pagePicture(lay, 0, faces_));
    EXPECT_TRUE(pagePicture(lay, 1, faces_));

    // A content picture that cannot be decoded fails the PDF with a sentence.
    doc["images"]["pic"] = "data:image/png;base64," + base64Encode(std::string("\x89PNG\r\n\x1a\nbroken", 14));
    lay = layout(doc);
    auto pdf = writePdf(lay, faces_, {});
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error(), UNREADABLE_PICTURE);
    // The preview shows the rest of the page.
    EXPECT_TRUE(pagePicture(lay, 0, faces_));
}

TEST_F(PdfFromPages, FacesThatAreNotLoaded) {
    Json doc = samplePages();
    doc["pages"][1]["ops"].push_back(
        {{"op", "text"}, {"x", 36}, {"y", 90}, {"t", "lost"}, {"face", "nowhere-regular"}, {"size", 12}});
    PrintLayout lay = layout(doc);
    auto pdf = writePdf(lay, faces_, {});
    ASSERT_FALSE(pdf);
    // The error names the face as family-variant, the same form used in the ops.
    EXPECT_EQ(pdf.error(), "missing nowhere-regular");
    // The preview draws it in a plain serif instead.
    EXPECT_TRUE(pagePicture(lay, 1, faces_));
    // Page indexes start at 0, but the message counts from 1, so index 2 is "page 3".
    auto outside = pagePicture(lay, 2, faces_);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "There is no page 3.");
}

TEST_F(PdfFromPages, ProgressIsReportedToTheEnd) {
    PrintLayout lay = layout();
    std::vector<std::pair<int, int>> calls;
    PdfOptions options;
    // Records every (done, total) call; the last must report all pages done.
    options.progress = [&](int done, int total) { calls.emplace_back(done, total); };
    write(lay, options);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(2, 2));
}

TEST(PdfNumbers, RoundedToThreeDecimalsWithoutLocaleOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Values round to three decimals without "-0" or exponents, and NaN or infinity become 0; 1e7
    // prints in full.
    const Case cases[] = {{12, "12"},         {0.5, "0.5"},       {-3.14159, "-3.142"}, {1e-9, "0"},
                          {-0.0004, "0"},     {0.0005, "0.001"},  {1e7, "10000000"},    {2.1, "2.1"},
                          {NAN, "0"},         {INFINITY, "0"},    {-72.25, "-72.25"}};
    for (const Case& c : cases) EXPECT_EQ(pdfNumber(c.value), c.text) << c.value;
}

TEST(PdfNumbers, TextStringsAndNames) {
    EXPECT_EQ(pdfText("A (b) \\c"), "(A \\(b\\) \\\\c)");
    EXPECT_EQ(pdfText("é"), "<FEFF00E9>");
    EXPECT_EQ(pdfText("😀"), "<FEFFD83DDE00>");
    // A space, slash and # in a name are written as # and two hex digits: 20, 2F and 23.
    EXPECT_EQ(pdfName("My Font/x#"), "/My#20Font#2Fx#23");
}

TEST(PageRecords, ReadAsThePageHoldsThem) {
    // The unknown "what" op is dropped, leaving five ops; a numeric label is kept as the text "7".
    auto page = pageFromJson(Json::parse(R"({"el": 3, "first": true, "side": "verso", "x": 54, "label": 7,
        "ops": [{"op": "text", "x": 1, "y": 2, "t": "a", "face": "lora-regular", "size": 9, "rgb": "#FF8000"},
                {"op": "text", "x": 1, "y": 2, "t": "b", "face": "lora-regular", "size": 9, "rgb": "red", "gray": 0.25},
                {"op": "line", "x1": 0, "y1": 0, "x2": 5, "y2": 0, "deco": true},
                {"op": "rrect", "x": 0, "y": 0, "w": 5, "h": 5, "fill": 0.9, "fn": true},
                {"op": "image", "key": "k", "x": 0, "y": 0, "w": 10, "h": 20,
                 "clip": {"shape": "circle", "x": 0, "y": 0, "w": 10, "h": 20}},
                {"op": "what"}]})"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->el, 3);
    EXPECT_TRUE(page->first);
    EXPECT_EQ(page->side, Side::Verso);
    EXPECT_EQ(page->label, "7");
    ASSERT_EQ(page->ops.size(), 5u);
    const auto& a = std::get<TextOp>(page->ops[0].body);
    EXPECT_EQ(a.colour.kind, Colour::Kind::Rgb);
    // #FF8000 gives a green of 0x80 = 128 out of 255.
    EXPECT_NEAR(a.colour.g, 128 / 255.0, 1e-9);
    // A colour that is not "#" and six hex digits gives way to the grey level.
    const auto& b = std::get<TextOp>(page->ops[1].body);
    EXPECT_EQ(b.colour.kind, Colour::Kind::Grey);
    EXPECT_EQ(b.colour.grey, 0.25);
    EXPECT_TRUE(page->ops[2].deco);
    EXPECT_TRUE(page->ops[3].fn);
    ASSERT_TRUE(std::get<ImageOp>(page->ops[4].body).clip);
    // The circle clip carries no radius of its own; for this 10 × 20 box it comes out as 5.
    EXPECT_EQ(std::get<ImageOp>(page->ops[4].body).clip->r, 5);

    // Each fails as a whole: ops not an array, an op that is not an object, x given as a string, a
    // line without y2, and a page that is an array.
    for (const char* bad : {R"({"ops": {}})", R"({"ops": [3]})", R"({"ops": [{"op": "text", "x": "1", "y": 2}]})",
                            R"({"ops": [{"op": "line", "x1": 0, "y1": 0, "x2": 5}]})", "[]"}) {
        auto broken = pageFromJson(Json::parse(bad));
        ASSERT_FALSE(broken) << bad;
        EXPECT_EQ(broken.error(), "That page couldn’t be read.");
    }
    // A zero width means the layout has no size, so it is refused before any page is read.
    auto sizeless = layoutFromJson(Json::parse(R"({"W": 0, "H": 10, "pages": []})"));
    ASSERT_FALSE(sizeless);
    EXPECT_EQ(sizeless.error(), "Those pages have no size.");
}

}  // namespace
}  // namespace orvelle::print
