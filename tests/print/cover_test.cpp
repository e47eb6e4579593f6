// The full-wrap cover: its geometry from printer, binding, trim, pages and
// paper; the texts of the Template tab; the template's guides; the designed
// cover as PDF (trim and bleed boxes, embedded fonts, pictures at their own
// pixels) and PNG; and the pictures and page counts that stop an export.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/base/base64.h"
#include "core/print/cover.h"
#include "core/print/pdf_images.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;

// Builds a CoverState whose book trim (bookTrimW/H) equals the cover trim, so coverWarnings sees
// no trim mismatch unless a test changes one of them afterwards. rtl defaults to false and
// barcodeAt to 1.
CoverState stateOf(std::string printer, std::string binding, std::string paper, double w, double h, int pages,
                   bool rtl = false, double barcodeAt = 1) {
    CoverState s;
    s.printer = printer;
    s.binding = binding;
    s.paper = paper;
    s.trimW = s.bookTrimW = w;
    s.trimH = s.bookTrimH = h;
    s.pages = pages;
    s.rtl = rtl;
    s.barcodeAt = barcodeAt;
    return s;
}

// Each row pairs a state with the geometry coverGeometry must give. In every row w = 2·E + 2·pw +
// spine and h = 2·E + ph. For example, the hardcover at 300 pages: 2·0.591 + 2·6.197 + 0.8646 =
// 14.4406 and 2·0.591 + 9.236 = 10.418.
TEST(CoverGeometry, SizesFollowPrinterBindingTrimPagesAndPaper) {
    struct Case {
        const char* name;
        CoverState state;
        int pages;
        double spine, E, pw, ph, w, h;
        bool spineText;
    };
    // The hardcover spines are pages × per-page thickness + 0.189. White at 300 pages is 300 ×
    // 0.002252 + 0.189 = 0.8646, and cream at 100 pages is 0.25 + 0.189 = 0.439. The 20-page row
    // is first raised to 24 pages, giving 24 × 0.0025 = 0.06.
    const Case cases[] = {
        // An odd count is printed one page longer: 302 × 0.0025 = 0.755.
        {"paperback cream 301", stateOf("kdp", "paperback", "cream", 6, 9, 301), 302, 0.755, 0.125, 6, 9, 13.005, 9.25,
         true},
        {"hardcover white 300", stateOf("kdp", "hardcover", "white", 6, 9, 300), 300, 0.8646, 0.591, 6.197, 9.236,
         14.4406, 10.418, true},
        {"too few for spine text", stateOf("kdp", "paperback", "white", 5, 8, 60), 60, 60 * 0.002252, 0.125, 5, 8,
         10.25 + 60 * 0.002252, 8.25, false},
        {"below the minimum", stateOf("kdp", "paperback", "cream", 5, 8, 20), 24, 24 * 0.0025, 0.125, 5, 8,
         10.25 + 0.06, 8.25, false},
        // IngramSpark has no hardcover here and its own papers.
        {"ingram takes paperback", stateOf("ingram", "hardcover", "groundwood", 5.5, 8.5, 200), 200, 0.54, 0.125, 5.5,
         8.5, 11.79, 8.75, true},
        {"unknown paper is the first", stateOf("ingram", "paperback", "cream", 6, 9, 100), 100, 0.22523, 0.125, 6, 9,
         12.47523, 9.25, true},
        // A hardcover in a trim it isn't made in becomes 6 × 9.
        {"hardcover odd trim", stateOf("kdp", "hardcover", "cream", 5, 8, 100), 100, 0.25 + 0.189, 0.591, 6.197,
         9.236, 2 * 0.591 + 2 * 6.197 + 0.439, 2 * 0.591 + 9.236, true},
    };
    // SCOPED_TRACE names the case, so a failed expectation shows which row produced it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverGeometry g = coverGeometry(c.state);
        EXPECT_EQ(g.pages, c.pages);
        EXPECT_NEAR(g.spine, c.spine, 1e-9);
        EXPECT_NEAR(g.E, c.E, 1e-12);
        EXPECT_NEAR(g.pw, c.pw, 1e-12);
        EXPECT_NEAR(g.ph, c.ph, 1e-12);
        EXPECT_NEAR(g.w, c.w, 1e-9);
        EXPECT_NEAR(g.h, c.h, 1e-9);
        EXPECT_EQ(g.spineText, c.spineText);
    }
}

