// Page furniture on pages built by hand: page labels, running heads, folios,
// backgrounds, borders, white-text pages and the prepared background pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/base64.h"
#include "core/print/engine.h"
#include "core/print/pdf_images.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;

// A 4 × 6 in page: W 288, H 432; text area x 54 (recto) or 36 (verso),
// y 54 to 378, column 198 wide; body 11 pt.
Json baseModel() {
    return Json{{"trim", {{"w", 4}, {"h", 6}}},
                {"margins", {{"top", 0.75}, {"bottom", 0.75}, {"inside", 0.75}, {"outside", 0.5}}},
                {"fontSize", 11},
                {"leading", 14},
                {"bleed", 9},
                {"fonts", {{"body", "serif"}}},
                {"book", {{"title", "The Long Road"}, {"author", "Jane Doe"}}},
                {"elements", Json::array()},
                {"backgrounds", Json::array()}};
}

Json element(const std::string& id, const std::string& type, bool headers, bool bodyMatter,
             const std::string& title = "") {
    Json e{{"id", id}, {"type", type}, {"headers", headers}, {"bodyMatter", bodyMatter}, {"isStart", false}};
    if (!title.empty()) e["head"] = {{"title", title}};
    return e;
}

// The usual little book: title page, contents, two chapters, an afterword.
Json bookModel() {
    Json m = baseModel();
    m["elements"] = Json::array({element("t", "title", false, false), element("c", "toc", false, false, "Contents"),
                                 element("ch1", "chapter", true, true, "Into the Woods"),
                                 element("ch2", "chapter", true, true, "Out Again"),
                                 element("aw", "afterword", true, false, "Afterword")});
    m["elements"][2]["isStart"] = true;
    return m;
}

struct Book {
    Json model;
    PrintResources res;
    std::unique_ptr<FaceSet> faces;
    std::unique_ptr<Engine> engine;

    explicit Book(Json m, bool withFonts = false) : model(std::move(m)) {
        if (withFonts) {
            faces = std::make_unique<FaceSet>(testing::testFontSource());
            if (!faces->loadFamily("serif")) faces.reset();
            res.faces = faces.get();
        }
        engine = std::make_unique<Engine>(model, res);
    }

    // Adds a page of element `el` (or a blank one) on the side its position gives.
    Page& add(int el, bool first = false, bool blank = false, bool picture = false) {
        Page page;
        page.el = blank ? -1 : el;
        page.first = first;
        page.blank = blank;
        page.picture = picture;
        page.side = engine->pages.size() % 2 == 0 ? Side::Recto : Side::Verso;
        page.x = page.side == Side::Recto ? engine->inside : engine->outside;
        if (first && el >= 0) engine->startPage[static_cast<std::size_t>(el)] = static_cast<int>(engine->pages.size());
        engine->pages.push_back(page);
        return engine->pages.back();
    }

    // Title (i), blank (ii), contents (iii), blank (iv), chapter 1 opening
    // and a second page, chapter 2 opening, afterword opening and a second page.
    void standardPages() {
        add(0, true);
        add(-1, false, true);
        add(1, true);
        add(-1, false, true);
        add(2, true);
        add(2);
        add(3, true);
        add(4, true);
        add(4);
    }
};

std::vector<std::string> labelsOf(const Engine& engine) {
    std::vector<std::string> out;
    for (const Page& page : engine.pages) out.push_back(page.label);
    return out;
}

TEST(PageLabels, RomanFrontMatterThenArabicFromTheFirstChapterOrFromTheFirstPage) {
    struct Case {
        std::string numbering;
        std::vector<std::string> labels;
        std::string chapterOne, afterword;
    };
    const Case cases[] = {
        {"first-chapter", {"i", "ii", "iii", "iv", "1", "2", "3", "4", "5"}, "1", "4"},
        {"initial", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "5", "8"},
    };
    for (const Case& c : cases) {
        Json model = bookModel();
        model["pageNumbering"] = c.numbering;
        Book book(model);
        book.standardPages();
        auto labels = decorate(*book.engine);
        EXPECT_EQ(labelsOf(*book.engine), c.labels) << c.numbering;
        EXPECT_EQ(labels["ch1"], c.chapterOne) << c.numbering;
        EXPECT_EQ(labels["aw"], c.afterword) << c.numbering;
        EXPECT_EQ(labels["t"], c.labels[0]) << c.numbering;
    }

    // Without a starting element (or before it was laid) every page is arabic.
    Json model = bookModel();
    model["elements"][2]["isStart"] = false;
    Book book(model);
    book.standardPages();
    decorate(*book.engine);
    EXPECT_EQ(book.engine->pages[0].label, "1");

    // Roman numerals past the first few.
    Json longFront = baseModel();
    longFront["elements"] = Json::array({element("f", "foreword", true, false, "Foreword"),
                                         element("ch", "chapter", true, true, "One")});
    longFront["elements"][1]["isStart"] = true;
    Book many(longFront);
    for (int i = 0; i < 49; ++i) many.add(0, i == 0);
    many.add(1, true);
    decorate(*many.engine);
    EXPECT_EQ(many.engine->pages[3].label, "iv");
    EXPECT_EQ(many.engine->pages[8].label, "ix");
    EXPECT_EQ(many.engine->pages[13].label, "xiv");
    EXPECT_EQ(many.engine->pages[39].label, "xl");
    EXPECT_EQ(many.engine->pages[48].label, "xlix");
    EXPECT_EQ(many.engine->pages[49].label, "1");
}

