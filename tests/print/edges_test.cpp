// Printed page edges: the leaf arithmetic, and whole laid-out books written
// as PDF and rendered by poppler (pdftoppm), whose outer strips are read back
// leaf by leaf: stacked in page order they must give the edge picture again.
// DejaVu stands in for the library fonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/print/edges.h"
#include "core/print/engine.h"
#include "core/print/pdf_writer.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;
using testing::haveTestFonts;
using testing::haveTool;
using testing::run;

constexpr double TRIM_W = 432, TRIM_H = 648;  // 6 × 9 in
constexpr double BLEED = 9, INSIDE = 4.5;
constexpr int DPI = 36;
constexpr double PX = DPI / 72.0;  // pixels per point

// The edge picture of the rebuild test: smooth in both directions so that
// JPEG and resampling change it little, and different in every column.
struct Channels {
    double r, g, b;
};
Channels edgeColour(double x, double y, double width) {
    constexpr double PI = 3.14159265358979;
    return {20 + 215 * x / width, 128 + 100 * std::sin(2 * PI * y / 500), 128 + 110 * std::sin(2 * PI * x / 60)};
}
constexpr int PIC_W = 300, PIC_H = 2000;
std::string edgePicture() {
    return testing::makePng(PIC_W, PIC_H, [](int x, int y) {
        Channels c = edgeColour(x + 0.5, y + 0.5, PIC_W);
        auto byte = [](double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); };
        return std::array<unsigned char, 4>{byte(c.r), byte(c.g), byte(c.b), 255};
    });
}

// The test families, with the engine's fallback family drawn by DejaVu Serif.
FontSource withFallback() {
    FontSource base = testing::testFontSource();
    auto name = [](std::string_view family) { return family == FALLBACK ? std::string_view("serif") : family; };
    FontSource source;
    source.variants = [base, name](std::string_view family) { return base.variants(name(family)); };
    source.bytes = [base, name](std::string_view family, std::string_view variant) {
        return base.bytes(name(family), variant);
    };
    return source;
}

std::string address(const std::string& png) { return "data:image/png;base64," + base64Encode(png); }

double aspectFor(int pages) { return pages * 0.002252 / (TRIM_H / 72); }  // white paper

// A book of `chapters` chapters, each opening a page of its own: with the
// "any" rule and an even count, as many pages as chapters.
Json bookModel(int chapters, int paragraphs = 1) {
    Json model = testing::layoutModel();
    model["colorImages"] = true;
    const std::string words =
        "The lamp had been dark for eleven years, and the keeper’s daughter climbed the stair each evening "
        "all the same, counting the steps aloud as her father had taught her.";
    for (int i = 0; i < chapters; ++i) {
        Json blocks = Json::array();
        for (int p = 0; p < paragraphs; ++p) blocks.push_back({{"type", "p"}, {"html", words}, {"role", "body"}});
        model["elements"].push_back({{"id", "c" + std::to_string(i)},
                                     {"index", i},
                                     {"type", "chapter"},
                                     {"beginOn", "either"},
                                     {"headers", true},
                                     {"blocks", blocks},
                                     {"head", Json{{"label", "Chapter"},
                                                   {"title", "Night " + std::to_string(i + 1)},
                                                   {"subtitle", ""},
                                                   {"author", ""}}}});
    }
    return model;
}

Json edges(Json fields, int pages) {
    Json record = {{"mode", "single"}, {"a", ""}, {"fit", "fill"}, {"inside", INSIDE}, {"aspect", aspectFor(pages)},
                   {"part", 1}, {"of", 2}};
    record.update(fields);
    return record;
}

// One rendered page, 8-bit RGB.
struct Raster {
    int width = 0, height = 0;
    std::string pixels;
    Channels at(double xPt, double yPt) const {
        int x = std::clamp(static_cast<int>(xPt * PX), 0, width - 1);
        int y = std::clamp(static_cast<int>(yPt * PX), 0, height - 1);
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
    }
};

