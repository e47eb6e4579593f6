// Preparing a layout (fonts, hyphenator, every picture in the form it is
// drawn) and the layout passes: the blank page that ends a book on a verso,
// contents passes that settle on the final page labels, and running heads
// redrawn in place. DejaVu stands in for the library fonts, the fallback
// family included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/base/base64.h"
#include "core/print/engine.h"
#include "core/print/hyphen.h"
#include "core/print/pdf_images.h"
#include "core/print/shaping_faces.h"
#include "tests/print/hyphen_dir.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;
using testing::haveTestFonts;
using testing::makePng;

// The test families, with the fallback family drawn by DejaVu Serif.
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

std::string address(const std::string& bytes, const std::string& type = "image/png") {
    return "data:" + type + ";base64," + base64Encode(bytes);
}

// A red-and-blue picture, 200 × 100 pixels, opaque.
std::string colourPicture(int width = 200, int height = 100) {
    return makePng(width, height, [&](int x, int) {
        return x < width / 2 ? std::array<unsigned char, 4>{220, 30, 30, 255}
                             : std::array<unsigned char, 4>{30, 30, 220, 255};
    });
}

// A dot in the middle of a clear square, as emoji pictures are.
std::string clearPicture() {
    return makePng(72, 72, [](int x, int y) {
        bool dot = (x - 36) * (x - 36) + (y - 36) * (y - 36) < 300;
        return std::array<unsigned char, 4>{255, 200, 0, static_cast<unsigned char>(dot ? 255 : 0)};
    });
}

Json baseModel() { return testing::layoutModel(); }

Json paragraph(const std::string& html) { return Json{{"type", "p"}, {"html", html}, {"role", "body"}}; }

Json chapter(const std::string& id, std::vector<Json> blocks = {}, const std::string& beginOn = "either") {
    if (blocks.empty()) blocks.push_back(paragraph("The lamp had been dark for eleven years."));
    return Json{{"id", id},
                {"type", "chapter"},
                {"beginOn", beginOn},
                {"headers", true},
                {"blocks", blocks},
                {"head", Json{{"label", "Chapter"}, {"title", "Title " + id}, {"subtitle", ""}, {"author", ""}}}};
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu fonts are not installed";
        model = baseModel();
    }

    Result<PrintResources> prepared() { return prepare(model, faces); }

    FaceSet faces{withFallback()};
    Json model;
};

TEST_F(Layout, LoadsEveryRoleFamilyAndTheFallback) {
    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->faces, &faces);
    for (const char* key : {"serif-regular", "plain-regular", "eb-garamond-regular", "eb-garamond-bolditalic"})
        EXPECT_NE(faces.find(key), nullptr) << key;
    EXPECT_EQ(res->hyphenator, nullptr);  // the model does not hyphenate

    // A family that cannot be read stops the layout with its own sentence.
    model["fonts"]["head"] = "no-such-family";
    auto missing = prepared();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing fonts/no-such-family-regular.ttf");
}

TEST_F(Layout, HyphenatorOnlyWhenTheBookHyphenates) {
    if (!testing::useFetchedPatterns()) GTEST_SKIP() << "no hyphenation patterns: run scripts/assets-hyphenation";
    model["hyphenate"] = true;
    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    ASSERT_NE(res->hyphenator, nullptr);
    EXPECT_FALSE(hyphenPoints(res->hyphenator.get(), "hyphenation").empty());
}

