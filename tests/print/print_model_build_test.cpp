#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/book.h"
#include "core/print/print_model.h"
#include "core/render/styles.h"

namespace orvelle::print {
namespace {

using json::Json;

Json element(const std::string& type, const std::string& id, const std::string& html = "<p>Text.</p>",
             Json extra = Json::object()) {
    Json el = {{"id", id}, {"type", type}, {"title", ""}, {"html", html}};
    for (const auto& [key, value] : extra.items()) el[key] = value;
    return el;
}

Json bookOf(Json elements, Json extra = Json::object()) {
    Json book = {{"title", "The Tide Clock"}, {"author", "Ana Reyes"}, {"lang", "en"}, {"elements", elements}};
    for (const auto& [key, value] : extra.items()) book[key] = value;
    return book;
}

Json styleOf(const Json& book) { return render::currentStyle(book, Json::array()); }

const Json* printedById(const Json& model, const std::string& id) {
    for (const Json& el : model["elements"])
        if (el["id"] == id) return &el;
    return nullptr;
}

std::vector<std::string> sidesOf(const Json& model) {
    std::vector<std::string> out;
    for (const Json& el : model["elements"]) out.push_back(el["id"].get<std::string>() + ":" + el["beginOn"].get<std::string>());
    return out;
}

TEST(PrintModel, SampleBookTopLevel) {
    Json book = model::sampleBook();
    Json model = printModel(book, styleOf(book));
    EXPECT_EQ(model["lang"], "en");
    EXPECT_EQ(model["hyphenate"], true);
    EXPECT_EQ(model["hyphenateCaps"], true);
    EXPECT_EQ(model["trim"]["id"], "5x8");
    EXPECT_EQ(model["margins"]["inside"], 0.875);
    EXPECT_EQ(model["bleed"], 9);
    EXPECT_EQ(model["tpSnug"], true);
    EXPECT_EQ(model["colorImages"], false);
    EXPECT_EQ(model["chapterBegin"], "first");
    EXPECT_EQ(model["header"]["number"], "foot-center");
    EXPECT_EQ(model["book"], (Json{{"title", "The Lighthouse Recipe"}, {"author", "Sample Author"}}));
    EXPECT_EQ(model["fonts"]["sans"], "manrope");
    EXPECT_EQ(model["fonts"]["mono"], "ibm-plex-mono");
    for (const auto& [role, family] : model["fonts"].items()) {
        ASSERT_TRUE(family.is_string()) << role;
        EXPECT_EQ(family.get<std::string>().find('/'), std::string::npos) << role;
    }
    // The contents page is ebook-only by its type; the half title prints.
    for (const Json& el : model["elements"]) EXPECT_NE(el["type"], "toc");
    EXPECT_EQ(model["elements"][0]["type"], "halftitle");
    // The book is not changed by building its model.
    EXPECT_FALSE(book.contains("print"));
}

TEST(PrintModel, HyphenationOptions) {
    Json book = bookOf(Json::array({element("chapter", "c1")}), {{"opts", {{"hyphenate", false}, {"hyphenateCaps", false}}}});
    Json model = printModel(book, styleOf(book));
    EXPECT_EQ(model["hyphenate"], false);
    EXPECT_EQ(model["hyphenateCaps"], false);
    Json style = styleOf(book);
    style["noHyphens"] = true;
    Json on = bookOf(Json::array({element("chapter", "c1")}));
    EXPECT_EQ(printModel(on, style)["hyphenate"], false);
}

TEST(PrintModel, ChapterSides) {
    Json elements = Json::array({element("copyright", "cr"), element("dedication", "ded"), element("prologue", "pro"),
                                 element("chapter", "c1"), element("chapter", "c2"), element("part", "p1"),
                                 element("chapter", "c3"), element("chapter", "c4"), element("epilogue", "epi")});
    struct Case {
        const char* rule;
        std::vector<std::string> sides;
    };
    const Case cases[] = {
        // The first start (the prologue) and a chapter right after a part take
        // the right; other chapters either side.
        {"first", {"cr:either", "ded:right", "pro:right", "c1:either", "c2:either", "p1:right", "c3:right", "c4:either", "epi:right"}},
        {"every", {"cr:either", "ded:right", "pro:right", "c1:right", "c2:right", "p1:right", "c3:right", "c4:right", "epi:right"}},
        {"any", {"cr:either", "ded:right", "pro:either", "c1:either", "c2:either", "p1:either", "c3:either", "c4:either", "epi:right"}},
    };
    for (const auto& c : cases) {
        Json book = bookOf(elements, {{"print", {{"chapterBegin", c.rule}}}});
        Json model = printModel(book, styleOf(book));
        EXPECT_EQ(sidesOf(model), c.sides) << c.rule;
        EXPECT_EQ((*printedById(model, "pro"))["isStart"], true);
        EXPECT_EQ((*printedById(model, "c1"))["isStart"], false);
    }
    // A chapter right after front matter starts on the right.
    Json front = bookOf(Json::array({element("dedication", "d"), element("chapter", "a"), element("chapter", "b"),
                                     element("foreword", "f"), element("chapter", "c")}));
    EXPECT_EQ(sidesOf(printModel(front, styleOf(front))),
              (std::vector<std::string>{"d:right", "a:right", "b:either", "f:right", "c:right"}));
}

TEST(PrintModel, ParagraphsLoseLinksAndMarkAttributions) {
    Json book = bookOf(Json::array({element(
        "dedication", "d",
        "<p>Read <a href=\"https://example.com\">the <em>site</em></a> now.</p><p>\u2014 A. Poet</p><p>-- B. Poet</p>"
        "<p>-not an attribution</p>")}));
    Json model = printModel(book, styleOf(book));
    const Json& blocks = (*printedById(model, "d"))["blocks"];
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0]["html"], "Read the <em>site</em> now.");
    EXPECT_EQ(blocks[0]["printHtml"], blocks[0]["html"]);
    EXPECT_FALSE(blocks[0].contains("attr"));
    EXPECT_EQ(blocks[1]["attr"], true);
    EXPECT_EQ(blocks[2]["attr"], true);
    EXPECT_FALSE(blocks[3].contains("attr"));

