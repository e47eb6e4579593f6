// Element openings: which side and after which blank or picture pages an
// element begins, where headings and short front-matter pages sit, and the
// contents page's numbers. Laid out with DejaVu standing in for the library
// fonts, on a 6 × 9 in page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/print/engine.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;
using testing::haveTestFonts;
using testing::testFontSource;

// The shared layout model without numbering, chapter starts or running heads.
Json baseModel() {
    Json model = testing::layoutModel();
    for (const char* key : {"pageNumbering", "chapterBegin", "header"}) model.erase(key);
    return model;
}

Json chapter(const std::string& id, const std::string& beginOn, const std::string& title = "A Chapter") {
    return Json{{"id", id},
                {"type", "chapter"},
                {"beginOn", beginOn},
                {"blocks", Json::array()},
                {"head", Json{{"label", "Chapter"}, {"title", title}, {"subtitle", ""}, {"author", ""}}}};
}

Json page(const std::string& id, const std::string& type, const std::string& beginOn) {
    return Json{{"id", id}, {"type", type}, {"beginOn", beginOn}, {"blocks", Json::array()}};
}

// A picture as the layout prepares it; only its proportions matter here.
Picture picture(double aspect) { return Picture{"", "image/jpeg", aspect}; }

class Openings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu fonts are not installed";
        ASSERT_TRUE(faces.loadFamily("serif"));
        ASSERT_TRUE(faces.loadFamily("plain"));
        res.faces = &faces;
        model = baseModel();
    }

    // Each layout stays alive to the end of the test, so that pages of an
    // earlier one can be compared with a later one.
    Engine& lay(std::map<std::string, std::string> labels = {}) {
        auto& engine = engines.emplace_back(std::make_unique<Engine>(model, res));
        engine->labels = std::move(labels);
        for (int el = 0; el < static_cast<int>(model["elements"].size()); ++el) composeElement(*engine, el);
        return *engine;
    }

    FaceSet faces{testFontSource()};
    PrintResources res;
    Json model;
    std::vector<std::unique_ptr<Engine>> engines;
};

std::vector<const TextOp*> texts(const Page& page) {
    std::vector<const TextOp*> out;
    for (const DrawOp& op : page.ops)
        if (const auto* t = std::get_if<TextOp>(&op.body)) out.push_back(t);
    return out;
}

template <class Op>
std::vector<const Op*> opsOf(const Page& page) {
    std::vector<const Op*> out;
    for (const DrawOp& op : page.ops)
        if (const auto* o = std::get_if<Op>(&op.body)) out.push_back(o);
    return out;
}

// The text drawn on one baseline, left to right, joined without spaces.
std::string lineText(const Page& page, double baseline) {
    std::vector<const TextOp*> on;
    for (const TextOp* t : texts(page))
        if (std::abs(t->y - baseline) < 0.01) on.push_back(t);
    std::sort(on.begin(), on.end(), [](const TextOp* a, const TextOp* b) { return a->x < b->x; });
    std::string out;
    for (const TextOp* t : on) out += t->text;
    return out;
}

const TextOp* findText(const Page& page, const std::string& text) {
    for (const TextOp* t : texts(page))
        if (t->text == text) return t;
    return nullptr;
}

double textRight(const Engine& e, const TextOp& t) {
    const Face* face = e.res.faces->find(t.face);
    return t.x + (face ? face->font->measure(t.text, t.size) : 0);
}