TEST_F(Layout, EveryUsedPictureIsPreparedUnderItsAddress) {
    std::string photo = address(colourPicture());
    std::string head = address(colourPicture(120, 80));
    std::string logo = address(colourPicture(60, 60));
    std::string page = address(colourPicture(90, 140));
    Json ch = chapter("c1", {paragraph("Before."), Json{{"type", "image"}, {"src", photo}}});
    ch["headImage"] = head;
    ch["picturePage"] = page;
    Json title = {{"id", "t"}, {"type", "title"}, {"blocks", Json::array()},
                  {"titlePage", {{"title", "The Lighthouse"}, {"logo", {{"src", logo}, {"place", "bottom"}}}}}};
    model["elements"] = Json::array({title, ch});

    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    for (const std::string& key : {photo, head, logo, page}) {
        auto found = res->images.find(key);
        ASSERT_NE(found, res->images.end());
        EXPECT_EQ(found->second.type, "image/jpeg");
        // Black-and-white printing: every picture is grey.
        auto pixels = decodePicture(found->second.bytes);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->channels, 1);
    }
    EXPECT_NEAR(res->images.at(photo).aspect, 2.0, 0.01);
    EXPECT_FALSE(res->needsBleed);  // nothing reaches the bleed

    model["colorImages"] = true;
    auto colour = prepared();
    ASSERT_TRUE(colour);
    auto pixels = decodePicture(colour->images.at(photo).bytes);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->channels, 3);
}

// One damaged picture costs the book only that picture: the layout goes on
// without it, and a warning names each element that used it, once.
TEST_F(Layout, AContentPictureThatCannotBeReadIsLeftOutAndNamed) {
    const std::string broken = address("not a picture at all");
    Json first = chapter("c1", {paragraph("Before."), Json{{"type", "image"}, {"src", broken}}, paragraph("After.")});
    first["index"] = 2;
    first["name"] = "The Lamp";
    Json second = chapter("c2", {Json{{"type", "image"}, {"src", broken}}, Json{{"type", "image"}, {"src", broken}}});
    second["index"] = 4;
    second["name"] = "Chapter 2";
    model["elements"] = Json::array({first, second});
    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->images.count(broken), 0u);
    EXPECT_EQ(res->warnings,
              (std::vector<std::string>{"A picture in “The Lamp” (element 3) couldn’t be read, so it was left out.",
                                        "A picture in “Chapter 2” (element 5) couldn’t be read, so it was left out."}));
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    for (const Page& page : (*job)->layout.pages)
        for (const DrawOp& op : page.ops) EXPECT_FALSE(std::holds_alternative<ImageOp>(op.body));
}

// Print wants 300 pixels to the inch. The column here is 4.75 in wide.
TEST_F(Layout, PicturesPrintedBelow300PpiAreNamed) {
    struct Case {
        int pixels, size;  // picture width; the block's size class (1 a quarter column … 4 the whole)
        const char* warning;
    } const CASES[] = {
        {240, 4, "A picture in “The Lamp” prints at 51 ppi, so it may look blurred: print needs 300 ppi."},
        {1000, 4, "A picture in “The Lamp” prints at 211 ppi, so it may look blurred: print needs 300 ppi."},
        {1500, 4, nullptr},
        {400, 1, nullptr},   // a quarter of the column: 337 ppi
        {240, 1, "A picture in “The Lamp” prints at 202 ppi, so it may look blurred: print needs 300 ppi."},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.pixels << " px at size " << c.size);
        std::string picture = address(colourPicture(c.pixels, c.pixels * 2 / 3));
        Json ch = chapter("c1", {paragraph("Before."), Json{{"type", "image"}, {"src", picture}, {"size", c.size}}});
        ch["name"] = "The Lamp";
        model["elements"] = Json::array({ch});
        auto job = layoutBook(model, faces);
        ASSERT_TRUE(job) << job.error();
        const auto& warnings = (*job)->resources->warnings;
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
    // One warning for a picture printed twice, at the lower resolution.
    std::string picture = address(colourPicture(240, 160));
    Json ch = chapter("c1", {Json{{"type", "image"}, {"src", picture}, {"size", 1}},
                             Json{{"type", "image"}, {"src", picture}, {"size", 4}}});
    model["elements"] = Json::array({ch});
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ((*job)->resources->warnings,
              std::vector<std::string>{"A picture prints at 51 ppi, so it may look blurred: print needs 300 ppi."});
}