// The KDP barcode is 2 in wide and 1.2 in high. Its right edge lands 0.25 in before sx(), and its
// bottom is 0.25 above the lower trim line at 9.25 − 0.125. With barcodeAt 0, IngramSpark puts it
// at 0.125 + 0.25 = 0.375 from the sheet's left.
TEST(CoverGeometry, BarcodeSitsBySpineOrWhereIngramSparkIsToldAndMirrorsRightToLeft) {
    // KDP: by the spine, whatever the slider says.
    CoverGeometry kdp = coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 302, false, 0));
    EXPECT_NEAR(barcodeLeft(kdp), kdp.sx() - 0.25 - 2, 1e-9);
    EXPECT_NEAR(barcodeTop(kdp), 9.25 - 0.125 - 0.25 - 1.2, 1e-9);
    // IngramSpark at 0: 0.25 from the back's outer trim edge.
    CoverGeometry ingram = coverGeometry(stateOf("ingram", "paperback", "white", 6, 9, 302, false, 0));
    EXPECT_NEAR(barcodeLeft(ingram), 0.125 + 0.25, 1e-9);
    // Right to left: the front on the left, the barcode by the spine on the right-hand back.
    CoverGeometry rtl = coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 302, true));
    // Right to left swaps the panels: the front starts at E and the back at ex(), so the barcode's
    // left edge is 0.25 past ex().
    EXPECT_NEAR(rtl.frontX(), rtl.E, 1e-12);
    EXPECT_NEAR(rtl.backX(), rtl.ex(), 1e-12);
    EXPECT_NEAR(barcodeLeft(rtl), rtl.ex() + 0.25, 1e-9);
    // A hardcover keeps its barcode clear of the hinge and higher up.
    CoverGeometry hard = coverGeometry(stateOf("kdp", "hardcover", "white", 6, 9, 300));
    // A hardcover moves the barcode a further 0.4 away from sx(), and its top sits 0.76 + 1.2
    // above the sheet's bottom edge.
    EXPECT_NEAR(barcodeLeft(hard), hard.sx() - 0.4 - 0.25 - 2, 1e-9);
    EXPECT_NEAR(barcodeTop(hard), hard.h - 0.76 - 1.2, 1e-9);
}

// An even count in range gives an empty note. Odd counts and counts under the minimum give a note
// but stay printable, because they are rounded up. Only an over-limit count makes coverPrintable
// fail, with the same sentence as the note.
TEST(CoverGeometry, PageNotesAndTheCountsThatCannotBePrinted) {
    EXPECT_EQ(coverPagesNote(coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 300))), "");
    EXPECT_EQ(coverPagesNote(coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 301))),
              "Pages are printed on both sides of each sheet, so 301 pages is printed as 302.");
    EXPECT_EQ(coverPagesNote(coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 20))),
              "Paperbacks have at least 24 pages, so 20 pages is printed as 24.");
    CoverGeometry many = coverGeometry(stateOf("kdp", "hardcover", "cream", 6, 9, 600));
    EXPECT_EQ(coverPagesNote(many), "Hardcovers at KDP have at most 550 pages. Your book has 600.");
    auto refused = coverPrintable(many);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Hardcovers at KDP have at most 550 pages. Your book has 600.");
    EXPECT_TRUE(coverPrintable(coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 20))));
    // A mass-market trim is in range; A6 is too short for KDP's paperbacks.
    EXPECT_TRUE(coverPrintable(coverGeometry(stateOf("kdp", "paperback", "cream", 4.25, 7, 200))));
    // A6 fails on height: 5.83 is below the 6 in minimum, while its width 4.13 is in range.
    auto a6 = coverPrintable(coverGeometry(stateOf("kdp", "paperback", "cream", 4.13, 5.83, 200)));
    ASSERT_FALSE(a6);
    EXPECT_EQ(a6.error(), "KDP prints paperbacks from 4 × 6 in to 8.5 × 11.69 in.");
}

// coverTrim rounds to three decimals, so 5.12345 becomes 5.123 and 7.98765 becomes 7.988. A
// paperback out of range is refused, and passing true gives the sentence in millimetres. A
// hardcover of 5 × 8 is not refused but replaced by 6 × 9.
TEST(CoverGeometry, CustomTrimsAreRoundedOrRefused) {
    auto taken = coverTrim("paperback", 5.12345, 7.98765);
    ASSERT_TRUE(taken);
    EXPECT_DOUBLE_EQ(taken->w, 5.123);
    EXPECT_DOUBLE_EQ(taken->h, 7.988);
    auto tooWide = coverTrim("paperback", 9, 11);
    ASSERT_FALSE(tooWide);
    EXPECT_EQ(tooWide.error(), "KDP prints paperbacks from 4 × 6 in to 8.5 × 11.69 in.");
    EXPECT_EQ(coverTrim("paperback", 3, 5, true).error(), "KDP prints paperbacks from 102 × 152 mm to 216 × 297 mm.");
    auto hard = coverTrim("hardcover", 5, 8);
    ASSERT_TRUE(hard);
    EXPECT_DOUBLE_EQ(hard->w, 6);
    EXPECT_DOUBLE_EQ(hard->h, 9);
}