Raster readPpm(const std::string& path) {
    std::string bytes = testing::slurp(path);
    Raster r;
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        return bytes.substr(start, pos - start);
    };
    if (token() != "P6") return r;
    r.width = std::stoi(token());
    r.height = std::stoi(token());
    token();  // 255
    r.pixels = bytes.substr(pos + 1);
    return r;
}

double distance(const Channels& a, const Channels& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

class Edges : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu fonts are not installed";
        for (const char* tool : {"pdftoppm", "qpdf"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        dir_ = ::testing::TempDir() + "orvelle-edges-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<PrintJob> laidOut(Json model) {
        auto job = layoutBook(std::move(model), faces_);
        EXPECT_TRUE(job) << (job ? "" : job.error());
        return job ? std::move(*job) : nullptr;
    }

    // The PDF of a layout, written to a file; its size in `size`.
    std::string pdf(const PrintJob& job, double bleed, const std::string& name, std::size_t* size = nullptr) {
        PdfOptions options;
        options.bleed = bleed;
        auto bytes = writePdf(job.layout, faces_, options);
        EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << (bytes ? *bytes : "");
        if (size) *size = bytes ? bytes->size() : 0;
        int status = 0;
        run("qpdf --check " + path + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << "qpdf refuses " << name;
        return path;
    }

    // Pages first…last (1-based) rendered by poppler.
    std::vector<Raster> render(const std::string& path, int first, int last) {
        std::string prefix = dir_ + "/page";
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().extension() == ".ppm") std::filesystem::remove(entry.path());
        int status = 0;
        run("pdftoppm -r " + std::to_string(DPI) + " -f " + std::to_string(first) + " -l " + std::to_string(last) +
                " " + path + " " + prefix,
            &status);
        EXPECT_EQ(status, 0);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().extension() == ".ppm") files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::vector<Raster> pages;
        for (const auto& file : files) pages.push_back(readPpm(file));
        return pages;
    }

    FaceSet faces_{withFallback()};
    std::string dir_;
};

// ---- the leaf arithmetic ----

TEST(EdgeSlices, LeavesShareASliceAndTheFirstLeafShowsTheRightHandEnd) {
    struct Case {
        const char* what;
        EdgePlan plan;
        int page, pages;
        char src;
        double u0, u1;
    };
    EdgePlan single;
    EdgePlan dual{"dual", true};
    EdgePlan dualWithoutB{"dual", false};
    EdgePlan series{"series", false, -1, 2, 3};
    EdgePlan split{"split", true, 50};
    const Case cases[] = {
        {"first leaf, recto", single, 0, 300, 'A', 1 - 1.0 / 150, 1},
        {"first leaf, verso", single, 1, 300, 'A', 1 - 1.0 / 150, 1},
        {"last leaf", single, 299, 300, 'A', 0, 1.0 / 150},
        {"an odd page count still has whole leaves", single, 300, 301, 'A', 0, 1.0 / 151},
        {"dual recto", dual, 10, 300, 'A', 1 - 6.0 / 150, 1 - 5.0 / 150},
        {"dual verso", dual, 11, 300, 'B', 1 - 6.0 / 150, 1 - 5.0 / 150},
        {"dual without a second picture", dualWithoutB, 11, 300, 'A', 1 - 6.0 / 150, 1 - 5.0 / 150},
        {"series 2 of 3, first leaf", series, 0, 300, 'A', 2.0 / 3 - 1.0 / 450, 2.0 / 3},
        {"series 2 of 3, last leaf", series, 299, 300, 'A', 1.0 / 3, 1.0 / 3 + 1.0 / 450},
        {"split, last leaf of the first book", split, 99, 300, 'A', 0, 1.0 / 50},
        {"split, first leaf of the second book", split, 100, 300, 'B', 1 - 1.0 / 100, 1},
        {"split, last leaf", split, 299, 300, 'B', 0, 1.0 / 100},
    };
    for (const Case& c : cases) {
        EdgeSlice slice = edgeSlice(c.plan, c.page, c.pages);
        EXPECT_EQ(slice.src, c.src) << c.what;
        EXPECT_NEAR(slice.u0, c.u0, 1e-9) << c.what;
        EXPECT_NEAR(slice.u1, c.u1, 1e-9) << c.what;
    }
}