TEST_F(Openings, ElementsBeginOnTheirSideWithBlankPagesBetween) {
    struct Case {
        const char* name;
        std::vector<Json> elements;
        std::vector<int> starts;  // opening page of each element
        std::vector<int> blanks;  // inserted blank pages
    };
    const std::vector<Case> cases = {
        // Front matter ends on a recto: the first chapter goes to the next
        // recto after a blank verso; the next chapter takes whatever comes.
        {"first chapter after front matter",
         {page("h", "halftitle", "right"), page("c", "copyright", "either"), page("d", "dedication", "right"),
          chapter("c1", "right"), chapter("c2", "either"), chapter("c3", "either")},
         {0, 1, 2, 4, 5, 6},
         {3}},
        // Every chapter on a recto: a chapter ending on a recto is followed
        // by a blank verso.
        {"every chapter on the right",
         {chapter("c1", "right"), chapter("c2", "right"), chapter("c3", "right")},
         {0, 2, 4},
         {1, 3}},
        // A left-hand opening after a verso needs a blank recto first.
        {"left-hand opening",
         {chapter("c1", "right"), chapter("c2", "either"), page("f", "fullimage", "left")},
         {0, 1, 3},
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model["elements"] = c.elements;
        Engine& e = lay();
        std::vector<int> starts(e.startPage.begin(), e.startPage.end());
        EXPECT_EQ(starts, c.starts);
        std::vector<int> blanks;
        for (std::size_t i = 0; i < e.pages.size(); ++i)
            if (e.pages[i].blank) blanks.push_back(static_cast<int>(i));
        EXPECT_EQ(blanks, c.blanks);
        for (int start : c.starts) {
            EXPECT_TRUE(e.pages[static_cast<std::size_t>(start)].first);
            EXPECT_EQ(e.pages[static_cast<std::size_t>(start)].side, start % 2 == 0 ? Side::Recto : Side::Verso);
        }
    }
}

TEST_F(Openings, PicturePagesFaceTheOpening) {
    res.images["pic"] = picture(0.5);
    res.images["wide"] = picture(2);
    res.images["wide#L"] = picture(1);
    res.images["wide#R"] = picture(1);

    struct Case {
        const char* name;
        int pagesBefore;          // half-title pages laid first
        std::string beginOn;
        bool spread;
        std::vector<int> pictures, blanks;
        int opening;
    };
    const std::vector<Case> cases = {
        {"right-hand opening after a recto", 1, "right", false, {1}, {}, 2},
        {"right-hand opening at the start", 0, "right", false, {1}, {0}, 2},
        {"left-hand opening", 0, "left", false, {0}, {}, 1},
        {"spread after a recto", 1, "right", true, {1}, {}, 2},
        {"spread at the start", 0, "right", true, {1}, {0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json elements = Json::array();
        for (int i = 0; i < c.pagesBefore; ++i) elements.push_back(page("h", "halftitle", "right"));
        Json ch = chapter("c", c.beginOn);
        ch["picturePage"] = c.spread ? "wide" : "pic";
        ch["picturePageExtent"] = "bleed";
        if (c.spread) ch["pictureSpread"] = true;
        elements.push_back(ch);
        model["elements"] = elements;
        Engine& e = lay();

        std::vector<int> pictures, blanks;
        for (std::size_t i = 0; i < e.pages.size(); ++i) {
            if (e.pages[i].picture) pictures.push_back(static_cast<int>(i));
            if (e.pages[i].blank) blanks.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_EQ(blanks, c.blanks);
        ASSERT_EQ(e.startPage.back(), c.opening);

        const Page& shown = e.pages[static_cast<std::size_t>(c.pictures.front())];
        auto images = opsOf<ImageOp>(shown);
        ASSERT_EQ(images.size(), 1u);
        if (c.spread) {
            // The halves meet at the spine; each runs into the bleed only at
            // its outer edge.
            EXPECT_EQ(images[0]->key, "wide#L");
            EXPECT_DOUBLE_EQ(images[0]->x, -e.BLEED);
            EXPECT_DOUBLE_EQ(images[0]->x + images[0]->w, e.W);
            auto right = opsOf<ImageOp>(e.pages[static_cast<std::size_t>(c.opening)]);
            ASSERT_FALSE(right.empty());
            EXPECT_EQ(right[0]->key, "wide#R");
            EXPECT_DOUBLE_EQ(right[0]->x, 0);
            EXPECT_DOUBLE_EQ(right[0]->w, e.W + e.BLEED);
        } else {
            // Without a prepared crop, a bleed picture is fitted and centred.
            EXPECT_EQ(images[0]->key, "pic");
            EXPECT_NEAR(images[0]->w / images[0]->h, 0.5, 1e-9);
            EXPECT_NEAR(images[0]->h, e.H + 2 * e.BLEED, 1e-9);
        }
    }
}

TEST_F(Openings, FullPageElementsUseTheCropOrFitTheirBox) {
    res.images["p"] = picture(2);
    res.images["p#fill:safe"] = picture(1);
    Json fill = page("f1", "fullimage", "either");
    fill["image"] = "p";
    fill["extent"] = "safe";
    fill["scale"] = "fill";
    Json fit = fill;
    fit["scale"] = "fit";
    fit["extent"] = "margins";
    Json missing = fill;
    missing["image"] = "gone";
    model["elements"] = Json::array({fill, fit, missing});
    Engine& e = lay();
    ASSERT_EQ(e.pages.size(), 3u);

    auto crop = opsOf<ImageOp>(e.pages[0]);
    ASSERT_EQ(crop.size(), 1u);
    EXPECT_EQ(crop[0]->key, "p#fill:safe");
    // Recto: clear of the spine by the safety gutter, of the trim by the
    // safety margin.
    EXPECT_DOUBLE_EQ(crop[0]->x, 27);
    EXPECT_DOUBLE_EQ(crop[0]->y, 18);
    EXPECT_DOUBLE_EQ(crop[0]->w, e.W - 18 - 27);
    EXPECT_DOUBLE_EQ(crop[0]->h, e.H - 36);

    auto fitted = opsOf<ImageOp>(e.pages[1]);
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_EQ(fitted[0]->key, "p");
    EXPECT_DOUBLE_EQ(fitted[0]->x, e.outside);  // a verso's text area
    EXPECT_DOUBLE_EQ(fitted[0]->w, e.colW);
    EXPECT_NEAR(fitted[0]->h, e.colW / 2, 1e-9);
    EXPECT_NEAR(fitted[0]->y + fitted[0]->h / 2, (e.top + e.bottom) / 2, 1e-9);

    EXPECT_TRUE(e.pages[2].ops.empty());  // a missing picture prints nothing
}

TEST_F(Openings, CopyrightEndsAtTheBottomMargin) {
    Json copyright = page("c", "copyright", "either");
    copyright["credit"] = "Made with <care> & love";
    copyright["blocks"] = Json::array({Json{{"type", "p"}, {"html", "All rights reserved."}}});
    model["elements"] = Json::array({copyright});
    Engine& e = lay();
    ASSERT_EQ(e.pages.size(), 1u);
    auto all = texts(e.pages[0]);
    ASSERT_FALSE(all.empty());
    double last = 0;
    for (const TextOp* t : all) last = std::max(last, t->y);
    // The credit line is the last: its line box ends on the margin, so its
    // baseline sits a fraction of its leading above it.
    const double creditLead = 0.7 * e.lead;
    EXPECT_NEAR(last, e.bottom - creditLead + 0.78 * creditLead, 0.01);
    EXPECT_NEAR(e.y, e.bottom, 0.01);
    // The credit is the author's wording, printed as written.
    EXPECT_EQ(lineText(e.pages[0], last), "Madewith<care>&love");
}

TEST_F(Openings, SocialLinksFollowTheAboutPageCentredAndSmaller) {
    Json about = page("a", "about", "right");
    about["blocks"] = Json::array({Json{{"type", "p"}, {"html", "Ann bakes."}}});
    about["socials"] = "insta.example/ann &#160;·&#160; ann.example";
    model["elements"] = Json::array({about});
    Engine& e = lay();
    const Page& p = e.pages[0];
    const TextOp* bakes = findText(p, "bakes");
    ASSERT_NE(bakes, nullptr);
    const TextOp* first = nullptr;
    for (const TextOp* t : texts(p))
        if (!first && t->y > bakes->y) first = t;
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->size, 0.85 * e.size, 1e-9);
    EXPECT_GE(first->y - bakes->y, e.lead);
    const std::string line = lineText(p, first->y);
    EXPECT_EQ(line, "insta.example/ann\u00A0·\u00A0ann.example");
    double right = 0;
    for (const TextOp* t : texts(p))
        if (std::abs(t->y - first->y) < 0.01) right = std::max(right, textRight(e, *t));
    EXPECT_NEAR((first->x + right) / 2, p.x + e.colW / 2, 0.5);
}

TEST_F(Openings, CentredDedicationMovesDownByHalfTheSpaceLeft) {
    Json dedication = page("d", "dedication", "right");
    dedication["head"] = Json{{"label", ""}, {"title", "For Ann"}, {"subtitle", ""}, {"author", ""}};
    dedication["blocks"] = Json::array({Json{{"type", "p"}, {"html", "For everyone who waited."}}});
    dedication["headOwn"] = Json{{"place", "top"}};
    model["elements"] = Json::array({dedication});
    Engine& atTop = lay();
    const double spare = atTop.bottom - atTop.y;
    std::vector<double> before;
    for (const TextOp* t : texts(atTop.pages[0])) before.push_back(t->y);
    ASSERT_FALSE(before.empty());

    model["elements"][0]["headOwn"] = Json{{"place", "center"}};
    Engine& centred = lay();
    std::vector<double> after;
    for (const TextOp* t : texts(centred.pages[0])) after.push_back(t->y);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i] - before[i], spare / 2, 1e-6);
}

TEST_F(Openings, ADedicationWithoutAPlaceStartsBelowTheTop) {
    Json dedication = page("d", "dedication", "right");
    dedication["blocks"] = Json::array({Json{{"type", "p"}, {"html", "For Ann."}}});
    model["elements"] = Json::array({dedication});
    Engine& e = lay();
    auto all = texts(e.pages[0]);
    ASSERT_FALSE(all.empty());
    EXPECT_GT(all.front()->y, e.top + 0.28 * (e.bottom - e.top));
}

// A dedication that runs on for pages (a letter to a patron) is prose: from
// the top of the page, its lines justified to the column, not centred.
TEST_F(Openings, ALongDedicationIsSetAsProse) {
    std::string letter;
    for (int i = 0; i < 12; ++i) letter += "Sir, having read with great pleasure a pamphlet which you have lately published, I dedicate this volume to you. ";
    for (bool prose : {false, true}) {
        SCOPED_TRACE(prose ? "prose" : "centred");
        Json dedication = page("d", "dedication", "right");
        dedication["special"] = "dedication";
        dedication["blocks"] = Json::array({Json{{"type", "p"}, {"html", letter}}});
        if (prose) dedication["prose"] = true;
        model["elements"] = Json::array({dedication});
        Engine& e = lay();
        auto all = texts(e.pages[0]);
        ASSERT_FALSE(all.empty());
        const double first = std::min_element(all.begin(), all.end(), [](auto a, auto b) { return a->y < b->y; })[0]->y;
        EXPECT_EQ(first < e.top + e.lead, prose);
        // Lines beginning at the column's left edge: every line but the
        // first of justified prose, hardly any of centred lines.
        std::map<long, double> starts;
        for (const TextOp* t : all) {
            auto [at, fresh] = starts.emplace(std::lround(t->y * 10), t->x);
            if (!fresh) at->second = std::min(at->second, t->x);
        }
        int flush = 0;
        for (const auto& [y, x] : starts) flush += std::fabs(x - e.pages[0].x) < 0.5;
        if (prose) EXPECT_GE(flush, static_cast<int>(starts.size()) - 2);
        else EXPECT_LE(flush, 2);
    }
}

TEST_F(Openings, AnOverWideTitleShrinksInsteadOfBreakingAWord) {
    model["style"]["titleSize"] = 2.5;
    struct Case {
        const char* word;
        bool atHalf;  // so long that even half the size is too wide
    };
    for (const Case& c : {Case{"Antidisestablishmentarianism", false},
                          Case{"Pneumonoultramicroscopicsilicovolcanoconiosisxxxx", true}}) {
        SCOPED_TRACE(c.word);
        model["elements"] = Json::array({chapter("c", "right", c.word)});
        model["elements"][0]["head"]["label"] = "";
        Engine& e = lay();
        const double full = e.size * 2.5 * 1.05;
        const TextOp* whole = nullptr;
        double smallest = full;
        for (const TextOp* t : texts(e.pages[0])) {
            smallest = std::min(smallest, t->size);
            if (lineText(e.pages[0], t->y).find(c.word) != std::string::npos) whole = t;
        }
        if (c.atHalf) {
            EXPECT_NEAR(smallest, full / 2, 1e-9);
        } else {
            ASSERT_NE(whole, nullptr) << "the title was broken";
            EXPECT_LT(whole->size, full);
            EXPECT_GT(whole->size, full / 2);
            // It fills the room it was given, centred.
            double right = textRight(e, *whole);
            EXPECT_LE(right - whole->x, 0.86 * e.colW + 0.01);
            EXPECT_NEAR((whole->x + right) / 2, e.pages[0].x + e.colW / 2, 0.5);
        }
    }
}

TEST_F(Openings, ContentsShowThePreviousPassLabels) {
    Json toc = page("t", "toc", "right");
    toc["head"] = Json{{"label", ""}, {"title", "Contents"}, {"subtitle", ""}, {"author", ""}};
    toc["tocEntries"] = Json::array({
        Json{{"id", "c1"}, {"text", "1. Arrival"}, {"nested", false}, {"level", 0}, {"part", false}},
        Json{{"id", "p1"}, {"text", "Part One"}, {"nested", false}, {"level", 0}, {"part", true}},
        // Short words fill a line to within a few points of its end, so a
        // line set too wide would run into the number.
        Json{{"id", "c2"},
             {"text", "2. On and on we go by sea and by bay to the isle of rye at the end of day"},
             {"nested", true},
             {"level", 1},
             {"part", false},
             {"subtitle", "In which nobody leaves"}},
    });
    model["elements"] = Json::array({toc});

    // The first pass knows no pages yet: entries without numbers.
    Engine& first = lay();
    EXPECT_EQ(findText(first.pages[0], "3"), nullptr);

    Engine& e = lay({{"c1", "3"}, {"c2", "xxviii"}});
    const Page& p = e.pages[0];
    const TextOp* three = findText(p, "3");
    const TextOp* label = findText(p, "xxviii");
    ASSERT_NE(three, nullptr);
    ASSERT_NE(label, nullptr);
    // Flush with the column's right edge, on the entry's (last) line.
    EXPECT_NEAR(textRight(e, *label), p.x + e.colW, 0.01);
    EXPECT_NEAR(textRight(e, *three), p.x + e.colW, 0.01);
    EXPECT_NE(lineText(p, three->y).find("Arrival"), std::string::npos);
    EXPECT_NE(lineText(p, label->y).find("day"), std::string::npos);

    // The long entry wraps short of its number and is indented one step.
    const TextOp* start = findText(p, "2");  // its full stop is set apart
    ASSERT_NE(start, nullptr);
    EXPECT_LT(start->y, label->y);
    EXPECT_NEAR(start->x, p.x + 1.2 * e.size, 0.01);
    for (const TextOp* t : texts(p)) {
        if (t->y < start->y - 0.01 || t->y > label->y + 0.01 || t == label) continue;
        EXPECT_LE(textRight(e, *t), label->x - 1.5 * e.size + 0.01) << t->text;
    }
    // The part has no number; the subtitle follows the entry in italics,
    // indented a little further.
    const TextOp* sub = findText(p, "nobody");
    const TextOp* in = findText(p, "In");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(lineText(p, findText(p, "P")->y), "PARTONE");  // small capitals
    EXPECT_NEAR(sub->y, label->y - 0.78 * e.lead + e.lead + 0.7 * e.lead, 0.01);
    EXPECT_NEAR(in->x, start->x + 0.6 * e.size, 0.01);
    EXPECT_NE(sub->face.find("italic"), std::string::npos);
}

TEST_F(Openings, HeadingStylesDrawTheirFrames) {
    model["colorImages"] = true;
    model["style"]["ruleColor"] = "#9e2b25";
    const Colour accent = *Colour::fromHex("#9e2b25");
    auto isAccent = [&](const Colour& c) {
        return c.kind == Colour::Kind::Rgb && std::abs(c.r - accent.r) < 1e-9 && std::abs(c.b - accent.b) < 1e-9;
    };

    {
        SCOPED_TRACE("framed number");
        model["style"]["numFrame"] = "circle";
        model["elements"] = Json::array({chapter("c", "right", "Night")});
        model["elements"][0]["head"]["label"] = "7";
        Engine& e = lay();
        auto shapes = opsOf<ShapeOp>(e.pages[0]);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0]->kind, ShapeOp::Kind::Circle);
        EXPECT_NEAR(shapes[0]->cx, e.pages[0].x + e.colW / 2, 1e-9);
        EXPECT_TRUE(isAccent(shapes[0]->colour));
        const TextOp* seven = findText(e.pages[0], "7");
        ASSERT_NE(seven, nullptr);
        EXPECT_NEAR((seven->x + textRight(e, *seven)) / 2, shapes[0]->cx, 0.01);
        EXPECT_NEAR(seven->y, shapes[0]->cy + 0.34 * 11 * 1.05, 1e-6);
        model["style"].erase("numFrame");
    }
    {
        SCOPED_TRACE("flanking rules and the number in colour");
        model["style"]["numFlank"] = true;
        model["style"]["numColor"] = true;
        model["elements"] = Json::array({chapter("c", "right", "Night")});
        model["elements"][0]["head"]["label"] = "Seven";
        Engine& e = lay();
        auto rules = opsOf<LineOp>(e.pages[0]);
        ASSERT_EQ(rules.size(), 2u);
        const TextOp* label = findText(e.pages[0], "Seven");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(isAccent(label->colour));
        EXPECT_EQ(findText(e.pages[0], "Night")->colour.kind, Colour::Kind::Black);
        // The two rules are the same length, the same distance either side.
        EXPECT_NEAR(rules[0]->x2 - rules[0]->x1, rules[1]->x2 - rules[1]->x1, 1e-9);
        EXPECT_NEAR(label->x - rules[0]->x2, rules[1]->x1 - textRight(e, *label), 0.01);
        EXPECT_DOUBLE_EQ(rules[0]->y1, rules[1]->y1);
        EXPECT_LT(rules[0]->y1, label->y);

        // Black-and-white printing keeps the number black.
        model["colorImages"] = false;
        Engine& grey = lay();
        EXPECT_EQ(findText(grey.pages[0], "Seven")->colour.kind, Colour::Kind::Black);
        model["colorImages"] = true;

        // A left-aligned number moves right to make room for its left rule.
        model["style"]["headAlign"] = "left";
        Engine& left = lay();
        auto leftRules = opsOf<LineOp>(left.pages[0]);
        ASSERT_EQ(leftRules.size(), 2u);
        EXPECT_NEAR(leftRules[0]->x1, left.pages[0].x, 1e-9);
        EXPECT_NEAR(findText(left.pages[0], "Seven")->x, leftRules[0]->x2 + 0.6 * 11 * 1.05, 1e-9);
        model["style"]["headAlign"] = "center";
        model["style"].erase("numFlank");
        model["style"].erase("numColor");
    }
    {
        SCOPED_TRACE("split heading");
        model["style"]["headSplit"] = true;
        model["style"]["headAlign"] = "left";
        model["style"]["numSize"] = 2;
        model["elements"] = Json::array({chapter("c", "right", "Night")});
        model["elements"][0]["head"]["label"] = "Seven";
        Engine& e = lay();
        const Page& p = e.pages[0];
        const TextOp* label = findText(p, "S");  // capitals are set letter by letter
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->x, p.x, 0.01);
        // The title shares the label's baseline, ending at the column's right.
        std::string line = lineText(p, label->y);
        EXPECT_EQ(line, "SEVENNIGHT");
        double right = 0;
        for (const TextOp* t : texts(p)) {
            if (std::abs(t->y - label->y) < 0.01 && t->size < label->size) {
                right = std::max(right, textRight(e, *t));
                EXPECT_TRUE(isAccent(t->colour));
            }
        }
        // Tracking follows every letter, the last one included.
        EXPECT_NEAR(right + 0.16 * 0.55 * 22, p.x + e.colW, 0.01);
        auto rules = opsOf<LineOp>(p);
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_DOUBLE_EQ(rules[0]->width, 1.1);
        EXPECT_DOUBLE_EQ(rules[0]->x2 - rules[0]->x1, e.colW);
        EXPECT_GT(rules[0]->y1, label->y);

        // A title too long to share the line goes below the label.
        model["elements"][0]["head"]["title"] = "The night the whole harbour went dark at once";
        Engine& below = lay();
        const TextOp* l2 = findText(below.pages[0], "S");
        ASSERT_NE(l2, nullptr);
        EXPECT_EQ(lineText(below.pages[0], l2->y), "SEVEN");
    }
}