// What decorate drew on a page, one entry per baseline, left to right.
struct Drawn {
    double y = 0;
    std::string text;
    double left = 0, right = 0;
    bool white = false;
    bool number = false;
};

std::vector<Drawn> decoLines(const Book& book, const Page& page) {
    std::vector<Drawn> out;
    for (const DrawOp& op : page.ops) {
        const auto* t = std::get_if<TextOp>(&op.body);
        if (!t || !op.deco) continue;
        const Face* face = book.faces->find(t->face);
        double right = t->x + (face ? face->font->measure(t->text, t->size) : 0);
        // Running texts come one character at a time; a page number is one
        // operation of digits and stands on its own.
        bool digits = std::all_of(t->text.begin(), t->text.end(), [](char c) { return c >= '0' && c <= '9'; });
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const Drawn& d) { return !digits && !d.number && std::abs(d.y - t->y) < 0.01; });
        if (it == out.end() || digits) {
            out.push_back({t->y, t->text, t->x, right, t->colour.kind == Colour::Kind::Grey && t->colour.grey == 1,
                           digits});
        } else {
            // A gap wider than the tracking is a word space.
            if (t->x - it->right > 0.1 * 8.58 + 0.5) it->text += ' ';
            it->text += t->text;
            it->right = right;
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Drawn& a, const Drawn& b) { return a.y < b.y || (a.y == b.y && a.left < b.left); });
    return out;
}

constexpr double SZ = 0.78 * 11;  // running heads and folios
constexpr double HEAD = 29.7;     // 0.55 × the 54 pt top margin
constexpr double FOOT = 405;      // 432 − 27

#define NEED_FONTS(book)                                                        \
    if (!(book).faces) GTEST_SKIP() << "DejaVu fonts are not installed"

Json preset(const std::string& vh, const std::string& rh, const std::string& vf, const std::string& rf,
            const std::string& number, bool opening) {
    return Json{{"vh", vh}, {"rh", rh}, {"vf", vf}, {"rf", rf}, {"number", number}, {"opening", opening}};
}

TEST(RunningHeads, SlotsSpacedCapitalsAndSkippedPages) {
    Json model = bookModel();
    model["header"] = preset("author", "chapter", "none", "none", "foot-center", true);
    Book book(model, true);
    NEED_FONTS(book);
    book.standardPages();
    book.add(3);                      // 9: chapter 2, verso
    book.add(3);                      // 10: chapter 2, recto
    book.add(3, false, false, true);  // 11: a picture page
    decorate(*book.engine);
    const auto& pages = book.engine->pages;

    // Title and contents pages, blank pages and picture pages carry nothing.
    for (int i : {0, 1, 2, 3, 11}) EXPECT_TRUE(decoLines(book, pages[static_cast<std::size_t>(i)]).empty()) << i;

    // An opening page: no running head, its number centred at the foot.
    auto opening = decoLines(book, pages[4]);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].text, "1");
    EXPECT_NEAR(opening[0].y, FOOT, 1e-6);
    EXPECT_NEAR((opening[0].left + opening[0].right) / 2, 54 + 99, 0.01);

    // Verso: the author, in capitals, centred in the column; the number below.
    auto verso = decoLines(book, pages[5]);
    ASSERT_EQ(verso.size(), 2u);
    EXPECT_EQ(verso[0].text, "JANE DOE");
    EXPECT_NEAR(verso[0].y, HEAD, 1e-6);
    EXPECT_NEAR((verso[0].left + verso[0].right) / 2, 36 + 99, 0.01);
    EXPECT_EQ(verso[1].text, "2");

    // Recto: the chapter's own title.
    auto recto = decoLines(book, pages[10]);
    ASSERT_EQ(recto.size(), 2u);
    EXPECT_EQ(recto[0].text, "OUT AGAIN");
    EXPECT_NEAR((recto[0].left + recto[0].right) / 2, 54 + 99, 0.01);

    // Outside the body matter every slot shows the element's own title.
    auto back = decoLines(book, pages[8]);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].text, "AFTERWORD");

    // Small letters are capitals at 0.8 of the size, capitals at full size;
    // each character advances by its width and a tenth of the size.
    std::vector<const TextOp*> head;
    for (const DrawOp& op : pages[5].ops)
        if (const auto* t = std::get_if<TextOp>(&op.body); t && op.deco && std::abs(t->y - HEAD) < 0.01)
            head.push_back(t);
    ASSERT_EQ(head.size(), 7u);  // the space is an advance, not a glyph
    EXPECT_EQ(head[0]->text, "J");
    EXPECT_DOUBLE_EQ(head[0]->size, SZ);
    EXPECT_EQ(head[1]->text, "A");
    EXPECT_DOUBLE_EQ(head[1]->size, 0.8 * SZ);
    const Face* face = book.faces->find(head[0]->face);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->key, "serif-regular");
    EXPECT_NEAR(head[1]->x - head[0]->x, face->font->measure("J", SZ) + 0.1 * SZ, 1e-9);
    for (const DrawOp& op : pages[5].ops)
        if (std::holds_alternative<TextOp>(op.body)) {
            EXPECT_TRUE(op.deco);
        }
}