TEST_F(Layout, EmojiKeepTheirTransparencyAndBrokenOnesStayText) {
    model["emoji"] = {{"1f600", address(clearPicture())}, {"1f4a9", address("broken")}, {"2764", 7}};
    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    auto found = res->images.find("emoji:1f600");
    ASSERT_NE(found, res->images.end());
    EXPECT_EQ(found->second.type, "image/png");
    auto pixels = decodePicture(found->second.bytes);
    ASSERT_TRUE(pixels);
    EXPECT_FALSE(pixels->alpha.empty());
    EXPECT_EQ(pixels->channels, 1);  // grey, like every picture in black and white
    EXPECT_EQ(res->images.count("emoji:1f4a9"), 0u);
    EXPECT_EQ(res->images.count("emoji:2764"), 0u);
}

TEST_F(Layout, FullPagePicturesAreCutToTheirBoxes) {
    PrintResources geometryRes;
    geometryRes.faces = &faces;
    Engine geometry(model, geometryRes);

    struct Case {
        std::string span, extent, scale;
        bool halves, crop, bleed;
    };
    const Case cases[] = {
        {"spread", "bleed", "fill", true, false, true},
        {"spread", "margins", "fit", true, false, false},
        {"single", "bleed", "fill", false, true, true},
        {"single", "safe", "fill", false, true, false},
        {"single", "margins", "fit", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span + " " + c.extent + " " + c.scale);
        std::string src = address(colourPicture(400, 150));
        model["elements"] = Json::array({Json{{"id", "f"}, {"type", "fullimage"}, {"blocks", Json::array()},
                                              {"image", src}, {"span", c.span}, {"extent", c.extent},
                                              {"scale", c.scale}}});
        auto res = prepared();
        ASSERT_TRUE(res) << res.error();
        EXPECT_EQ(res->needsBleed, c.bleed);
        EXPECT_EQ(res->images.count(src), 1u);
        EXPECT_EQ(res->images.count(src + "#L") + res->images.count(src + "#R"), c.halves ? 2u : 0u);
        EXPECT_EQ(res->images.count(src + "#fill:" + c.extent), c.crop ? 1u : 0u);
        if (c.halves) {
            // Each half has the proportions of the box it is painted over.
            auto left = imageBox(geometry, c.extent, Side::Verso, true);
            auto right = imageBox(geometry, c.extent, Side::Recto, true);
            EXPECT_NEAR(res->images.at(src + "#L").aspect, left.w / left.h, 0.01);
            EXPECT_NEAR(res->images.at(src + "#R").aspect, right.w / right.h, 0.01);
            EXPECT_EQ(res->images.at(src + "#L").type, "image/jpeg");
            // Fitted, the wide picture leaves white above and below it on
            // both halves; filled, it covers them.
            auto pixels = decodePicture(res->images.at(src + "#R").bytes);
            ASSERT_TRUE(pixels);
            auto top = static_cast<unsigned char>(pixels->samples[0]);
            if (c.scale == "fit") {
                EXPECT_GT(top, 240);
            } else {
                EXPECT_LT(top, 200);
            }
        }
        if (c.crop) {
            auto box = imageBox(geometry, c.extent, Side::Recto, false);
            EXPECT_NEAR(res->images.at(src + "#fill:" + c.extent).aspect, box.w / box.h, 0.01);
        }
    }
}

TEST_F(Layout, PicturePagesFillOnlyWhenTheyReachTheBleed) {
    std::string src = address(colourPicture(100, 300));
    Json ch = chapter("c1");
    ch["picturePage"] = src;
    ch["picturePageExtent"] = "bleed";
    model["elements"] = Json::array({ch});
    auto res = prepared();
    ASSERT_TRUE(res) << res.error();
    EXPECT_TRUE(res->needsBleed);
    EXPECT_EQ(res->images.count(src + "#fill:bleed"), 1u);

    model["elements"][0]["picturePageExtent"] = "safe";
    model["elements"][0]["pictureSpread"] = true;
    res = prepared();
    ASSERT_TRUE(res) << res.error();
    EXPECT_FALSE(res->needsBleed);
    EXPECT_EQ(res->images.count(src + "#fill:safe"), 0u);
    EXPECT_EQ(res->images.count(src + "#L") + res->images.count(src + "#R"), 2u);
}