TEST_F(Openings, RulesAroundTheTitleAndAboveTheHeading) {
    model["style"]["rules"] = true;
    model["style"]["topRule"] = true;
    model["elements"] = Json::array({chapter("c", "right", "Night")});
    Engine& e = lay();
    auto rules = opsOf<LineOp>(e.pages[0]);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_DOUBLE_EQ(rules[0]->width, 1.4);
    EXPECT_DOUBLE_EQ(rules[0]->x2 - rules[0]->x1, e.colW);
    EXPECT_DOUBLE_EQ(rules[0]->y1, e.top + 0.2 * (e.bottom - e.top));
    const TextOp* title = findText(e.pages[0], "Night");
    ASSERT_NE(title, nullptr);
    for (int i : {1, 2}) EXPECT_NEAR(rules[static_cast<std::size_t>(i)]->x2 - rules[static_cast<std::size_t>(i)]->x1, 0.76 * e.colW, 1e-9);
    EXPECT_LT(rules[1]->y1, title->y - title->size);
    EXPECT_GT(rules[2]->y1, title->y);
}

// A rule under a title keeps clear of its descenders ("j", "y", "g"), however
// large the title is set and however deep the font's descenders reach.
TEST_F(Openings, RulesUnderATitleKeepClearOfItsDescenders) {
    // OpenDyslexic's descenders reach far below its line.
    ASSERT_TRUE(faces.loadFamily("dyslexic"));
    model["fonts"]["head"] = "dyslexic";
    const double descent = faces.find("dyslexic-regular")->font->descent();
    struct Case {
        const char* title;
        double titleSize;
        bool titlePage;
    } const CASES[] = {
        {"Jolly Joyful Jigs", 1.6, false}, {"Jolly Joyful Jigs", 3, false},
        {"Jolly Joyful Jigs", 1, true},    {"Jolly Joyful Jigs", 2, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.title << " at " << c.titleSize << (c.titlePage ? " on a title page" : ""));
        model["style"]["rules"] = !c.titlePage;
        model["style"]["titleRule"] = c.titlePage;
        model["style"]["titleSize"] = c.titleSize;
        if (c.titlePage) {
            Json title = page("t", "title", "right");
            title["titlePage"] = Json{{"title", c.title}, {"titleSize", c.titleSize}};
            model["style"]["titlePage"] = Json{{"titleSize", c.titleSize}};
            model["elements"] = Json::array({title});
        } else {
            model["elements"] = Json::array({chapter("c", "right", c.title)});
        }
        Engine& e = lay();
        const Page& p = e.pages[0];
        auto rules = opsOf<LineOp>(p);
        ASSERT_FALSE(rules.empty());
        const LineOp* under = rules.back();
        double lowestInk = 0, lowestBaseline = 0;
        for (const TextOp* t : texts(p))
            if (t->y < under->y1 + 1) {
                lowestInk = std::max(lowestInk, t->y + descent * t->size);
                lowestBaseline = std::max(lowestBaseline, t->y);
            }
        ASSERT_GT(lowestBaseline, 0);
        EXPECT_GT(under->y1 - under->width / 2, lowestInk);
        // Never further than the space the style puts under its title.
        EXPECT_LT(under->y1 - lowestInk, 0.4 * e.size + std::max(0.0, lowestBaseline + 0.9 * e.size - lowestInk));
    }
}