// Print services want what must not be cut this far inside the trim: 0.375 in
// when the pages bleed, 0.25 in otherwise. A head's capitals rise to the cap
// height above its baseline.
TEST(RunningHeads, HeadsAndFoliosKeepClearOfTheTrim) {
    struct Case {
        const char* name;
        double top;  // top margin, inches
        bool bleedAlways, needsBleed;
        double least;  // points from the trim
    } const CASES[] = {
        {"no bleed, narrow top margin", 0.5, false, false, 18},
        {"bleed asked for", 0.5, true, false, 27},
        {"bleed a picture needs", 0.5, false, true, 27},
        {"bleed, the usual margin", 0.75, true, false, 27},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Json model = bookModel();
        model["margins"]["top"] = c.top;
        model["bleedAlways"] = c.bleedAlways;
        model["header"] = preset("author", "title", "none", "none", "foot-center", true);
        Book book(model, true);
        NEED_FONTS(book);
        book.res.needsBleed = c.needsBleed;
        book.standardPages();
        decorate(*book.engine);
        const Page& page = book.engine->pages[5];
        const double capHeight = book.faces->find("serif-regular")->font->capHeight();
        int heads = 0, feet = 0;
        for (const DrawOp& op : page.ops) {
            const auto* t = std::get_if<TextOp>(&op.body);
            if (!t || !op.deco) continue;
            if (t->y < book.engine->top) {
                ++heads;
                EXPECT_GE(t->y - capHeight * t->size, c.least - 1e-9);
                // No lower than it must be: the usual place when that is clear.
                EXPECT_NEAR(t->y, std::max(std::min(c.top * 72 - 0.6 * SZ, std::max(0.55 * c.top * 72, 18 + 0.75 * SZ)),
                                           c.least + capHeight * SZ),
                            1e-6);
            } else {
                ++feet;
                EXPECT_LE(t->y, 6 * 72 - c.least + 1e-9);
            }
        }
        EXPECT_GT(heads, 0);
        EXPECT_GT(feet, 0);
    }
}

// The "Book and chapter titles" preset: an untitled chapter's recto carries
// its label, not nothing.
TEST(RunningHeads, AnUntitledChapterIsKnownByItsLabel) {
    Json model = bookModel();
    model["header"] = preset("title", "chapter", "none", "none", "head-outside", true);
    model["elements"][3]["head"] = {{"title", ""}, {"label", "Chapter 2"}};
    Book book(model, true);
    NEED_FONTS(book);
    book.standardPages();
    book.add(3);  // 9 verso
    book.add(3);  // 10 recto
    decorate(*book.engine);
    // Set letter by letter in capitals; the head reads back as written.
    auto heads = [&](std::size_t index) {
        std::vector<std::pair<std::string, int>> out;
        for (const DrawOp& op : book.engine->pages[index].ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && op.deco && t->spanOps > 0)
                out.emplace_back(t->actual, t->spanOps);
        return out;
    };
    EXPECT_EQ(heads(10), (std::vector<std::pair<std::string, int>>{{"Chapter 2", 8}}));
    EXPECT_EQ(heads(9), (std::vector<std::pair<std::string, int>>{{"The Long Road", 11}}));
}

TEST(RunningHeads, RunningTitleAndAuthorOfAVolume) {
    Json model = bookModel();
    model["header"] = preset("author", "title", "none", "none", "foot-center", true);
    model["elements"][3]["runTitle"] = "Book Two";
    model["elements"][3]["runAuthor"] = "J. Doe";
    Book book(model, true);
    NEED_FONTS(book);
    book.standardPages();
    book.add(3);  // 9 verso
    book.add(3);  // 10 recto
    decorate(*book.engine);
    EXPECT_EQ(decoLines(book, book.engine->pages[9])[0].text, "J. DOE");
    EXPECT_EQ(decoLines(book, book.engine->pages[10])[0].text, "BOOK TWO");
    EXPECT_EQ(decoLines(book, book.engine->pages[5])[0].text, "JANE DOE");
}