// coverFacts gives six entries, each with a value and a note. The sheet is shown at three decimals
// (14.4406 → 14.441). Pixels are at 300 dpi: 14.4406 × 300 = 4332.18 → 4332, and 10.418 × 300 =
// 3125.4 → 3125.
TEST(CoverFacts, TemplateTabFactsAndWarnings) {
    CoverState s = stateOf("kdp", "hardcover", "white", 6, 9, 300);
    CoverGeometry g = coverGeometry(s);
    Json facts = coverFacts(g);
    ASSERT_EQ(facts.size(), 6u);
    EXPECT_EQ(facts[0]["value"], "14.441 × 10.418 in");
    EXPECT_EQ(facts[1]["note"], "300 pages, with the case");
    EXPECT_EQ(facts[2]["value"], "4332 × 3125 px");
    EXPECT_EQ(facts[3]["note"], "the boards, with 0.591 in wrap round them");
    EXPECT_EQ(facts[4]["value"], "0.125 in from the board edges, clear of the 0.4 in hinges");
    EXPECT_EQ(facts[5]["value"], "Allowed");
    EXPECT_TRUE(coverWarnings(s, g).empty());

    // The book trim is set after stateOf to 6 × 9 against a 5 × 8 cover. With IngramSpark and an
    // odd 45 pages, the three warnings come in this order: trim mismatch, paper thickness, then 45
    // printed as 46.
    CoverState odd = stateOf("ingram", "paperback", "white", 5, 8, 45);
    odd.bookTrimW = 6;
    odd.bookTrimH = 9;
    auto warnings = coverWarnings(odd, coverGeometry(odd));
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Your book’s print settings use 6 × 9 in. The cover must have the same trim size as the "
                           "pages inside: change one of them so they match (Publish ▸ Print Settings…).");
    EXPECT_NE(warnings[1].find("IngramSpark’s paper thickness varies"), std::string::npos);
    EXPECT_EQ(warnings[2], "Pages are printed on both sides of each sheet, so 45 pages is printed as 46.");
    // At 45 pages the spine-text fact carries the 79-page sentence as its note.
    EXPECT_EQ(coverFacts(coverGeometry(odd))[5]["note"], "KDP needs 79 pages or more for spine text");
}

// coverState reads printPageCount as pages, unless the second argument (40 here) overrides it. The
// trim string "5.5x8.5" is split into width and height. The printer, paper, rtl and barcode
// position are taken as stored; "creme" is kept as given.
TEST(CoverState, ReadsTheCoverChoicesOfThePrintSettings) {
    Json book = {{"title", "A Book"}, {"elements", Json::array()}, {"printPageCount", 151},
                 {"print", {{"trim", "5.5x8.5"}, {"coverPrinter", "ingram"}, {"coverPaper", "creme"},
                            {"coverRtl", true}, {"coverBarcodeAt", 0.3}}}};
    CoverState s = coverState(book);
    EXPECT_EQ(s.printer, "ingram");
    EXPECT_EQ(s.paper, "creme");
    EXPECT_TRUE(s.rtl);
    EXPECT_DOUBLE_EQ(s.barcodeAt, 0.3);
    EXPECT_DOUBLE_EQ(s.trimW, 5.5);
    EXPECT_EQ(s.pages, 151);
    EXPECT_EQ(coverState(book, 40).pages, 40);
    // No count kept: 200. Colour pictures choose premium paper.
    Json plain = {{"elements", Json::array()}, {"print", {{"images", "color"}}}};
    // With no stored count the page count is 200. With "images" set to "color", the paper is
    // "premium", whose geometry label is the premium colour one.
    EXPECT_EQ(coverState(plain).pages, 200);
    EXPECT_EQ(coverState(plain).paper, "premium");
    EXPECT_EQ(coverGeometry(coverState(plain)).paper.label, "Premium colour, white paper");
}