TEST_F(Openings, TheTextStartsNoHigherThanTheUsualDrop) {
    // A short heading still leaves the text where a long one would: the
    // openings of a book line up.
    model["elements"] = Json::array({chapter("c", "right", "Night")});
    Engine& e = lay();
    const double usual = e.top + 0.4 * (e.bottom - e.top);
    EXPECT_NEAR(e.y, usual, 1e-9);
    // Without space above, the heading starts at the very top and the text
    // follows it directly.
    model["elements"][0]["headOwn"] = Json{{"space", "none"}};
    Engine& tight = lay();
    EXPECT_LT(tight.y, usual);
    const TextOp* label = findText(tight.pages[0], "Chapter");
    ASSERT_NE(label, nullptr);
    EXPECT_LT(label->y, tight.top + 2 * tight.size * 1.6);
}

TEST_F(Openings, TitlePagePlacesPublisherAndLogoAtTheFoot) {
    res.images["logo"] = picture(2);
    Json title = page("t", "title", "right");
    title["titlePage"] = Json{{"bodyLines", true},
                              {"title", "The Lighthouse"},
                              {"subtitle", "A Novel"},
                              {"authors", "Ann Example"},
                              {"contributors", Json::array({"Illustrated by Bo"})},
                              {"publisher", "Harbour Press"},
                              {"logo", Json{{"src", "logo"}, {"place", "bottom"}, {"width", 0.34}}}};
    model["elements"] = Json::array({title});
    Engine& e = lay();
    const Page& p = e.pages[0];
    const TextOp* publisher = findText(p, "H");  // small capitals: the capital H stands alone
    ASSERT_NE(publisher, nullptr);
    EXPECT_NEAR(publisher->y, e.bottom - 1.5 * e.lead + 0.8 * 1.25 * 0.85 * e.size, 1e-6);
    auto logos = opsOf<ImageOp>(p);
    ASSERT_EQ(logos.size(), 1u);
    EXPECT_NEAR(logos[0]->w, 0.34 * e.colW, 1e-9);
    EXPECT_NEAR(logos[0]->y + logos[0]->h, e.bottom - 2.2 * e.lead, 1e-9);
    // The title opens the page; the author sits well below the subtitle.
    const TextOp* heading = findText(p, "Lighthouse");
    const TextOp* sub = findText(p, "Novel");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_NEAR(heading->size, 2.3 * e.size, 1e-9);
    EXPECT_NE(sub->face.find("italic"), std::string::npos);
    double authorY = 0;
    for (const TextOp* t : texts(p))
        if (t->text == "A" && t->y > sub->y) authorY = t->y;
    EXPECT_GT(authorY, e.top + 0.42 * (e.bottom - e.top));

    // Centred top to bottom: everything above the foot moves down together.
    const double publisherY = publisher->y, titleY = heading->y;
    model["style"]["titlePage"] = Json{{"vpos", "center"}};
    Engine& centred = lay();
    const TextOp* movedTitle = findText(centred.pages[0], "Lighthouse");
    ASSERT_NE(movedTitle, nullptr);
    EXPECT_GT(movedTitle->y, titleY + 50);
    EXPECT_NEAR(findText(centred.pages[0], "H")->y, publisherY, 1e-9);
}