    EXPECT_EQ(unwrapLinks("<a>x</a><abbr>y</abbr><a\thref=x>"), "x<abbr>y</abbr><a\thref=x>");
    EXPECT_TRUE(isAttribution("- Anon"));
    EXPECT_FALSE(isAttribution("--"));
    EXPECT_FALSE(isAttribution("---x"));
}

TEST(PrintModel, ChapterOpeningAndBlocksShownInPrint) {
    Json book = bookOf(Json::array({element(
        "chapter", "c1",
        "<p>Morning came.</p><p data-include=\"ebook\">Only in ebooks.</p><p data-include=\"print\">Only in print.</p>")}),
                       {{"opts", {{"opener", "dropcap"}}}});
    Json model = printModel(book, styleOf(book));
    const Json& c1 = *printedById(model, "c1");
    EXPECT_EQ(c1["flourish"], true);
    EXPECT_EQ(c1["headers"], true);
    const Json& blocks = c1["blocks"];
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]["role"], "first");
    EXPECT_NE(blocks[0]["html"].get<std::string>().find("dropcap"), std::string::npos) << blocks[0]["html"];
    EXPECT_EQ(blocks[1]["html"], "Only in print.");

    // An accessible style has no opening flourish.
    Json style = styleOf(book);
    style["accessible"] = true;
    Json plain = printModel(book, style);
    EXPECT_EQ((*printedById(plain, "c1"))["flourish"], false);
    EXPECT_EQ((*printedById(plain, "c1"))["blocks"][0]["html"], "Morning came.");
    EXPECT_EQ(plain["style"]["align"], "left");
}