TEST_F(Layout, TheOrnamentIsTheStylePictureElseTheBuiltInDrawing) {
    model["ornamentSVG"] =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="10"><rect width="40" height="10" fill="#111111"/></svg>)";
    auto drawn = prepared();
    ASSERT_TRUE(drawn) << drawn.error();
    ASSERT_EQ(drawn->images.count("ornament"), 1u);
    auto pixels = decodePicture(drawn->images.at("ornament").bytes);
    ASSERT_TRUE(pixels);
    EXPECT_GE(pixels->width, 600);
    EXPECT_NEAR(drawn->images.at("ornament").aspect, 4.0, 0.05);

    model["ornamentImg"] = address(colourPicture(50, 50));
    auto own = prepared();
    ASSERT_TRUE(own);
    EXPECT_NEAR(own->images.at("ornament").aspect, 1.0, 0.01);
    pixels = decodePicture(own->images.at("ornament").bytes);
    ASSERT_TRUE(pixels);
    EXPECT_GE(pixels->width, 600);
    EXPECT_EQ(pixels->channels, 1);

    // A drawing the author chose comes as a percent-encoded address.
    model["ornamentImg"] =
        "data:image/svg+xml;utf8,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%2220%22 height=%2210%22%3E"
        "%3Crect width=%2220%22 height=%2210%22/%3E%3C/svg%3E";
    auto drawing = prepared();
    ASSERT_TRUE(drawing);
    EXPECT_NEAR(drawing->images.at("ornament").aspect, 2.0, 0.05);
}

TEST_F(Layout, TheBookEndsOnAVerso) {
    struct Case {
        int chapters;
        std::size_t pages;
    };
    for (Case c : {Case{1, 2}, Case{2, 2}, Case{3, 4}}) {
        SCOPED_TRACE(c.chapters);
        model["elements"] = Json::array();
        for (int i = 0; i < c.chapters; ++i) model["elements"].push_back(chapter("c" + std::to_string(i)));
        auto job = layoutBook(model, faces);
        ASSERT_TRUE(job) << job.error();
        const PrintLayout& layout = (*job)->layout;
        ASSERT_EQ(layout.pages.size(), c.pages);
        EXPECT_EQ(layout.pages.back().blank, c.chapters % 2 == 1);
        EXPECT_DOUBLE_EQ(layout.W, 432);
        EXPECT_DOUBLE_EQ(layout.H, 648);
        // Each element's opening page is recorded in the model.
        for (int i = 0; i < c.chapters; ++i)
            EXPECT_EQ((*job)->model["elements"][i]["startPage"], i);
    }
}

TEST_F(Layout, CharactersNoFontHasAreReported) {
    model["elements"] = Json::array({chapter("c1", {paragraph("A sign: \xE4\xB8\xAD here.")})});  // no test font draws Chinese
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    std::string printed;
    for (const DrawOp& op : (*job)->layout.pages[0].ops)
        if (const auto* t = std::get_if<TextOp>(&op.body)) printed += t->text + " ";
    EXPECT_EQ((*job)->layout.missing, std::vector<std::string>{"\xE4\xB8\xAD"}) << printed;
}