TEST(RunningHeads, PageNumberPlaceByPreset) {
    enum Where { None, HeadOutside, FootCentre, FootOutside };
    struct Case {
        const char* name;
        Json header;
        Where opening, verso, recto;
    };
    const Case cases[] = {
        {"classic", preset("author", "title", "none", "none", "head-outside", true), FootCentre, HeadOutside,
         HeadOutside},
        {"centered", preset("author", "title", "none", "none", "foot-center", true), FootCentre, FootCentre,
         FootCentre},
        {"footer", preset("none", "none", "author", "title", "foot-outside", true), FootOutside, FootOutside,
         FootOutside},
        // Centred only while there is no running footer beside it.
        {"footer text, centred number", preset("none", "none", "author", "none", "foot-center", true), FootCentre,
         FootOutside, FootCentre},
        {"number-top", preset("none", "none", "none", "none", "head-outside", false), None, HeadOutside,
         HeadOutside},
        {"none", preset("none", "none", "none", "none", "none", false), None, None, None},
    };
    for (const Case& c : cases) {
        Json model = bookModel();
        model["header"] = c.header;
        Book book(model, true);
        NEED_FONTS(book);
        book.standardPages();
        decorate(*book.engine);
        auto check = [&](std::size_t index, Where where, const std::string& label) {
            const Page& page = book.engine->pages[index];
            const Drawn* found = nullptr;
            auto lines = decoLines(book, page);
            for (const Drawn& d : lines)
                if (d.text == label) found = &d;
            if (where == None) {
                EXPECT_EQ(found, nullptr) << c.name << " page " << index;
                return;
            }
            ASSERT_NE(found, nullptr) << c.name << " page " << index;
            EXPECT_NEAR(found->y, where == HeadOutside ? HEAD : FOOT, 1e-6) << c.name << " page " << index;
            double left = page.x, right = page.x + 198;
            if (where == FootCentre)
                EXPECT_NEAR((found->left + found->right) / 2, (left + right) / 2, 0.01) << c.name << " " << index;
            else if (page.side == Side::Recto)
                EXPECT_NEAR(found->right, right, 0.01) << c.name << " page " << index;
            else
                EXPECT_NEAR(found->left, left, 0.01) << c.name << " page " << index;
        };
        check(4, c.opening, "1");
        check(5, c.verso, "2");
        check(8, c.recto, "5");
        // Never a running text on an opening page.
        for (const Drawn& d : decoLines(book, book.engine->pages[4])) EXPECT_EQ(d.text, "1") << c.name;
    }
}