// blurbFromListing turns the listing HTML into the cover's markup. b and strong become **, em
// becomes _, br becomes a newline, and each closed p, li or div becomes a blank line. A book
// without a listing gives "".
TEST(CoverText, BlurbFromTheListingKeepsBoldItalicAndParagraphs) {
    Json book = {{"listing",
                  {{"description",
                    "<p>A <b>bold</b> start and <em>slanted</em> end.</p><p>Second<br>line</p>"
                    "<ul><li>One</li><li>Two</li></ul><div><strong>Last</strong></div>"}}}};
    EXPECT_EQ(blurbFromListing(book),
              "A **bold** start and _slanted_ end.\n\nSecond\nline\n\nOne\n\nTwo\n\n**Last**");
    EXPECT_EQ(blurbFromListing(Json::object()), "");

    // blurbParagraphs splits on blank lines, counting whitespace-only lines as blank, and turns a
    // single newline into a space. It cuts runs at each style change, giving "A ", "bold", " and
    // ", "it" and " same para".
    auto paras = blurbParagraphs("A **bold** and _it_\nsame para\n\n  \nNext");
    ASSERT_EQ(paras.size(), 2u);
    ASSERT_EQ(paras[0].size(), 5u);
    EXPECT_EQ(paras[0][0].text, "A ");
    EXPECT_TRUE(paras[0][1].bold);
    EXPECT_EQ(paras[0][1].text, "bold");
    EXPECT_FALSE(paras[0][2].bold);
    EXPECT_TRUE(paras[0][3].italic);
    EXPECT_EQ(paras[0][4].text, " same para");
    EXPECT_EQ(paras[1][0].text, "Next");
}

// autoInk returns the light ink on dark backgrounds and the dark ink on light ones, switching at
// luminance 0.35. ccSettings turns the older words "light" and "dark" into those same two colours.
TEST(CoverText, AutomaticInkByLuminance) {
    EXPECT_EQ(autoInk("#1d2a33"), "#f7f4ee");
    EXPECT_EQ(autoInk("#ffffff"), "#1b1b1b");
    // 0.35 is the turning point: #a0a0a0 is just above it, #9a9a9a below.
    EXPECT_GT(luminance("#a0a0a0"), 0.35);
    EXPECT_EQ(autoInk("#a0a0a0"), "#1b1b1b");
    EXPECT_LT(luminance("#9a9a9a"), 0.35);
    EXPECT_EQ(autoInk("#9a9a9a"), "#f7f4ee");
    Json old = {{"elements", Json::array()}, {"coverCreator", {{"ink", "light"}, {"spineInk", "dark"}}}};
    Json s = ccSettings(old);
    EXPECT_EQ(s["ink"], "#f7f4ee");
    EXPECT_EQ(s["spineInk"], "#1b1b1b");
}

TEST(CoverLayout, AutomaticBoxAndAStoredOneKeptInsideTheSafeArea) {
    CoverGeometry g = coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 302));
    CoverLayout auto_ = ccLayout(g, Json::object());
    EXPECT_NEAR(auto_.safe.x, 0.25, 1e-9);
    EXPECT_NEAR(auto_.safe.w, 5.75, 1e-9);
    EXPECT_NEAR(auto_.box.x, 0.5, 1e-9);
    EXPECT_NEAR(auto_.box.y, 0.7, 1e-9);
    EXPECT_NEAR(auto_.box.w, 5.25, 1e-9);
    EXPECT_NEAR(auto_.box.h, barcodeTop(g) - 0.25 - 0.7, 1e-9);
    // Too wide, too small and dragged off the panel: clamped.
    Json stored = {{"box", {{"x", -3}, {"y", 40}, {"w", 20}, {"h", 0.1}}}};
    // The stored box is clamped: its width is capped at the safe width of 5.75 and its height
    // raised to 0.6. Its x is pulled to the safe left edge at 0.25, and its y is moved so the
    // bottom meets the safe bottom, 9.125 − 0.125 = 9.0.
    CoverLayout kept = ccLayout(g, stored);
    EXPECT_NEAR(kept.box.w, 5.75, 1e-9);
    EXPECT_NEAR(kept.box.h, 0.6, 1e-9);
    EXPECT_NEAR(kept.box.x, 0.25, 1e-9);
    EXPECT_NEAR(kept.box.y + kept.box.h, 9.125 - 0.125, 1e-9);
}

// Fonts: every family is DejaVu Serif, so text always has a face to embed.
FaceSet& testFaces() {
    // The function-local static is built once, on the first call, and shared by every test after
    // it; the lambda runs at once to make its FontSource. variants reports four styles for any
    // family. bytes maps each variant to a DejaVu file, and any name other than regular, italic or
    // bold gets BoldItalic.
    static FaceSet faces([] {
        FontSource source;
        source.variants = [](std::string_view) -> std::optional<std::vector<std::string>> {
            return std::vector<std::string>{"regular", "italic", "bold", "bolditalic"};
        };
        source.bytes = [](std::string_view, std::string_view variant) -> Result<std::string> {
            std::string file = variant == "regular" ? "DejaVuSerif.ttf"
                               : variant == "italic" ? "DejaVuSerif-Italic.ttf"
                               : variant == "bold"   ? "DejaVuSerif-Bold.ttf"
                                                     : "DejaVuSerif-BoldItalic.ttf";
            return testing::slurp(std::string(testing::DEJAVU) + file);
        };
        return source;
    }());
    return faces;
}