// ---- whole books ----

// The stacked leaves rebuild the picture. Each leaf's strip is read in the
// middle of its outer bleed (pure picture there) on both pages of the leaf,
// at 40 heights, and compared with the picture cropped, centred, to the
// edge's proportions: every sample within 40 levels in each channel and the
// mean within 8 (JPEG at quality 92 and poppler's resampling at 36 dpi).
TEST_F(Edges, StackedLeavesRebuildTheForeEdgePicture) {
    constexpr int PAGES = 300, LEAVES = PAGES / 2;
    Json model = bookModel(PAGES);
    model["edges"] = edges({{"a", address(edgePicture())}}, PAGES);
    auto job = laidOut(model);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->layout.pages.size(), static_cast<std::size_t>(PAGES));
    ASSERT_TRUE(job->resources->needsBleed);

    // The picture is cropped to the edge's proportions: its middle columns.
    const double cropW = std::round(PIC_H * aspectFor(PAGES));
    const double cropLeft = std::floor((PIC_W - cropW) / 2);
    ASSERT_TRUE(job->layout.images.count("edge:A"));
    EXPECT_NEAR(job->layout.images.at("edge:A").sourceWidth, cropW, 1);

    std::string path = pdf(*job, BLEED, "book.pdf");
    std::vector<Raster> pages = render(path, 1, PAGES);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(PAGES));

    const double mediaH = TRIM_H + 2 * BLEED;
    double worst = 0, sum = 0;
    int samples = 0;
    for (int i = 0; i < PAGES; ++i) {
        const bool recto = i % 2 == 0;
        const int leaf = i / 2;
        // On the shelf the first leaf is at the right-hand end.
        const int column = LEAVES - 1 - leaf;
        const double xPt = recto ? TRIM_W + BLEED / 2 : BLEED / 2;
        for (int k = 0; k < 40; ++k) {
            const double yPt = (k + 0.5) * mediaH / 40;
            const double pictureX = cropLeft + (column + 0.5) * cropW / LEAVES;
            Channels want = edgeColour(pictureX, yPt / mediaH * PIC_H, PIC_W);
            double d = distance(pages[static_cast<std::size_t>(i)].at(xPt, yPt), want);
            worst = std::max(worst, d);
            sum += d;
            ++samples;
        }
    }
    EXPECT_LE(worst, 40);
    EXPECT_LE(sum / samples, 8);

    // The strip reaches `inside` onto the page and no further.
    const Raster& recto = pages[20];
    EXPECT_LE(distance(recto.at(TRIM_W - 1.5, TRIM_H / 2), recto.at(TRIM_W + 4, TRIM_H / 2)), 40);
    EXPECT_LE(distance(recto.at(TRIM_W - 14, TRIM_H / 2), {255, 255, 255}), 3);
}