TEST_F(Layout, AContentsPageShowsTheLabelsOfTheFinalLayout) {
    Json toc = {{"id", "toc"},
                {"type", "toc"},
                {"beginOn", "right"},
                {"blocks", Json::array()},
                {"head", {{"label", ""}, {"title", "Contents"}, {"subtitle", ""}, {"author", ""}}},
                {"tocEntries", Json::array()}};
    model["elements"] = Json::array({toc});
    for (int i = 0; i < 6; ++i) {
        std::string id = "c" + std::to_string(i);
        model["elements"].push_back(chapter(id, {}, "right"));
        model["elements"][0]["tocEntries"].push_back(
            {{"id", id}, {"text", "Title " + id}, {"nested", false}, {"level", 1}, {"part", false}});
    }
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    const PrintJob& j = **job;
    ASSERT_EQ(j.layout.labels.size(), 7u);
    // The pass that made these pages was given the labels it ended with.
    EXPECT_EQ(j.engine->labels, j.layout.labels);
    EXPECT_EQ(j.model["labels"]["c5"], j.layout.labels.at("c5"));

    // Without a contents page one pass is enough and no labels go in.
    model["elements"].erase(0);
    auto plain = layoutBook(model, faces);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_TRUE((*plain)->engine->labels.empty());
    EXPECT_EQ((*plain)->layout.labels.size(), 6u);
}

std::size_t decoCount(const PrintLayout& layout) {
    std::size_t n = 0;
    for (const Page& page : layout.pages)
        n += static_cast<std::size_t>(std::count_if(page.ops.begin(), page.ops.end(), [](const DrawOp& op) { return op.deco; }));
    return n;
}

std::size_t plainCount(const PrintLayout& layout) {
    std::size_t n = 0;
    for (const Page& page : layout.pages)
        n += static_cast<std::size_t>(std::count_if(page.ops.begin(), page.ops.end(), [](const DrawOp& op) { return !op.deco; }));
    return n;
}

TEST_F(Layout, RedecorateRedrawsRunningHeadsInPlace) {
    std::vector<Json> blocks;
    for (int i = 0; i < 60; ++i)
        blocks.push_back(paragraph("Nobody in Saltmouth believed her, not until the smell of cardamom drifted down to "
                                   "the quay one grey October morning and the gulls came to see."));
    model["elements"] = Json::array({chapter("c1", blocks)});
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    PrintJob& j = **job;
    ASSERT_GT(j.layout.pages.size(), 2u);
    std::size_t text = plainCount(j.layout);
    std::size_t before = decoCount(j.layout);
    ASSERT_GT(before, 0u);

    Json none = {{"vh", "none"}, {"rh", "none"}, {"vf", "none"}, {"rf", "none"}, {"number", "none"}, {"opening", false}};
    ASSERT_TRUE(redecorate(j, none));
    EXPECT_EQ(decoCount(j.layout), 0u);
    EXPECT_EQ(plainCount(j.layout), text);
    EXPECT_EQ(j.model["header"], none);

    ASSERT_TRUE(redecorate(j, model["header"]));
    EXPECT_EQ(decoCount(j.layout), before);
    EXPECT_EQ(plainCount(j.layout), text);

    PrintJob empty;
    EXPECT_FALSE(redecorate(empty, none));
}

// Dialogue in short paragraphs: widow and orphan control makes pages run
// short, by one line, or by two where a three-line paragraph finds two lines
// of room and goes over whole. Holding the facing page level never takes
// more from it: with paragraphs this short most holds would cost a second
// line, so the spreads may stay a line apart.
TEST_F(Layout, FacingPagesOfAChapterEndLevel) {
    const std::string words = "She said that the lamp had been dark for eleven years and nobody minded it at all ";
    std::vector<Json> blocks;
    const int lengths[] = {1, 2, 1, 3, 2, 1, 2, 2, 1, 4};  // in sentences: one to four lines each
    for (int i = 0; i < 80; ++i) {
        std::string text;
        for (int k = 0; k < lengths[i % 10]; ++k) text += words;
        blocks.push_back(paragraph(text));
    }
    model["elements"] = Json::array({chapter("c1", blocks), chapter("c2")});
    auto job = layoutBook(model, faces);
    ASSERT_TRUE(job) << job.error();
    const std::vector<Page>& pages = (*job)->layout.pages;
    auto depth = [](const Page& page) {
        double deepest = 0;
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.deco) deepest = std::max(deepest, t->y);
        return deepest;
    };
    const Engine& e = *(*job)->engine;
    const double full = e.top + (37 + 0.78) * e.lead;  // 38 lines of 14 pt fill a page
    int spreads = 0, shortPages = 0;
    for (std::size_t v = 1; v + 2 < pages.size(); v += 2) {
        // Spreads of the first chapter's running text, not its last page.
        if (pages[v].el != 0 || pages[v + 1].el != 0 || pages[v + 2].el != 0) continue;
        ++spreads;
        EXPECT_LE(std::fabs(depth(pages[v]) - depth(pages[v + 1])), 2 * e.lead + 0.5) << "pages " << v << " and " << v + 1;
        for (std::size_t p : {v, v + 1}) {
            EXPECT_GE(depth(pages[p]), full - 2 * e.lead - 0.5) << "page " << p << " runs more than two lines short";
            if (depth(pages[p]) < full - 0.5) ++shortPages;
        }
    }
    EXPECT_GE(spreads, 3);
    EXPECT_GE(shortPages, 1) << "no page ran short: the text does not show what it should";
    for (const LinePart& part : (*job)->engine->lineParts)
        if (part.controlled && part.lines == 1) EXPECT_TRUE(part.starts && part.ends);
}