const char* NOTED =
    "<p>One<sup class=\"noteref\" data-note=\"f1\"></sup> two<sup class=\"noteref\" data-note=\"e1\"></sup> "
    "gone<sup class=\"noteref\" data-note=\"zz\"></sup>.</p>";

Json notes() {
    return {{"f1", {{"kind", "foot"}, {"html", "<p>A footnote.</p>"}}},
            {"e1", {{"kind", "end"}, {"html", "<p>An endnote.</p>"}}}};
}

TEST(PrintModel, NotesAtTheFootAndAfterTheChapter) {
    Json book = bookOf(Json::array({element("chapter", "c1", NOTED)}), {{"notes", notes()}});
    Json model = printModel(book, styleOf(book));
    const Json& blocks = (*printedById(model, "c1"))["blocks"];
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]["html"], "One<sup class=\"fn\" data-fn=\"f1\">*</sup> two<sup>1</sup> gone.");
    EXPECT_EQ(model["notes"], (Json{{"f1", "A footnote."}}));
    EXPECT_EQ(blocks[1], (Json{{"type", "subhead"}, {"level", 1}, {"html", "Notes"}}));
    EXPECT_EQ(blocks[2], (Json{{"type", "notepara"}, {"html", "1.\u00A0An endnote."}}));
    EXPECT_EQ(model["footFormat"], "*");
    EXPECT_EQ(model["footRestart"], "page");

    // Footnotes placed at the end of the chapter join the endnotes there.
    Json atEnd = book;
    atEnd["notePlace"] = {{"print", "chapter"}};
    Json endModel = printModel(atEnd, styleOf(atEnd));
    const Json& endBlocks = (*printedById(endModel, "c1"))["blocks"];
    EXPECT_EQ(endBlocks[0]["html"], "One<sup>*</sup> two<sup>1</sup> gone.");
    EXPECT_EQ(endModel["notes"], Json::object());
    ASSERT_EQ(endBlocks.size(), 4u);
    EXPECT_EQ(endBlocks[2]["html"], "*.\u00A0A footnote.");
    EXPECT_EQ(endBlocks[3]["html"], "1.\u00A0An endnote.");
}

TEST(PrintModel, EndnotesPageGathersEndnotesByChapter) {
    Json book = bookOf(Json::array({element("chapter", "c1", NOTED, {{"title", "Low Water"}}),
                                    element("chapter", "c2", "<p>Plain.</p>"), element("endnotes", "en", "")}),
                       {{"notes", notes()}});
    Json model = printModel(book, styleOf(book));
    EXPECT_EQ((*printedById(model, "c1"))["blocks"].size(), 1u);
    const Json& gathered = (*printedById(model, "en"))["blocks"];
    ASSERT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gathered[0], (Json{{"type", "subhead"}, {"level", 1}, {"html", "Low Water"}}));
    EXPECT_EQ(gathered[1]["html"], "1.\u00A0An endnote.");
}

TEST(PrintModel, ContentsListsLaterPrintedElements) {
    Json book = bookOf(Json::array({element("chapter", "c0", "<p>x</p>", {{"title", "Before"}}),
                                    element("toc", "toc", "", {{"includeIn", "all"}, {"title", ""}}),
                                    element("chapter", "c1", "<p>x</p>", {{"title", "The Start"}}),
                                    element("chapter", "c2", "<p>x</p>"),
                                    element("chapter", "c3", "<p>x</p>", {{"title", "Skipped"}, {"toc", false}}),
                                    element("about", "ab")}));
    Json model = printModel(book, styleOf(book));
    const Json* toc = printedById(model, "toc");
    ASSERT_TRUE(toc) << "a contents page included in all editions prints";
    EXPECT_EQ((*toc)["head"]["title"], "Contents");
    std::vector<std::string> texts;
    for (const Json& e : (*toc)["tocEntries"]) texts.push_back(e["text"].get<std::string>());
    EXPECT_EQ(texts, (std::vector<std::string>{"2. The Start", "Chapter 3", "About the Author"}));
}