// One picture in the file, placed on every page: a 420-page book with edges
// stays under twice the size of the same book without.
TEST_F(Edges, ThePictureIsEmbeddedOnce) {
    constexpr int PAGES = 420;
    Json plain = bookModel(PAGES, 4);
    Json special = plain;
    // A photograph-sized picture, much wider than the edge.
    std::string photo = testing::makePng(3000, 2000, [](int x, int y) {
        Channels c = edgeColour(x, y, 3000);
        return std::array<unsigned char, 4>{static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                            static_cast<unsigned char>(c.b), 255};
    });
    special["edges"] = edges({{"a", address(photo)}, {"tb", "#204080"}}, PAGES);
    auto without = laidOut(plain);
    auto with = laidOut(special);
    ASSERT_TRUE(without && with);
    ASSERT_EQ(with->layout.pages.size(), without->layout.pages.size());
    std::size_t plainSize = 0, specialSize = 0;
    pdf(*without, 0, "plain.pdf", &plainSize);
    std::string path = pdf(*with, BLEED, "special.pdf", &specialSize);
    EXPECT_LT(specialSize, 2 * plainSize) << plainSize << " without edges, " << specialSize << " with";
    // Every page places the same image object.
    if (haveTool("pdfimages")) {
        std::string placed = run("pdfimages -list " + path + " 2>/dev/null | tail -n +3 | wc -l");
        std::string objects = run("pdfimages -list " + path + " 2>/dev/null | tail -n +3 | awk '{print $11}' | sort -u");
        EXPECT_EQ(std::stoi(placed), PAGES);
        EXPECT_EQ(objects.find('\n'), objects.size() - 1) << objects;
    }
}

// A plain colour on the fore-edge, on both sides of a leaf; `inside` onto
// the page. With the bleed left off the PDF (a printer that takes none) the
// part on the page still prints.
TEST_F(Edges, ColourEdgeWithAndWithoutBleed) {
    Json model = bookModel(4);
    model["edges"] = edges({{"color", "#8a2432"}}, 4);
    model["bleedAlways"] = false;
    auto job = laidOut(model);
    ASSERT_TRUE(job);
    // Edges make the book bleed even when nothing else does.
    EXPECT_TRUE(job->resources->needsBleed);
    EXPECT_TRUE(job->model["needsBleed"].get<bool>());
    const Channels wine{0x8a, 0x24, 0x32};

    std::vector<Raster> bled = render(pdf(*job, BLEED, "bleed.pdf"), 1, 2);
    ASSERT_EQ(bled.size(), 2u);
    // Recto: bleed on the right; verso: on the left (the trim starts at BLEED).
    EXPECT_LE(distance(bled[0].at(TRIM_W + BLEED / 2, 300), wine), 4);
    EXPECT_LE(distance(bled[0].at(TRIM_W - 2, 300), wine), 4);
    EXPECT_LE(distance(bled[0].at(TRIM_W - 12, 300), {255, 255, 255}), 3);
    EXPECT_LE(distance(bled[1].at(BLEED / 2, 300), wine), 4);
    EXPECT_LE(distance(bled[1].at(BLEED + 2, 300), wine), 4);
    EXPECT_LE(distance(bled[1].at(BLEED + 12, 300), {255, 255, 255}), 3);

    std::vector<Raster> trimmed = render(pdf(*job, 0, "trim.pdf"), 1, 2);
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_LE(distance(trimmed[0].at(TRIM_W - 2, 300), wine), 4);
    EXPECT_LE(distance(trimmed[1].at(2, 300), wine), 4);
    EXPECT_LE(distance(trimmed[1].at(12, 300), {255, 255, 255}), 3);

    // A black-and-white interior prints the edge in grey.
    model["colorImages"] = false;
    auto grey = laidOut(model);
    ASSERT_TRUE(grey);
    std::vector<Raster> greyPages = render(pdf(*grey, BLEED, "grey.pdf"), 1, 1);
    Channels g = greyPages.at(0).at(TRIM_W + BLEED / 2, 300);
    const double level = 0.299 * wine.r + 0.587 * wine.g + 0.114 * wine.b;
    EXPECT_LE(distance(g, {level, level, level}), 4);
}