TEST(RunningHeads, FramedPagesWhitePagesAndRedecorating) {
    Json model = bookModel();
    model["header"] = preset("author", "title", "author", "none", "foot-outside", true);
    Book book(model, true);
    NEED_FONTS(book);
    book.standardPages();
    auto& pages = book.engine->pages;

    // A drawn frame pulls the head and foot inside it.
    pages[5].frame = "lines";
    decorate(*book.engine);
    auto framed = decoLines(book, pages[5]);
    ASSERT_EQ(framed.size(), 3u);  // head, footer and number
    EXPECT_NEAR(framed[0].y, 18 + 10 + 0.75 * SZ, 1e-9);
    EXPECT_NEAR(framed[1].y, 432 - 18 - 10 - 0.25 * SZ, 1e-9);
    EXPECT_EQ(framed[1].text, "2");  // at the outside corner: the column's left on a verso
    EXPECT_NEAR(framed[1].left, 36, 1e-9);
    EXPECT_EQ(framed[2].text, "JANE DOE");

    // A picture frame puts a white box behind each text instead.
    pages[5].frame = "picture";
    decorate(*book.engine);
    std::vector<RRectOp> boxes;
    for (const DrawOp& op : pages[5].ops)
        if (const auto* box = std::get_if<RRectOp>(&op.body); box && op.deco) boxes.push_back(*box);
    auto lines = decoLines(book, pages[5]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(lines[0].y, HEAD, 1e-9);
    EXPECT_NEAR(lines[1].y, FOOT, 1e-9);
    ASSERT_EQ(boxes.size(), 3u);  // head, footer and number
    EXPECT_NEAR(boxes[0].x, lines[0].left - 5.5, 0.01);
    EXPECT_NEAR(boxes[0].x + boxes[0].w, lines[0].right + 5.5, 0.01);
    EXPECT_NEAR(boxes[0].y, HEAD - 0.95 * 11, 1e-9);
    EXPECT_NEAR(boxes[0].h, 1.35 * 11, 1e-9);
    EXPECT_TRUE(boxes[0].noStroke);
    EXPECT_EQ(boxes[0].fill.grey, 1);
    // Each box lies under its text.
    std::size_t firstBox = 0, firstText = 0;
    for (std::size_t i = 0; i < pages[5].ops.size(); ++i) {
        if (!pages[5].ops[i].deco) continue;
        if (!firstBox && std::holds_alternative<RRectOp>(pages[5].ops[i].body)) firstBox = i + 1;
        if (!firstText && std::holds_alternative<TextOp>(pages[5].ops[i].body)) firstText = i + 1;
    }
    EXPECT_LT(firstBox, firstText);

    // Decorating again replaces what was drawn rather than adding to it.
    std::size_t before = pages[6].ops.size();
    decorate(*book.engine);
    EXPECT_EQ(pages[6].ops.size(), before);

    // On a white page everything drawn here is white, and no boxes.
    pages[5].white = true;
    decorate(*book.engine);
    for (const DrawOp& op : pages[5].ops) {
        EXPECT_FALSE(std::holds_alternative<RRectOp>(op.body));
        if (const auto* t = std::get_if<TextOp>(&op.body)) {
            EXPECT_EQ(t->colour.kind, Colour::Kind::Grey);
            EXPECT_EQ(t->colour.grey, 1);
        }
    }
}

// ---- backgrounds and borders ----

Json background(const std::string& id, const std::string& kind) { return Json{{"id", id}, {"kind", kind}}; }

std::vector<const LineOp*> linesOf(const Page& page) {
    std::vector<const LineOp*> out;
    for (const DrawOp& op : page.ops)
        if (const auto* line = std::get_if<LineOp>(&op.body)) out.push_back(line);
    return out;
}

TEST(Backgrounds, PresetBordersOnTheSafeBox) {
    // Safe box: recto x 27 … 270, verso x 18 … 261, y 18 … 414.
    for (const char* kind : {"single", "double", "corners"}) {
        Json model = bookModel();
        Json border = background("bgB", "border");
        border["preset"] = kind;
        model["backgrounds"] = Json::array({border});
        for (auto& e : model["elements"]) e["bg"] = {{"border", "bgB"}};
        Book book(model);
        book.add(2, true);
        book.add(2);
        book.engine->pages[0].ops.push_back(DrawOp{TextOp{}, false, false});
        paintBackgrounds(*book.engine);
        for (const Page& page : book.engine->pages) {
            EXPECT_EQ(page.frame, "lines") << kind;
            // Drawn over the content.
            EXPECT_FALSE(std::holds_alternative<TextOp>(page.ops.back().body)) << kind;
            double left = page.side == Side::Recto ? 27 : 18, right = left + 243;
            auto lines = linesOf(page);
            if (std::string(kind) == "single") {
                ASSERT_EQ(lines.size(), 4u);
                for (const LineOp* l : lines) EXPECT_DOUBLE_EQ(l->width, 0.7);
                EXPECT_DOUBLE_EQ(lines[2]->x1, left);  // the left side
                EXPECT_DOUBLE_EQ(lines[3]->x1, right);
                EXPECT_DOUBLE_EQ(lines[2]->y1, 18);
                EXPECT_DOUBLE_EQ(lines[2]->y2, 414);
            } else if (std::string(kind) == "double") {
                ASSERT_EQ(lines.size(), 8u);
                EXPECT_DOUBLE_EQ(lines[0]->width, 1.2);
                EXPECT_DOUBLE_EQ(lines[4]->width, 0.5);
                EXPECT_DOUBLE_EQ(lines[6]->x1, left + 4);
                EXPECT_DOUBLE_EQ(lines[7]->x1, right - 4);
                EXPECT_DOUBLE_EQ(lines[4]->y1, 22);
            } else {
                // Four corners of two long strokes, two short ones and a diamond.
                ASSERT_EQ(lines.size(), 16u);
                const double L = 0.16 * 243;
                EXPECT_DOUBLE_EQ(lines[0]->x1, left);
                EXPECT_DOUBLE_EQ(lines[0]->x2, left + L);
                EXPECT_DOUBLE_EQ(lines[0]->width, 1);
                EXPECT_DOUBLE_EQ(lines[2]->x1, left + 4);
                EXPECT_DOUBLE_EQ(lines[2]->y1, 22);
                EXPECT_DOUBLE_EQ(lines[2]->x2, left + 0.6 * L);
                EXPECT_DOUBLE_EQ(lines[2]->width, 0.5);
                std::vector<ShapeOp> diamonds;
                for (const DrawOp& op : page.ops)
                    if (const auto* s = std::get_if<ShapeOp>(&op.body)) diamonds.push_back(*s);
                ASSERT_EQ(diamonds.size(), 4u);
                EXPECT_EQ(diamonds[3].kind, ShapeOp::Kind::Diamond);
                EXPECT_DOUBLE_EQ(diamonds[3].cx, right - 10);
                EXPECT_DOUBLE_EQ(diamonds[3].cy, 404);
                EXPECT_DOUBLE_EQ(diamonds[3].r, 2.2);
                EXPECT_DOUBLE_EQ(diamonds[3].width, 0.7);
            }
        }
    }

    // Limited to openings, the second page of a chapter has no frame.
    Json model = bookModel();
    Json border = background("bgB", "border");
    border["preset"] = "single";
    border["where"] = "openings";
    model["backgrounds"] = Json::array({border});
    model["elements"][2]["bg"] = {{"border", "bgB"}};
    Book book(model);
    book.add(2, true);
    book.add(2);
    paintBackgrounds(*book.engine);
    EXPECT_EQ(book.engine->pages[0].frame, "lines");
    EXPECT_EQ(book.engine->pages[1].frame, "");
    EXPECT_TRUE(linesOf(book.engine->pages[1]).empty());
}

TEST(Backgrounds, WhichPagesGetWhichBackground) {
    Json model = bookModel();
    model["backgrounds"] = Json::array({background("bgP", "page"), background("bgH", "heading")});
    model["elements"][2]["bg"] = {{"page", "bgP"}, {"heading", "bgH"}};
    model["elements"][4]["bg"] = {{"page", "bgP"}};
    Book book(model);
    // Pretend both pictures were prepared.
    for (const char* id : {"bgP", "bgH"})
        for (const char* side : {"recto", "verso"}) {
            std::string key = std::string("bg:") + id + ":" + side;
            book.res.images[key] = Picture{"x", "image/jpeg", 1};
            book.res.boxes[key] = {-9, -9, 297, 450};
        }
    book.standardPages();
    book.engine->pages[5].ops.push_back(DrawOp{TextOp{}, false, false});
    paintBackgrounds(*book.engine);
    auto keys = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const DrawOp& op : book.engine->pages[i].ops)
            if (const auto* image = std::get_if<ImageOp>(&op.body)) out.push_back(image->key);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys(0), V{});                               // the title page has none
    EXPECT_EQ(keys(1), V{});                               // neither neighbour has a page background
    EXPECT_EQ(keys(3), V{"bg:bgP:verso"});                 // borrowed from chapter 1 after it
    EXPECT_EQ(keys(4), (V{"bg:bgP:recto", "bg:bgH:recto"}));  // the opening gets the heading background too
    EXPECT_EQ(keys(5), V{"bg:bgP:verso"});
    EXPECT_EQ(keys(6), V{});                               // chapter 2 chose none
    EXPECT_EQ(keys(7), V{"bg:bgP:verso"});
    // Under the content.
    EXPECT_TRUE(std::holds_alternative<ImageOp>(book.engine->pages[5].ops.front().body));
    EXPECT_TRUE(std::holds_alternative<TextOp>(book.engine->pages[5].ops.back().body));
    const auto& image = std::get<ImageOp>(book.engine->pages[5].ops.front().body);
    EXPECT_DOUBLE_EQ(image.w, 297);
}