// Paragraphs of every length, as prose has them: where one too short to
// split (three lines, two lines of room) would leave a page two lines short,
// a paragraph ending on that page is set a line longer instead, and where a
// page's last line would end in half a word the paragraph is broken so that
// the leaf turns on a whole one.
TEST_F(Layout, PagesInsideAChapterRunFullAndRectosEndOnWholeWords) {
    const std::vector<std::string> vocabulary = {
        "the",          "lamp",          "had",           "been",         "considerably", "dark",
        "for",          "eleven",        "years",         "and",          "nobody",       "unfortunately",
        "minded",       "it",            "at",            "all",          "while",        "neighbourhood",
        "extraordinary", "circumstances", "understanding", "acquaintance", "disappointment", "recollection"};
    std::vector<Json> blocks;
    unsigned seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int i = 0; i < 220; ++i) {
        // A line to six lines, and now and then one that runs over a page.
        const int count = i % 17 == 16 ? 420 : 8 + static_cast<int>(next() % 70);
        std::string text;
        for (int k = 0; k < count; ++k) text += vocabulary[next() % vocabulary.size()] + " ";
        blocks.push_back(paragraph(text));
    }
    if (!testing::useFetchedPatterns()) GTEST_SKIP() << "no hyphenation patterns: run scripts/assets-hyphenation";
    model["hyphenate"] = true;
    model["elements"] = Json::array({chapter("c1", blocks), chapter("c2")});
    for (const char* breaker : {"first", "total"}) {
        SCOPED_TRACE(breaker);
        model["breaker"] = breaker;
        auto job = layoutBook(model, faces);
        ASSERT_TRUE(job) << job.error();
        const std::vector<Page>& pages = (*job)->layout.pages;
        const Engine& e = *(*job)->engine;
        const double full = e.top + (37 + 0.78) * e.lead;  // 38 lines of 14 pt fill a page
        int inside = 0, twoShort = 0;
        for (std::size_t p = 1; p + 1 < pages.size(); ++p) {
            if (pages[p].el != 0 || pages[p + 1].el != 0 || pages[p].first) continue;
            ++inside;
            double deepest = 0;
            const TextOp* lastLine = nullptr;
            for (const DrawOp& op : pages[p].ops)
                if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.deco) {
                    deepest = std::max(deepest, t->y);
                    if (!lastLine || t->y > lastLine->y + 0.01 || (std::fabs(t->y - lastLine->y) < 0.01 && t->x > lastLine->x))
                        lastLine = t;
                }
            if (deepest < full - e.lead - 0.5) ++twoShort;
            if (p % 2 == 0 && lastLine) EXPECT_NE(lastLine->text.back(), '-') << "recto " << p + 1 << " ends mid-word";
        }
        ASSERT_GE(inside, 12);
        EXPECT_LE(twoShort, 1) << "of " << inside << " pages inside the chapter";
    }
}

}  // namespace
}  // namespace orvelle::print