struct Rgb {
    int r, g, b;
};

// Converts inches to pixels by truncating xIn·dpi and yIn·dpi, then indexes the row-major samples
// as (y·width + x)·channels. A one-channel picture is read as grey. Callers must pass points
// inside the picture.
Rgb pixelAt(const Pixels& p, double xIn, double yIn, double dpi) {
    int x = static_cast<int>(xIn * dpi), y = static_cast<int>(yIn * dpi);
    std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * p.channels;
    // Each sample is cast through unsigned char so it reads as 0–255.
    auto at = [&](int c) { return static_cast<int>(static_cast<unsigned char>(p.samples[i + c])); };
    return p.channels == 1 ? Rgb{at(0), at(0), at(0)} : Rgb{at(0), at(1), at(2)};
}

// Checks each channel separately within the tolerance; the trace labels which sampled spot failed.
void expectNear(Rgb got, Rgb want, int tolerance, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

class CoverFiles : public ::testing::Test {
protected:
    // Tests are skipped when the DejaVu fonts are absent. Files go into a per-process directory,
    // named with getpid, which TearDown deletes.
    void SetUp() override {
        if (!testing::haveTestFonts()) GTEST_SKIP() << "DejaVu fonts are not installed";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // pdfinfo's boxes of page 1: "MediaBox", "TrimBox", "BleedBox" → x0 y0 x1 y1.
    std::map<std::string, std::array<double, 4>> boxes(const std::string& pdf) {
        // Every call writes to the same c.pdf, which the tests later pass to other poppler tools.
        std::string path = (dir / "c.pdf").string();
        std::ofstream(path, std::ios::binary) << pdf;
        std::istringstream lines(testing::run("pdfinfo -box " + path + " 2>&1"));
        std::map<std::string, std::array<double, 4>> out;
        std::string line;
        while (std::getline(lines, line)) {
            for (const char* name : {"MediaBox", "TrimBox", "BleedBox"}) {
                // rfind(name, 0) == 0 is a starts-with test, so only lines starting with the box
                // name are parsed.
                if (line.rfind(name, 0) != 0) continue;
                // The four numbers after the colon are x0 y0 x1 y1 in points. A value that fails
                // to parse stays at its zero start.
                std::istringstream values(line.substr(line.find(':') + 1));
                std::array<double, 4> box{};
                for (double& v : box) values >> v;
                out[name] = box;
            }
        }
        return out;
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvelle-cover-" + std::to_string(::getpid()));
};

// Wraps PNG bytes as a base64 data address, the form the book's cover fields hold in these tests.
std::string dataAddress(const std::string& png) { return "data:image/png;base64," + base64Encode(png); }

// The template is rendered at 300 dpi: 13.005 × 300 = 3901.5, which lround makes 3902, and 9.25 ×
// 300 = 2775.
TEST_F(CoverFiles, TemplatePngShowsTheGuides) {
    CoverGeometry g = coverGeometry(stateOf("kdp", "paperback", "cream", 6, 9, 302));
    auto out = coverTemplate(g, CoverFormat::Png, testFaces());
    ASSERT_TRUE(out) << out.error();
    auto p = decodePicture(out->bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, std::lround(13.005 * 300));
    EXPECT_EQ(p->height, std::lround(9.25 * 300));
    // Tint colours follow 255 − a·(255 − c). For the bleed, 0.12 of #e85d4a gives 252.2, 235.6 and
    // 233.3. For the spine, 0.14 of #7b5cc2 gives 236.5, 232.2 and 246.5.
    const double dpi = 300;
    // The bleed tinted red: white under #e85d4a at 0.12.
    expectNear(pixelAt(*p, 0.02, 4.0, dpi), {252, 236, 233}, 3, "bleed");
    // The trim inside is white where nothing is drawn.
    expectNear(pixelAt(*p, 1.0, 2.0, dpi), {255, 255, 255}, 2, "trim");
    // The spine band: white under #7b5cc2 at 0.14, away from its labels.
    expectNear(pixelAt(*p, g.sx() + g.spine * 0.3, 1.0, dpi), {236, 232, 246}, 3, "spine");
    // The fold line is purple.
    Rgb fold = pixelAt(*p, g.sx(), 1.0, dpi);
    EXPECT_LT(fold.g, 150);
    EXPECT_GT(fold.b, 150);
    // The barcode area is yellow.
    Rgb barcode = pixelAt(*p, barcodeLeft(g) + 0.1, barcodeTop(g) + 0.1, dpi);
    EXPECT_GT(barcode.r, 230);
    EXPECT_LT(barcode.b, 200);
    // The safe area line (blue) 0.125 inside the back panel's outer trim.
    Rgb safe = pixelAt(*p, 0.25, 3.0, dpi);
    EXPECT_GT(safe.b, safe.r + 60);
    // The dashed trim: black dashes and gaps along its top edge.
    int dark = 0, light = 0;
    // Samples about 800 points along the top trim line (y = 0.125) between 1 and 5 in. Finding
    // both dark and light pixels shows the line is dashed rather than solid.
    for (double x = 1; x < 5; x += 0.005) {
        Rgb c = pixelAt(*p, x, 0.125, dpi);
        (c.r < 80 ? dark : light)++;
    }
    EXPECT_GT(dark, 100);
    EXPECT_GT(light, 50);
}

TEST_F(CoverFiles, TemplatePdfIsTheWholeCoverWithTrimAndBleedBoxes) {
    if (!testing::haveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    // PDF boxes are in points, inches × 72. The sheet is 14.4406 × 72 ≈ 1039.7 wide. The TrimBox
    // is inset by the 0.591 wrap on each side (≈ 42.55 pt), and the BleedBox reaches the full
    // sheet.
    CoverGeometry g = coverGeometry(stateOf("kdp", "hardcover", "white", 6, 9, 300));
    auto out = coverTemplate(g, CoverFormat::Pdf, testFaces());
    ASSERT_TRUE(out) << out.error();
    auto b = boxes(out->bytes);
    // If the count is wrong, the failure message prints pdfinfo's own output.
    ASSERT_EQ(b.size(), 3u) << testing::run("pdfinfo -box " + (dir / "c.pdf").string());
    EXPECT_NEAR(b["MediaBox"][2], 14.4406 * 72, 0.01);
    EXPECT_NEAR(b["MediaBox"][3], 10.418 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][0], 0.591 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][2], (14.4406 - 0.591) * 72, 0.01);
    EXPECT_NEAR(b["BleedBox"][2], 14.4406 * 72, 0.01);
    // The structural check with qpdf runs only when that tool is installed, and a non-zero exit
    // status fails the test.
    if (testing::haveTool("qpdf")) {
        int status = 0;
        testing::run("qpdf --check " + (dir / "c.pdf").string() + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
    }
}

// A minimal book holding the given front cover, a two-paragraph listing blurb, a 6 × 9 trim and
// cream paper.
Json designedBook(const std::string& front) {
    return Json{{"title", "The Long Road"},
                {"author", "Ann Writer"},
                {"elements", Json::array()},
                {"cover", front},
                {"listing", {{"description", "<p>A <b>story</b> of roads.</p><p>And of <i>going</i>.</p>"}}},
                {"print", {{"trim", "6x9"}, {"coverPaper", "cream"}}}};
}

TEST_F(CoverFiles, FullCoverPdfEmbedsFontsKeepsPicturePixelsAndSetsBoxes) {
    if (!testing::haveTool("pdfinfo") || !testing::haveTool("pdffonts") || !testing::haveTool("pdfimages"))
        GTEST_SKIP() << "poppler-utils are not installed";
    // 6.2 × 9.4 in at 300 dpi would be 1875 wide; this one is much smaller.
    std::string front = testing::makePng(600, 900, [](int x, int y) {
        return std::array<unsigned char, 4>{static_cast<unsigned char>(x % 256), 90, static_cast<unsigned char>(y % 256),
                                            255};
    });
    Json book = designedBook(dataAddress(front));
    // Passing 301 pages gives 302, so the sheet is (12 + 0.755 + 0.25) × 72 ≈ 936.4 pt wide. The
    // TrimBox starts at 0.125 × 72 = 9 pt and its top is at 9.125 × 72.
    CoverGeometry g = coverGeometry(coverState(book, 301));
    FullCoverOptions options;
    options.format = CoverFormat::Pdf;
    auto out = fullCover(book, Json::object(), g, ccSettings(book), testFaces(), options);
    ASSERT_TRUE(out) << out.error();
    auto b = boxes(out->bytes);
    EXPECT_NEAR(b["MediaBox"][2], (2 * 6 + 302 * 0.0025 + 2 * 0.125) * 72, 0.01);
    EXPECT_NEAR(b["MediaBox"][3], 9.25 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][0], 9, 0.01);
    EXPECT_NEAR(b["TrimBox"][3], 9.125 * 72, 0.01);
    std::string path = (dir / "c.pdf").string();
    // Every font embedded (pdffonts: name, type, encoding, then emb sub uni).
    std::istringstream fonts(testing::run("pdffonts " + path));
    std::string line;
    int fontRows = 0;
    bool pastHeader = false;
    // pdffonts prints a header, then a dashed rule, then one row per font. Each row after the rule
    // must name DejaVuSerif and show "yes yes" in its emb and sub columns.
    while (std::getline(fonts, line)) {
        if (line.rfind("---", 0) == 0) {
            pastHeader = true;
            continue;
        }
        if (!pastHeader || line.empty()) continue;
        ++fontRows;
        EXPECT_NE(line.find("DejaVuSerif"), std::string::npos) << line;
        EXPECT_NE(line.find("yes yes"), std::string::npos) << "not embedded: " << line;
    }
    EXPECT_GE(fontRows, 1);
    // The picture goes in at its own 600 × 900 pixels, not upsampled to 300 dpi.
    std::istringstream images(testing::run("pdfimages -list " + path));
    bool found = false;
    // Reads pdfimages -list columns up to the height. Header rows don't have "image" in the type
    // column, so only real image rows are compared.
    while (std::getline(images, line)) {
        std::istringstream cols(line);
        std::string page, num, type, width, height;
        cols >> page >> num >> type >> width >> height;
        if (type == "image") {
            EXPECT_EQ(width + " " + height, "600 900");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    ASSERT_FALSE(out->advice.empty());
    EXPECT_EQ(out->advice[0],
              "Your cover picture is 600 pixels wide. For a sharp print cover it should be at least 1850 pixels wide "
              "(300 dpi).");
    // pdftotext finding "story" shows the blurb went in as text.
    if (testing::haveTool("pdftotext")) {
        std::string text = testing::run("pdftotext " + path + " -");
        EXPECT_NE(text.find("story"), std::string::npos) << text;
    }
}

// The PNG is rendered at 50 dpi with plain back and spine colours, no fade and no blurb, so
// nothing covers the three sampled spots. Those spots sit near the left edge, just past sx(), and
// near the right edge.
TEST_F(CoverFiles, FullCoverPngPaintsBackSpineAndFront) {
    std::string front = testing::makePng(1900, 2800, [](int, int) { return std::array<unsigned char, 4>{200, 30, 30, 255}; });
    Json book = designedBook(dataAddress(front));
    book["coverCreator"] = {{"bg", "#2050a0"}, {"spineBg", "#10a040"}, {"fade", 0}, {"blurb", ""}};
    CoverGeometry g = coverGeometry(coverState(book, 302));
    FullCoverOptions options;
    options.dpi = 50;
    auto out = fullCover(book, Json::object(), g, ccSettings(book), testFaces(), options);
    ASSERT_TRUE(out) << out.error();
    auto p = decodePicture(out->bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, std::lround(g.w * 50));
    expectNear(pixelAt(*p, 0.05, 0.3, 50), {0x20, 0x50, 0xa0}, 2, "back");
    expectNear(pixelAt(*p, g.sx() + 0.05, 0.2, 50), {0x10, 0xa0, 0x40}, 2, "spine");
    expectNear(pixelAt(*p, g.w - 0.05, 0.2, 50), {200, 30, 30}, 3, "front");
    // Front covered by a big picture of the right shape: no advice.
    EXPECT_TRUE(out->advice.empty()) << out->advice[0];
}

// At 60 pages KDP prints no spine text. The blurb of 400 repetitions is far too long for the box,
// so the preview's advice must hold both sentences.
TEST_F(CoverFiles, AdviceForPlainSpinesAndOverflowingBlurbs) {
    std::string front = testing::makePng(1900, 2800, [](int, int) { return std::array<unsigned char, 4>{9, 9, 9, 255}; });
    Json book = designedBook(dataAddress(front));
    std::string longText;
    for (int i = 0; i < 400; ++i) longText += "word after word ";
    book["coverCreator"] = {{"blurb", longText}};
    CoverGeometry g = coverGeometry(coverState(book, 60));
    FullCoverOptions options;
    options.dpi = 30;
    options.preview = true;
    auto out = fullCover(book, Json::object(), g, ccSettings(book), testFaces(), options);
    ASSERT_TRUE(out) << out.error();
    // Looks for an exact match of the sentence among the advice lines.
    auto has = [&](const std::string& s) {
        return std::find(out->advice.begin(), out->advice.end(), s) != out->advice.end();
    };
    EXPECT_TRUE(has("KDP prints spine text only on books with 79 pages or more, so the spine is left plain."));
    EXPECT_TRUE(has("The back cover text doesn’t all fit in its box. Shorten it, make it smaller, or make the box "
                    "bigger."));
}

// Each case must stop both PDF and PNG export with exactly its sentence. A preview still renders
// and lists that sentence as advice, except for an over-limit page count, which also refuses the
// preview.
TEST_F(CoverFiles, PicturesAndCountsThatStopAnExport) {
    std::string cmyk = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
                       std::string("\xFF\xC0\x00\x14\x08\x00\x10\x00\x10\x04\x01\x11\x00\x02\x11\x01\x03\x11\x01\x04"
                                   "\x11\x01\xFF\xD9",
                                   24);
    std::string good = dataAddress(testing::makePng(40, 60, [](int, int) { return std::array<unsigned char, 4>{1, 2, 3, 255}; }));
    struct Case {
        const char* name;
        Json book;
        int pages;
        std::string sentence;
    };
    // These books ask for an own front picture or a back picture without giving one, or give a
    // spine picture that can't be read.
    Json own = designedBook(good);
    own["coverCreator"] = {{"frontMode", "own"}};
    Json back = designedBook(good);
    back["coverCreator"] = {{"bgMode", "picture"}};
    Json spine = designedBook(good);
    spine["coverCreator"] = {{"spineImg", "data:image/png;base64,AAAA"}};
    const Case cases[] = {
        {"no ebook cover", designedBook(""), 200,
         "Add your front cover first (Title Info › Ebook Cover tab): the full cover is made around it."},
        {"no own picture", own, 200,
         "Choose the picture for the paperback’s front cover (Front Cover › Choose Picture…)."},
        {"no back picture", back, 200, "Choose a picture for the back cover (Back cover › Picture), or pick another fill."},
        {"unreadable front", designedBook("data:image/png;base64,iVBORw0KGgoAAAA"), 200,
         "The front picture couldn’t be read. Choose it again, as a JPEG or PNG."},
        {"not base64", designedBook("data:image/png,abc"), 200,
         "The front picture couldn’t be read. Choose it again, as a JPEG or PNG."},
        {"unreadable spine", spine, 200, "The spine picture couldn’t be read. Choose it again, as a JPEG or PNG."},
        {"cmyk front", designedBook("data:image/jpeg;base64," + base64Encode(cmyk)), 200,
         "The front picture is in CMYK colours, which the printer takes only in RGB: save it as an RGB JPEG or PNG and "
         "choose it again."},
        {"too many pages", designedBook(good), 900, "Paperbacks at KDP have at most 828 pages. Your book has 900."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverGeometry g = coverGeometry(coverState(c.book, c.pages));
        // A dpi of 20 keeps every render small; the error is expected before output either way.
        for (CoverFormat format : {CoverFormat::Pdf, CoverFormat::Png}) {
            FullCoverOptions options;
            options.format = format;
            options.dpi = 20;
            auto out = fullCover(c.book, Json::object(), g, ccSettings(c.book), testFaces(), options);
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(), c.sentence);
        }
        // The preview still draws, with the sentence as advice (a count the
        // binding refuses is refused there too).
        FullCoverOptions preview;
        preview.preview = true;
        preview.dpi = 20;
        auto shown = fullCover(c.book, Json::object(), g, ccSettings(c.book), testFaces(), preview);
        // 828 is the paperback limit named in the too-many-pages sentence.
        if (c.pages > 828) {
            EXPECT_FALSE(shown);
        } else {
            ASSERT_TRUE(shown) << shown.error();
            EXPECT_NE(std::find(shown->advice.begin(), shown->advice.end(), c.sentence), shown->advice.end());
        }
    }
}

// File names join the title with hyphens (or "Untitled" when there is none), the binding, the trim
// with ×, the page count with p and, for premium, "premium-color". For the IngramSpark color70
// case no paper part appears.
TEST(CoverFileNames, NamesCarryBindingTrimPagesAndPaper) {
    Json book = {{"title", "The Long Road"}, {"elements", Json::array()}};
    CoverGeometry g = coverGeometry(stateOf("kdp", "paperback", "premium", 6, 9, 302));
    EXPECT_EQ(coverTemplateName(book, g, "png"), "The-Long-Road paperback cover template 6×9 302p premium-color.png");
    CoverGeometry ingram = coverGeometry(stateOf("ingram", "paperback", "color70", 5.5, 8.5, 100));
    EXPECT_EQ(coverFileName(Json::object(), ingram, "pdf"), "Untitled paperback cover 5.5×8.5 100p.pdf");
}

}  // namespace
}  // namespace orvelle::print