// Top and bottom in a plain colour over the whole width and the bleed; with
// only them, no fore-edge strip.
TEST_F(Edges, TopAndBottomWithoutAForeEdge) {
    Json model = bookModel(4);
    model["edges"] = edges({{"tb", "#204080"}}, 4);
    auto job = laidOut(model);
    ASSERT_TRUE(job);
    std::vector<Raster> pages = render(pdf(*job, BLEED, "tb.pdf"), 1, 2);
    ASSERT_EQ(pages.size(), 2u);
    const Channels blue{0x20, 0x40, 0x80}, white{255, 255, 255};
    for (int side = 0; side < 2; ++side) {
        const Raster& page = pages[static_cast<std::size_t>(side)];
        const double trimLeft = side == 0 ? 0 : BLEED;
        for (double x : {trimLeft + 20, trimLeft + TRIM_W / 2, trimLeft + TRIM_W - 20}) {
            EXPECT_LE(distance(page.at(x, BLEED / 2), blue), 4) << "top, page " << side + 1;
            EXPECT_LE(distance(page.at(x, BLEED + 2), blue), 4) << "top inside, page " << side + 1;
            EXPECT_LE(distance(page.at(x, BLEED + TRIM_H + BLEED / 2), blue), 4) << "bottom, page " << side + 1;
            EXPECT_LE(distance(page.at(x, BLEED + TRIM_H - 2), blue), 4) << "bottom inside, page " << side + 1;
        }
        // No fore-edge strip halfway down.
        const double outer = side == 0 ? TRIM_W + BLEED / 2 : BLEED / 2;
        EXPECT_LE(distance(page.at(outer, BLEED + TRIM_H / 2), white), 3) << "page " << side + 1;
    }
}

// Two books in one: the model's elements carry their book indexes, which
// need not be their positions (elements that don't print are left out); the
// second book starts at the page of the element `splitAt` names.
TEST_F(Edges, TheSecondBookStartsAtItsElementsPage) {
    Json model = bookModel(8);
    for (std::size_t i = 0; i < 8; ++i) model["elements"][i]["index"] = static_cast<int>(2 * i);
    model["edges"] = edges({{"mode", "split"}, {"a", address(edgePicture())}, {"b", address(edgePicture())}, {"splitAt", 6}}, 8);
    auto job = laidOut(model);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->layout.pages.size(), 8u);
    std::vector<EdgeOp> strips;
    for (const Page& page : job->layout.pages)
        for (const DrawOp& op : page.ops)
            if (const auto* edge = std::get_if<EdgeOp>(&op.body)) strips.push_back(*edge);
    ASSERT_EQ(strips.size(), 8u);
    // Position 3 (book index 6) opens on page 3: leaf 1 begins the second book.
    const std::string sources = {strips[0].src, strips[1].src, strips[2].src, strips[3].src,
                                 strips[4].src, strips[5].src, strips[6].src, strips[7].src};
    EXPECT_EQ(sources, "AABBBBBB");
    EXPECT_NEAR(strips[0].u0, 0, 1e-9);
    EXPECT_NEAR(strips[0].u1, 1, 1e-9);
    EXPECT_NEAR(strips[2].u0, 2.0 / 3, 1e-9);
    EXPECT_NEAR(strips[7].u1, 1.0 / 3, 1e-9);
    // Recto strips reach `inside` onto the page, verso strips start in the bleed.
    EXPECT_NEAR(strips[0].x, TRIM_W - INSIDE, 1e-9);
    EXPECT_NEAR(strips[1].x, -BLEED, 1e-9);
    EXPECT_NEAR(strips[1].w, INSIDE + BLEED, 1e-9);
    EXPECT_NEAR(strips[1].h, TRIM_H + 2 * BLEED, 1e-9);
}

// A picture that cannot be read leaves the edge plain; the book still prints.
TEST_F(Edges, AnUnreadablePictureIsLeftOut) {
    Json model = bookModel(2);
    model["edges"] = edges({{"a", "data:image/png;base64," + base64Encode("not a picture")}}, 2);
    auto job = laidOut(model);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->layout.images.count("edge:A"));
    std::vector<Raster> pages = render(pdf(*job, BLEED, "broken.pdf"), 1, 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_LE(distance(pages[0].at(TRIM_W + BLEED / 2, 300), {255, 255, 255}), 3);
}

}  // namespace
}  // namespace orvelle::print