TEST_F(Openings, ATitlePageWithoutItsRecordNamesTheBook) {
    model["elements"] = Json::array({page("t", "title", "right")});
    Engine& e = lay();
    EXPECT_NE(findText(e.pages[0], "Lighthouse"), nullptr);
    EXPECT_NE(findText(e.pages[0], "E"), nullptr);  // the author, in small capitals
}

TEST_F(Openings, PartAndHalfTitlePages) {
    Json part = page("p", "part", "right");
    part["partLabel"] = "Part One";
    part["head"] = Json{{"label", ""}, {"title", "The Crossing"}, {"subtitle", ""}, {"author", ""}};
    model["elements"] = Json::array({page("h", "halftitle", "right"), part});
    Engine& e = lay();
    ASSERT_EQ(e.pages.size(), 3u);
    const double area = e.bottom - e.top;
    // The book title about a quarter down the half title.
    const TextOp* book = findText(e.pages[0], "Lighthouse");
    ASSERT_NE(book, nullptr);
    EXPECT_NEAR(book->size, 1.4 * e.size, 1e-9);
    EXPECT_GT(book->y, e.top + 0.28 * area);
    EXPECT_LT(book->y, e.top + 0.28 * area + 2 * book->size);
    // The part label in spaced capitals above the title.
    const Page& p = e.pages[2];
    const TextOp* label = findText(p, "P");
    const TextOp* title = findText(p, "Crossing");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(lineText(p, label->y), "PARTONE");
    EXPECT_GT(label->y, e.top + 0.32 * area);
    EXPECT_GT(title->y, label->y);
    EXPECT_NEAR(title->size, 1.9 * e.size, 1e-9);
}