TEST(Backgrounds, WhiteTextTurnsThePageWhiteExceptInsideGreyBoxes) {
    Json model = bookModel();
    Json dark = background("bgD", "page");
    dark["textColor"] = "white";
    model["backgrounds"] = Json::array({dark});
    model["elements"][2]["bg"] = {{"page", "bgD"}};
    Book book(model);
    Page& page = book.add(2, true);
    RRectOp grey;
    grey.x = 60;
    grey.y = 100;
    grey.w = 100;
    grey.h = 40;
    grey.fill = Colour::fromGrey(0.9);
    RRectOp black = grey;
    black.y = 200;
    black.fill = Colour::fromGrey(0);
    TextOp inGrey{};
    inGrey.x = 59.5;  // within a point of the left edge
    inGrey.y = 141;   // within two points of the bottom
    TextOp outside{};
    outside.x = 60;
    outside.y = 150;
    TextOp inBlack{};
    inBlack.x = 70;
    inBlack.y = 220;
    for (OpBody body : std::vector<OpBody>{grey, black, inGrey, outside, inBlack, LineOp{}, ShapeOp{}})
        page.ops.push_back(DrawOp{body, false, false});
    paintBackgrounds(*book.engine);
    const Page& done = book.engine->pages[0];
    EXPECT_TRUE(done.white);
    // Without a prepared picture a black rectangle stands in, over the bleed.
    const auto* rect = std::get_if<RRectOp>(&done.ops.front().body);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->fill.grey, 0);
    EXPECT_DOUBLE_EQ(rect->x, 0);
    EXPECT_DOUBLE_EQ(rect->y, -9);
    EXPECT_DOUBLE_EQ(rect->w, 297);
    EXPECT_DOUBLE_EQ(rect->h, 450);
    auto isWhite = [](const Colour& c) { return c.kind == Colour::Kind::Grey && c.grey == 1; };
    std::vector<bool> texts;
    for (const DrawOp& op : done.ops) {
        if (const auto* t = std::get_if<TextOp>(&op.body)) texts.push_back(isWhite(t->colour));
        if (const auto* l = std::get_if<LineOp>(&op.body)) {
            EXPECT_TRUE(isWhite(l->colour));
        }
        if (const auto* s = std::get_if<ShapeOp>(&op.body)) {
            EXPECT_TRUE(isWhite(s->colour));
        }
    }
    EXPECT_EQ(texts, (std::vector<bool>{false, true, true}));

    // The running heads then print white too.
    Json withFonts = model;
    withFonts["header"] = preset("author", "title", "none", "none", "foot-center", true);
    Book headed(withFonts, true);
    NEED_FONTS(headed);
    headed.add(2, true);
    headed.add(2);
    paintBackgrounds(*headed.engine);
    decorate(*headed.engine);
    auto lines = decoLines(headed, headed.engine->pages[1]);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].white);
    EXPECT_TRUE(lines[1].white);
}

// ---- preparing background pictures ----

std::string pngAddress(const std::string& png) { return "data:image/png;base64," + base64Encode(png); }

// Red on the left half, blue on the right.
std::string halves(int w, int h) {
    return testing::makePng(w, h, [&](int x, int) {
        return x < w / 2 ? std::array<unsigned char, 4>{255, 0, 0, 255} : std::array<unsigned char, 4>{0, 0, 255, 255};
    });
}

Pixels decoded(const PrintResources& res, const std::string& key) {
    auto it = res.images.find(key);
    EXPECT_NE(it, res.images.end()) << key;
    if (it == res.images.end()) return {};
    auto pixels = decodePicture(it->second.bytes);
    EXPECT_TRUE(pixels) << key;
    return pixels ? *pixels : Pixels{};
}

int at(const Pixels& p, double fx, double fy, int channel = 0) {
    int x = std::clamp(static_cast<int>(fx * p.width), 0, p.width - 1);
    int y = std::clamp(static_cast<int>(fy * p.height), 0, p.height - 1);
    return static_cast<unsigned char>(p.samples[(static_cast<std::size_t>(y) * p.width + x) * p.channels + channel]);
}

int alphaAt(const Pixels& p, double fx, double fy) {
    if (p.alpha.empty()) return 255;
    int x = std::clamp(static_cast<int>(fx * p.width), 0, p.width - 1);
    int y = std::clamp(static_cast<int>(fy * p.height), 0, p.height - 1);
    return static_cast<unsigned char>(p.alpha[static_cast<std::size_t>(y) * p.width + x]);
}

Json usedBy(Json model, const Json& bg) {
    model["backgrounds"] = Json::array({bg});
    model["elements"][2]["bg"] = {{bg["kind"].get<std::string>(), bg["id"]}};
    return model;
}