TEST(PrintModel, BodyFontIsALibraryIdNeverAPath) {
    Json elements = Json::array({element("chapter", "c1")});
    Json book = bookOf(elements, {{"fonts", {{"printBody", "../../../etc/passwd"}}}});
    Json style = styleOf(book);
    Json model = printModel(book, style);
    Json plain = bookOf(elements);
    EXPECT_EQ(model["fonts"]["body"], printModel(plain, styleOf(plain))["fonts"]["body"]);

    Json chosen = bookOf(elements, {{"fonts", {{"printBody", "crimson-pro"}}}});
    Json chosenModel = printModel(chosen, styleOf(chosen));
    EXPECT_EQ(chosenModel["fonts"]["body"], "crimson-pro");
    EXPECT_EQ(chosenModel["fontSize"], 11);
    EXPECT_EQ(chosenModel["leading"], 14.5);
}

TEST(PrintJob, LabelAndFileName) {
    Json book = bookOf(Json::array(), {{"title", "Salt & Smoke: A Novel"}, {"print", {{"trim", "a5"}}}});
    EXPECT_EQ(printJobLabel(book), "Print edition (148 × 210 mm (A5))");
    book["print"]["units"] = "mm";
    EXPECT_EQ(printJobLabel(book), "Print edition (148 × 210 mm)");
    EXPECT_EQ(printFileName(book), "Salt-Smoke-A-Novel-Print.pdf");
    EXPECT_EQ(printFileName(book, "-2026-12-13"), "Salt-Smoke-A-Novel-Print-2026-12-13.pdf");
    EXPECT_EQ(printWritingNote(3, 120), "Writing page 3 of 120 of the paperback…");
}

}  // namespace
TEST(PrintModel, BackgroundsThatPrintAndWhichApplyToEachElement) {
    const std::string pic = "data:image/png;base64,iVBORw0KGgo=";
    Json backgrounds = Json::array({
        {{"id", "bgframe01"}, {"kind", "border"}, {"preset", "single"}},
        {{"id", "bgpic0001"}, {"kind", "heading"}, {"image", pic}},
        {{"id", "bgempty01"}, {"kind", "page"}, {"applyTo", "book"}},
        {{"id", "bgpage001"}, {"kind", "page"}, {"applyTo", "parts"}, {"image", pic}},
        {{"id", "bgdark001"}, {"kind", "page"}, {"applyTo", "individual"}, {"textColor", "white"}},
    });
    Json book = bookOf(Json::array({element("chapter", "c1"), element("part", "p1", ""),
                                    element("chapter", "c2", "<p>Text.</p>", {{"bg", {{"page", "bgdark001"}}}}),
                                    element("chapter", "c3", "<p>Text.</p>", {{"bg", {{"page", "bgframe01"}}}})}),
                       {{"backgrounds", backgrounds}});
    Json model = printModel(book, styleOf(book));
    std::vector<std::string> kept;
    for (const Json& bg : model["backgrounds"]) kept.push_back(bg["id"]);
    EXPECT_EQ(kept, (std::vector<std::string>{"bgframe01", "bgpic0001", "bgpage001", "bgdark001"}))
        << "a background with nothing to print is left out";
    struct Case {
        const char* id;
        Json bg;
    } cases[] = {
        // A picture defaults to chapters, a border to the whole book.
        {"c1", {{"heading", "bgpic0001"}, {"border", "bgframe01"}}},
        {"p1", {{"page", "bgpage001"}, {"border", "bgframe01"}}},
        // The element's own choice wins; one naming a background of another kind does not count.
        {"c2", {{"heading", "bgpic0001"}, {"page", "bgdark001"}, {"border", "bgframe01"}}},
        {"c3", {{"heading", "bgpic0001"}, {"border", "bgframe01"}}},
    };
    for (const Case& c : cases) {
        const Json* el = printedById(model, c.id);
        ASSERT_NE(el, nullptr) << c.id;
        EXPECT_EQ(el->value("bg", Json::object()), c.bg) << c.id;
    }
}

}  // namespace orvelle::print