TEST_F(Openings, VolumesWithoutPagesGetAHeadingPage) {
    Json volume = page("v", "volume", "right");
    volume["partLabel"] = "Book One";
    volume["head"] = Json{{"label", ""}, {"title", "Tides"}, {"subtitle", ""}, {"author", "Ann Example"}};
    model["elements"] = Json::array({volume});
    Engine& e = lay();
    const TextOp* title = findText(e.pages[0], "Tides");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->size, 2.1 * e.size, 1e-9);

    // A volume with a page of its own is set from its blocks alone.
    model["elements"][0]["blocks"] = Json::array({Json{{"type", "p"}, {"html", "Its own page."}}});
    Engine& own = lay();
    EXPECT_EQ(findText(own.pages[0], "Tides"), nullptr);
}

TEST_F(Openings, HeadingPicturesAndOrnaments) {
    res.images["head"] = picture(1);  // square
    res.images["ornament"] = picture(4);
    model["style"]["headOrnament"] = "below";
    Json ch = chapter("c", "right", "Night");
    ch["headImage"] = "head";
    ch["headImgPos"] = "above";
    model["elements"] = Json::array({ch});
    Engine& e = lay();
    auto images = opsOf<ImageOp>(e.pages[0]);
    ASSERT_EQ(images.size(), 2u);
    const double area = e.bottom - e.top;
    // A square picture 0.6 of the column would be too tall: it is held to
    // a third of the text height, above the heading near the top.
    EXPECT_EQ(images[0]->key, "head");
    EXPECT_NEAR(images[0]->h, 0.34 * area, 1e-9);
    EXPECT_NEAR(images[0]->w, 0.34 * area, 1e-9);
    EXPECT_NEAR(images[0]->y, e.top + 0.08 * area, 1e-9);
    const TextOp* title = findText(e.pages[0], "Night");
    ASSERT_NE(title, nullptr);
    EXPECT_GT(findText(e.pages[0], "Chapter")->y, images[0]->y + images[0]->h);
    // The ornament below the title, as tall as its box, centred.
    EXPECT_EQ(images[1]->key, "ornament");
    EXPECT_NEAR(images[1]->h, 1.15 * e.size, 1e-9);
    EXPECT_NEAR(images[1]->x + images[1]->w / 2, e.pages[0].x + e.colW / 2, 1e-9);
    EXPECT_GT(images[1]->y, title->y);
}

TEST_F(Openings, ForeignValuesFallBackToDefaults) {
    // A book from elsewhere may carry anything in any field: the page still
    // opens on its side with its heading.
    Json odd = chapter("c", "sideways", "Night");
    odd["headOwn"] = Json{{"size", 3}, {"space", Json::array()}};
    odd["picturePage"] = 12;
    odd["head"]["label"] = nullptr;
    model["style"]["numSize"] = "big";
    model["style"]["numFrame"] = false;
    model["style"]["sink"] = "deep";
    model["elements"] = Json::array({odd, Json("not a record")});
    Engine& e = lay();
    ASSERT_GE(e.pages.size(), 2u);
    EXPECT_NE(findText(e.pages[0], "Night"), nullptr);
}

}  // namespace
}  // namespace orvelle::print