TEST(BackgroundPictures, StripBordersSitBesideTheText) {
    struct Case {
        const char* name;
        int w, h;
        const char* position;
        PrintResources::Box recto, verso;
    };
    // Text frame: recto x 47 … 259, verso x 29 … 241, y 47 … 385 (the text
    // area grown by 7). Safe boxes: recto x 27 … 270, verso 18 … 261.
    const Case cases[] = {
        {"tall", 20, 200, "", {263, 18, 7, 396}, {18, 18, 7, 396}},
        {"wide top", 300, 40, "top", {27, 18, 243, 25}, {18, 18, 243, 25}},
        {"wide bottom", 300, 40, "bottom", {27, 389, 243, 25}, {18, 389, 243, 25}},
    };
    for (const Case& c : cases) {
        Json bg = background("bgS", "border");
        bg["image"] = pngAddress(halves(c.w, c.h));
        if (*c.position) bg["position"] = c.position;
        Json model = usedBy(bookModel(), bg);
        PrintResources res;
        ASSERT_TRUE(prepareBackgrounds(model, res));
        for (auto [side, want] : {std::pair{"recto", c.recto}, std::pair{"verso", c.verso}}) {
            std::string key = std::string("bg:bgS:") + side;
            ASSERT_TRUE(res.boxes.count(key)) << c.name << " " << side;
            const auto& box = res.boxes[key];
            EXPECT_NEAR(box.x, want.x, 1e-9) << c.name << " " << side;
            EXPECT_NEAR(box.y, want.y, 1e-9) << c.name << " " << side;
            EXPECT_NEAR(box.w, want.w, 1e-9) << c.name << " " << side;
            EXPECT_NEAR(box.h, want.h, 1e-9) << c.name << " " << side;
            EXPECT_EQ(res.images[key].type, "image/png") << c.name;
            // A strip is the whole picture stretched, with nothing cut out.
            Pixels p = decoded(res, key);
            EXPECT_EQ(alphaAt(p, 0.5, 0.5), 255) << c.name;
        }
        EXPECT_FALSE(res.needsBleed);
    }
}

TEST(BackgroundPictures, FramingBorderKeepsTheTextFrameClear) {
    Json bg = background("bgF", "border");
    bg["image"] = pngAddress(halves(100, 150));
    bg["mirror"] = true;
    Json model = usedBy(bookModel(), bg);
    model["colorImages"] = true;
    PrintResources res;
    ASSERT_TRUE(prepareBackgrounds(model, res));
    const auto& box = res.boxes["bg:bgF:recto"];
    EXPECT_DOUBLE_EQ(box.x, 27);
    EXPECT_DOUBLE_EQ(box.w, 243);
    Pixels recto = decoded(res, "bg:bgF:recto");
    ASSERT_EQ(recto.channels, 3);
    EXPECT_EQ(alphaAt(recto, 0.5, 0.5), 0);      // the text frame is cut out
    EXPECT_EQ(alphaAt(recto, 0.02, 0.5), 255);   // the margin is not
    EXPECT_GT(at(recto, 0.02, 0.5, 0), 200);     // red on the left of a recto
    // Mirrored on the verso: blue on the left.
    Pixels verso = decoded(res, "bg:bgF:verso");
    EXPECT_GT(at(verso, 0.02, 0.5, 2), 200);
    EXPECT_LT(at(verso, 0.02, 0.5, 0), 60);
    // 300 pixels an inch.
    EXPECT_NEAR(recto.width, 243 * 300.0 / 72, 1);
}

TEST(BackgroundPictures, PageBackgroundsCoverOrFitAtTheirStrength) {
    // A picture twice as wide as tall on a page box taller than wide.
    Json bg = background("bgP", "page");
    bg["image"] = pngAddress(halves(200, 100));
    Json model = usedBy(bookModel(), bg);
    PrintResources res;
    ASSERT_TRUE(prepareBackgrounds(model, res));
    EXPECT_TRUE(res.needsBleed);  // a bleed picture
    const auto& box = res.boxes["bg:bgP:verso"];
    EXPECT_DOUBLE_EQ(box.x, -9);
    EXPECT_DOUBLE_EQ(box.w, 297);
    EXPECT_DOUBLE_EQ(box.h, 450);
    EXPECT_EQ(res.images["bg:bgP:verso"].type, "image/jpeg");
    Pixels cover = decoded(res, "bg:bgP:recto");
    // Grey in black-and-white printing: red is 76, blue 29; the picture
    // covers the box, so its top edge is picture, not white.
    EXPECT_EQ(cover.channels, 1);
    EXPECT_NEAR(at(cover, 0.1, 0.02), 76, 6);
    EXPECT_NEAR(at(cover, 0.9, 0.02), 29, 6);

    // Fitted, the picture leaves white above and below; at half presence it
    // is halfway to white.
    bg["scale"] = "fit";
    bg["presence"] = 0.5;
    bg["extent"] = "margins";
    model = usedBy(bookModel(), bg);
    PrintResources fitted;
    ASSERT_TRUE(prepareBackgrounds(model, fitted));
    EXPECT_FALSE(fitted.needsBleed);
    EXPECT_DOUBLE_EQ(fitted.boxes["bg:bgP:recto"].x, 54);
    EXPECT_DOUBLE_EQ(fitted.boxes["bg:bgP:recto"].h, 324);
    Pixels fit = decoded(fitted, "bg:bgP:recto");
    EXPECT_GT(at(fit, 0.5, 0.05), 250);
    EXPECT_NEAR(at(fit, 0.1, 0.5), (76 + 255) / 2, 6);
}

TEST(BackgroundPictures, TransparentPartsOfAPageBackgroundAreWhite) {
    // Opaque red on the left, fully transparent (black underneath) on the right.
    std::string png = testing::makePng(100, 150, [](int x, int) {
        return x < 50 ? std::array<unsigned char, 4>{255, 0, 0, 255} : std::array<unsigned char, 4>{0, 0, 0, 0};
    });
    Json bg = background("bgT", "page");
    bg["image"] = pngAddress(png);
    bg["scale"] = "stretch";
    Json model = usedBy(bookModel(), bg);
    model["colorImages"] = true;
    PrintResources res;
    ASSERT_TRUE(prepareBackgrounds(model, res));
    Pixels p = decoded(res, "bg:bgT:recto");
    ASSERT_EQ(p.channels, 3);
    EXPECT_GT(at(p, 0.2, 0.5, 0), 240);
    EXPECT_LT(at(p, 0.2, 0.5, 1), 20);
    for (int c = 0; c < 3; ++c) EXPECT_GT(at(p, 0.8, 0.5, c), 245) << c;
}

TEST(BackgroundPictures, ALaterLayoutGetsPicturesForItsOwnSettings) {
    // The same picture prepared again (as every preview layout does) must
    // follow changed settings and geometry, not an earlier result.
    Json bg = background("bgC", "page");
    bg["image"] = pngAddress(halves(60, 90));
    Json model = usedBy(bookModel(), bg);
    PrintResources first;
    ASSERT_TRUE(prepareBackgrounds(model, first));
    PrintResources again;
    ASSERT_TRUE(prepareBackgrounds(model, again));
    EXPECT_EQ(again.images["bg:bgC:recto"].bytes, first.images["bg:bgC:recto"].bytes);
    EXPECT_TRUE(again.needsBleed);

    bg["presence"] = 0.3;
    PrintResources fainter;
    ASSERT_TRUE(prepareBackgrounds(usedBy(bookModel(), bg), fainter));
    EXPECT_GT(at(decoded(fainter, "bg:bgC:recto"), 0.1, 0.5), at(decoded(first, "bg:bgC:recto"), 0.1, 0.5) + 60);

    Json wider = usedBy(bookModel(), bg);
    wider["trim"]["w"] = 5;
    PrintResources moved;
    ASSERT_TRUE(prepareBackgrounds(wider, moved));
    EXPECT_DOUBLE_EQ(moved.boxes["bg:bgC:recto"].w, 369);
}

TEST(BackgroundPictures, WhatIsNotPrepared) {
    Json model = bookModel();
    Json broken = background("bgX", "page");
    broken["image"] = "data:image/png;base64,bm90IGEgcGljdHVyZQ==";
    Json path = background("bgY", "heading");
    path["image"] = "/etc/passwd";
    Json unused = background("bgU", "page");
    unused["image"] = pngAddress(halves(10, 10));
    Json drawn = background("bgD", "border");
    drawn["preset"] = "double";
    drawn["image"] = pngAddress(halves(10, 10));
    model["backgrounds"] = Json::array({broken, path, unused, drawn});
    model["elements"][2]["bg"] = {{"page", "bgX"}, {"heading", "bgY"}, {"border", "bgD"}};
    PrintResources res;
    // An unreadable background is left out; the layout goes on.
    ASSERT_TRUE(prepareBackgrounds(model, res));
    EXPECT_TRUE(res.images.empty());
    EXPECT_TRUE(res.boxes.empty());
    EXPECT_FALSE(res.needsBleed);
}

TEST(ImageBoxes, ExtentsOnEachSideAndInASpread) {
    Json model = baseModel();
    PrintResources res;
    Engine engine(model, res);
    struct Case {
        const char* extent;
        Side side;
        bool spread;
        PrintResources::Box want;
    };
    const Case cases[] = {
        {"bleed", Side::Verso, false, {-9, -9, 297, 450}},
        {"bleed", Side::Recto, true, {0, -9, 297, 450}},
        {"safe", Side::Verso, false, {18, 18, 243, 396}},
        {"safe", Side::Recto, false, {27, 18, 243, 396}},
        {"safe", Side::Verso, true, {18, 18, 270, 396}},
        {"safe", Side::Recto, true, {0, 18, 270, 396}},
        {"margins", Side::Verso, false, {36, 54, 198, 324}},
        {"anything", Side::Recto, true, {54, 54, 198, 324}},
    };
    for (const Case& c : cases) {
        auto box = imageBox(engine, c.extent, c.side, c.spread);
        EXPECT_DOUBLE_EQ(box.x, c.want.x) << c.extent;
        EXPECT_DOUBLE_EQ(box.y, c.want.y) << c.extent;
        EXPECT_DOUBLE_EQ(box.w, c.want.w) << c.extent;
        EXPECT_DOUBLE_EQ(box.h, c.want.h) << c.extent;
    }
}

}  // namespace
}  // namespace orvelle::print
