/*
 * Tests for printModel, which turns a book record and a resolved style into the JSON model that
 * drives the print edition, and for the small print helpers shown beside it. The helpers element
 * and bookOf build minimal book records whose extra keys overwrite the defaults. styleOf resolves
 * a style for a book. printedById and sidesOf read the built model back. Each test builds one or
 * more books, runs printModel on the book and its style, and compares chosen fields of the model
 * or of single printed elements. The tests check top-level settings, chapter sides, paragraph
 * cleanup, notes, contents, fonts, backgrounds, per-type fields, title pages, social links,
 * heading pictures, labels, style records and printed edges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/model/book.h"
#include "core/print/print_model.h"
#include "core/render/styles.h"
#include "core/render/stylesheet.h"

namespace orvelle::print {
namespace {

using json::Json;

// Builds one element record with an empty title. The loop over extra runs after the four base keys
// are set, so passing a title, html or id in extra replaces the default rather than being ignored.
Json element(const std::string& type, const std::string& id, const std::string& html = "<p>Text.</p>",
             Json extra = Json::object()) {
    Json el = {{"id", id}, {"type", type}, {"title", ""}, {"html", html}};
    for (const auto& [key, value] : extra.items()) el[key] = value;
    return el;
}

// Builds a book with a fixed title, author and language around the given elements. Extra keys are
// copied last, so a test can override the title or add opts, print, notes or backgrounds.
Json bookOf(Json elements, Json extra = Json::object()) {
    Json book = {{"title", "The Tide Clock"}, {"author", "Ana Reyes"}, {"lang", "en"}, {"elements", elements}};
    for (const auto& [key, value] : extra.items()) book[key] = value;
    return book;
}

// Resolves the style the model will use, with an empty array as the second argument. Tests that
// need a style tweak copy this result and edit fields on the copy.
Json styleOf(const Json& book) { return render::currentStyle(book, Json::array()); }

// Linear search by id over the model's printed elements. The pointer refers into the model, so it
// is valid only while that model lives unchanged. A null result means the element was not printed,
// which several tests assert.
const Json* printedById(const Json& model, const std::string& id) {
    for (const Json& el : model["elements"])
        if (el["id"] == id) return &el;
    return nullptr;
}

// Joins each printed element's id and beginOn side as "id:side" in model order. Comparing one
// vector therefore checks which elements print, their order and their sides at once.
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
    // Every font role must resolve to a string with no slash, so the model carries library font
    // ids and never file paths.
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

// A dedication of a few words keeps its page to itself; one that runs on
// reads as prose, with running heads and folios like any page of text.
TEST(PrintModel, ALongDedicationIsProse) {
    // Eight repeats of one long sentence make a dedication clearly longer than the short one. That
    // moves it over from a page to itself to prose.
    std::string letter;
    for (int i = 0; i < 8; ++i) letter += "Having read with great pleasure a pamphlet you lately published. ";
    for (const auto& [html, prose] : {std::pair<std::string, bool>{"<p>For Ann, who waited.</p>", false},
                                      std::pair<std::string, bool>{"<p>" + letter + "</p>", true}}) {
        // ensureDefaults is run before building here, so the dedication is judged with the book's
        // default options filled in.
        Json book = bookOf(Json::array({element("dedication", "d", html), element("chapter", "c")}));
        model::ensureDefaults(book);
        Json model = printModel(book, styleOf(book));
        const Json* d = printedById(model, "d");
        ASSERT_TRUE(d);
        // value with a default of false lets the short dedication pass whether prose is absent or
        // stored as false. The headers flag must match prose in both cases.
        EXPECT_EQ(d->value("prose", false), prose) << html;
        EXPECT_EQ((*d)["headers"], prose) << html;
    }
}

TEST(PrintModel, HyphenationOptions) {
    // Book-level opts can switch off both kinds of hyphenation, and the model reports them as
    // given.
    Json book = bookOf(Json::array({element("chapter", "c1")}), {{"opts", {{"hyphenate", false}, {"hyphenateCaps", false}}}});
    Json model = printModel(book, styleOf(book));
    EXPECT_EQ(model["hyphenate"], false);
    EXPECT_EQ(model["hyphenateCaps"], false);
    Json style = styleOf(book);
    // noHyphens on the style turns hyphenation off even for a book whose own options leave it on.
    // The style overrides the book here.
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
        // isStart does not depend on the chapterBegin rule: the prologue is the start in every
        // case and the first chapter never is.
        EXPECT_EQ((*printedById(model, "pro"))["isStart"], true);
        EXPECT_EQ((*printedById(model, "c1"))["isStart"], false);
    }
    // A chapter right after front matter starts on the right.
    Json front = bookOf(Json::array({element("dedication", "d"), element("chapter", "a"), element("chapter", "b"),
                                     element("foreword", "f"), element("chapter", "c")}));
    // With no print options, a chapter after the dedication takes the right. So does one after the
    // foreword, while a chapter after another chapter may fall on either side.
    EXPECT_EQ(sidesOf(printModel(front, styleOf(front))),
              (std::vector<std::string>{"d:right", "a:right", "b:either", "f:right", "c:right"}));
}

TEST(PrintModel, ParagraphsLoseLinksAndMarkAttributions) {
    // Four paragraphs: one with a link wrapping italic text, one opened by an em dash, one opened
    // by two hyphens, and one opened by a hyphen with no space after it.
    Json book = bookOf(Json::array({element(
        "dedication", "d",
        "<p>Read <a href=\"https://example.com\">the <em>site</em></a> now.</p><p>\u2014 A. Poet</p><p>-- B. Poet</p>"
        "<p>-not an attribution</p>")}));
    Json model = printModel(book, styleOf(book));
    const Json& blocks = (*printedById(model, "d"))["blocks"];
    ASSERT_EQ(blocks.size(), 4u);
    // The link tag is removed but its inner em markup stays. The outer p tags are stripped from
    // the block html.
    EXPECT_EQ(blocks[0]["html"], "Read the <em>site</em> now.");
    EXPECT_EQ(blocks[0]["printHtml"], blocks[0]["html"]);
    EXPECT_FALSE(blocks[0].contains("attr"));
    EXPECT_EQ(blocks[1]["attr"], true);
    EXPECT_EQ(blocks[2]["attr"], true);
    EXPECT_FALSE(blocks[3].contains("attr"));

    // unwrapLinks removes a bare a element but leaves abbr alone, even though that tag also starts
    // with "a". It also leaves an a tag with a tab before its attribute and no closing tag
    // untouched.
    EXPECT_EQ(unwrapLinks("<a>x</a><abbr>y</abbr><a\thref=x>"), "x<abbr>y</abbr><a\thref=x>");
    EXPECT_TRUE(isAttribution("- Anon"));
    // A dash with nothing after it, or three hyphens joined to a word, does not count as an
    // attribution. A single hyphen followed by a space does.
    EXPECT_FALSE(isAttribution("--"));
    EXPECT_FALSE(isAttribution("---x"));
}

TEST(PrintModel, ChapterOpeningAndBlocksShownInPrint) {
    // The paragraph marked for ebooks must drop out, and the one marked for print must stay with
    // its wrapper removed. That leaves two blocks.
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
    // The dropcap opener from opts shows up as markup in the first block only. The test looks for
    // the word rather than an exact string.
    EXPECT_NE(blocks[0]["html"].get<std::string>().find("dropcap"), std::string::npos) << blocks[0]["html"];
    EXPECT_EQ(blocks[1]["html"], "Only in print.");

    // An accessible style has no opening flourish.
    Json style = styleOf(book);
    // Marking the style accessible removes the flourish and the dropcap markup, and forces left
    // alignment in the model's style record.
    style["accessible"] = true;
    Json plain = printModel(book, style);
    EXPECT_EQ((*printedById(plain, "c1"))["flourish"], false);
    EXPECT_EQ((*printedById(plain, "c1"))["blocks"][0]["html"], "Morning came.");
    EXPECT_EQ(plain["style"]["align"], "left");
}

// Three note references: f1 is a footnote, e1 an endnote, and zz names no note in notes(), so its
// reference must vanish from the text.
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
    // A footnote reference becomes a sup with class fn, a data-fn key and an asterisk. The endnote
    // becomes a numbered sup, starting at 1, and the dangling zz reference is dropped.
    EXPECT_EQ(blocks[0]["html"], "One<sup class=\"fn\" data-fn=\"f1\">*</sup> two<sup>1</sup> gone.");
    // Only footnotes that stay at the foot of the page are collected in the model's notes map,
    // keyed by note id with the paragraph tags stripped.
    EXPECT_EQ(model["notes"], (Json{{"f1", "A footnote."}}));
    // Endnotes follow the chapter text as a level-1 "Notes" subhead, then one notepara per note.
    // Each notepara is numbered with a no-break space after the full stop.
    EXPECT_EQ(blocks[1], (Json{{"type", "subhead"}, {"level", 1}, {"html", "Notes"}}));
    EXPECT_EQ(blocks[2], (Json{{"type", "notepara"}, {"html", "1.\u00A0An endnote."}}));
    EXPECT_EQ(model["footFormat"], "*");
    EXPECT_EQ(model["footRestart"], "page");

    // Footnotes placed at the end of the chapter join the endnotes there.
    Json atEnd = book;
    // Moving print notes to the chapter end turns the footnote into an end entry marked with its
    // asterisk. The model's foot notes map becomes empty, and the chapter grows to four blocks.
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
    // The endnotes element has no html of its own. It must gather each chapter's endnotes under
    // that chapter's title, and chapters without notes add nothing.
    Json book = bookOf(Json::array({element("chapter", "c1", NOTED, {{"title", "Low Water"}}),
                                    element("chapter", "c2", "<p>Plain.</p>"), element("endnotes", "en", "")}),
                       {{"notes", notes()}});
    Json model = printModel(book, styleOf(book));
    // With a separate endnotes page, the chapter keeps only its text block and no trailing Notes
    // section.
    EXPECT_EQ((*printedById(model, "c1"))["blocks"].size(), 1u);
    const Json& gathered = (*printedById(model, "en"))["blocks"];
    ASSERT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gathered[0], (Json{{"type", "subhead"}, {"level", 1}, {"html", "Low Water"}}));
    EXPECT_EQ(gathered[1]["html"], "1.\u00A0An endnote.");
}

TEST(PrintModel, ContentsListsLaterPrintedElements) {
    // c0 comes before the contents page and c3 opts out with toc set to false. Both must be
    // missing from the entries, and the untitled contents page takes the default heading.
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
    // Titled chapters read as "number. title", with c1 counted as chapter 2 because c0 precedes
    // it. The untitled c2 falls back to "Chapter 3", and the about element gets its type's
    // wording.
    EXPECT_EQ(texts, (std::vector<std::string>{"2. The Start", "Chapter 3", "About the Author"}));
}

TEST(PrintModel, BodyFontIsALibraryIdNeverAPath) {
    Json elements = Json::array({element("chapter", "c1")});
    // A printBody value that climbs out of directories must not reach the model. The body font
    // then equals the one a book with no font choice gets.
    Json book = bookOf(elements, {{"fonts", {{"printBody", "../../../etc/passwd"}}}});
    Json style = styleOf(book);
    Json model = printModel(book, style);
    Json plain = bookOf(elements);
    EXPECT_EQ(model["fonts"]["body"], printModel(plain, styleOf(plain))["fonts"]["body"]);

    Json chosen = bookOf(elements, {{"fonts", {{"printBody", "crimson-pro"}}}});
    Json chosenModel = printModel(chosen, styleOf(chosen));
    EXPECT_EQ(chosenModel["fonts"]["body"], "crimson-pro");
    // Choosing this library font also sets the model's size to 11 and leading to 14.5.
    EXPECT_EQ(chosenModel["fontSize"], 11);
    EXPECT_EQ(chosenModel["leading"], 14.5);
}

TEST(PrintJob, LabelAndFileName) {
    // "a5" is a trim id; the label shows its size with the trim's own name in parentheses unless
    // units are set to mm.
    Json book = bookOf(Json::array(), {{"title", "Salt & Smoke: A Novel"}, {"print", {{"trim", "a5"}}}});
    EXPECT_EQ(printJobLabel(book), "Print edition (148 × 210 mm (A5))");
    book["print"]["units"] = "mm";
    EXPECT_EQ(printJobLabel(book), "Print edition (148 × 210 mm)");
    // Runs of spaces and punctuation such as " & " and ": " collapse to single hyphens, and
    // "-Print.pdf" is appended. A given suffix goes between "Print" and ".pdf".
    EXPECT_EQ(printFileName(book), "Salt-Smoke-A-Novel-Print.pdf");
    EXPECT_EQ(printFileName(book, "-2026-12-13"), "Salt-Smoke-A-Novel-Print-2026-12-13.pdf");
    EXPECT_EQ(printWritingNote(3, 120), "Writing page 3 of 120 of the paperback…");
}

}  // namespace
TEST(PrintModel, BackgroundsThatPrintAndWhichApplyToEachElement) {
    const std::string pic = "data:image/png;base64,iVBORw0KGgo=";
    // Five backgrounds: a border preset, a heading picture, a page background with nothing to
    // draw, a page picture for parts, and a page background set to individual use with a text
    // colour.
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
    // bgempty01 has neither a picture nor a colour setting, so it must be dropped from the model's
    // list while the other four keep their order.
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
    // Each element's bg maps a kind to a background id. c3 names a border background under page,
    // which must be ignored, leaving only the defaults. value with an empty object covers elements
    // that have no bg at all.
    for (const Case& c : cases) {
        const Json* el = printedById(model, c.id);
        ASSERT_NE(el, nullptr) << c.id;
        EXPECT_EQ(el->value("bg", Json::object()), c.bg) << c.id;
    }
}

// A picture small enough to read in a test; the model passes pictures on
// untouched, so any data address will do.
const std::string LOGO = "data:image/png;base64,iVBORw0KGgoAAAA=";
// A second data address, different from LOGO, so tests can tell which picture landed in which
// field.
const std::string PICTURE = "data:image/png;base64,iVBORw0KGgoBBBB=";

// Which fields each kind of printed element carries, and which it must not.
TEST(PrintModel, FieldsByElementType) {
    // One element of each type the table below covers. The chapter and part belong to volume v1,
    // the chapter takes the heading picture keyed "h", and the about page lists one social link.
    Json book = bookOf(Json::array({element("title", "tp", ""), element("copyright", "cr"),
                                    element("toc", "toc", "", {{"includeIn", "all"}}),
                                    element("volume", "v1", "", {{"title", "The First Tides"}, {"author", "Ana Reyes"}}),
                                    element("part", "p1", "", {{"vol", "v1"}}),
                                    element("chapter", "c1", "<p>Text.</p>", {{"vol", "v1"}, {"headImage", "h"}}),
                                    element("fullimage", "fi", "", {{"image", PICTURE}}),
                                    element("about", "ab", "<p>Bio.</p>",
                                            {{"socials", Json::array({{{"service", "instagram"}, {"value", "ana"}}})}})}),
                       {{"headImages", {{"h", {{"src", PICTURE}}}}}});
    Json model = printModel(book, styleOf(book));
    struct Case {
        const char* id;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } cases[] = {
        {"tp", {"titlePage"}, {"socials", "credit", "partLabel", "tocEntries", "headImage"}},
        {"cr", {"credit"}, {"titlePage", "socials", "partLabel"}},
        {"toc", {"tocEntries", "head"}, {"titlePage", "credit"}},
        {"v1", {"partLabel"}, {"titlePage", "runTitle", "tocEntries"}},
        {"p1", {"partLabel", "head", "runTitle", "runAuthor"}, {"titlePage", "headImage"}},
        {"c1", {"head", "headImage", "headImgPos", "runTitle"}, {"partLabel", "picturePage", "titlePage", "image"}},
        {"fi", {"image", "span", "extent", "scale"}, {"head", "headImage", "titlePage"}},
        {"ab", {"socials", "head"}, {"credit", "titlePage", "partLabel"}},
    };
    for (const Case& c : cases) {
        const Json* el = printedById(model, c.id);
        ASSERT_NE(el, nullptr) << c.id;
        for (const char* key : c.present) EXPECT_TRUE(el->contains(key)) << c.id << " lacks " << key;
        for (const char* key : c.absent) EXPECT_FALSE(el->contains(key)) << c.id << " has " << key;
        // Keys every printed element carries whatever its type; the layout reads these without
        // checking the type first.
        for (const char* key : {"index", "id", "type", "special", "bodyMatter", "flourish", "headers", "isStart", "beginOn", "blocks"})
            EXPECT_TRUE(el->contains(key)) << c.id << " lacks " << key;
    }
    // A chapter in a volume runs that volume's title and author in its running heads, not the
    // book's.
    EXPECT_EQ((*printedById(model, "c1"))["runTitle"], "The First Tides");
    EXPECT_EQ((*printedById(model, "c1"))["runAuthor"], "Ana Reyes");
    // A full-page picture with no settings takes one page, fits inside the margins and scales to
    // fit.
    EXPECT_EQ((*printedById(model, "fi"))["span"], "single");
    EXPECT_EQ((*printedById(model, "fi"))["extent"], "margins");
    EXPECT_EQ((*printedById(model, "fi"))["scale"], "fit");
}

// A book shaped like the sample, with a publisher's logo, a second author, an
// illustrator, social links and heading pictures.
Json dressedBook() {
    // Element order matters: index 7 is the about page, which the social link test edits by
    // position. The contributor with a blank name checks that whitespace-only names are skipped.
    Json elements = Json::array({
        element("title", "tp", ""),
        element("part", "p1", "", {{"title", "The Crossing"}, {"headImage", "sea"}, {"showHeading", false}}),
        element("chapter", "c1", "<p>Morning.</p>", {{"title", "The Keeper"}, {"headImage", "sea"}}),
        element("chapter", "c2", "<p>Noon.</p>", {{"title", "Never Before"}, {"headImage", "sea"}, {"headImagePos", "fullpage"}}),
        element("chapter", "c3", "<p>Dusk.</p>",
                {{"title", "Market"}, {"headImage", "sea"}, {"headImagePos", "spread"}, {"headImageExtent", "bleed"}}),
        element("chapter", "c4", "<p>Night.</p>", {{"headImage", "sea"}, {"showHeading", false}}),
        element("chapter", "c5", "<p>Late.</p>", {{"headImage", "gone"}}),
        element("about", "ab", "<p>Ana bakes.</p>",
                {{"socials", Json::array({{{"service", "instagram"}, {"value", "@samplebakes"}},
                                          {{"service", "facebook"}, {"value", ""}},
                                          {{"service", "website"}, {"value", "https://www.ana-reyes.example/books/"}},
                                          {{"service", "website"}, {"value", "https://ana.example/?list=1&year=2026"}}})}}),
    });
    return bookOf(elements, {{"subtitle", "A Harbour Story"},
                             {"seriesName", "Harbour Bakes"},
                             {"seriesNumber", "2"},
                             {"publisher", "Lantern & Quay"},
                             {"contributors", Json::array({{{"name", "Mira Holt"}, {"role", "aut"}},
                                                           {{"name", "  "}, {"role", "aut"}},
                                                           {{"name", "Jon Bell"}, {"role", "ill"}},
                                                           {{"name", "Eva Lind"}, {"role", "trl"}}})},
                             {"titleLogo", {{"src", LOGO}, {"place", "middle"}, {"size", "small"}}},
                             {"headImages", {{"sea", {{"src", PICTURE}, {"alt", "The sea"}}}}}});
}

TEST(PrintModel, TitlePageRecord) {
    Json book = dressedBook();
    Json model = printModel(book, styleOf(book));
    // The second aut contributor joins the book author with " & ", and the blank one is skipped.
    // The illustrator and translator become bylines, while seriesNumber "2" becomes "Book 2". The
    // small logo size maps to a width of 0.22.
    EXPECT_EQ((*printedById(model, "tp"))["titlePage"],
              (Json{{"bodyLines", true},
                    {"title", "The Tide Clock"},
                    {"subtitle", "A Harbour Story"},
                    {"series", "Harbour Bakes"},
                    {"seriesNumber", "Book 2"},
                    {"authors", "Ana Reyes & Mira Holt"},
                    {"contributors", Json::array({"Illustrated by Jon Bell", "Translated by Eva Lind"})},
                    {"publisher", "Lantern & Quay"},
                    {"logo", {{"src", LOGO}, {"place", "middle"}, {"width", 0.22}}}}));

    struct Case {
        const char* what;
        Json changes;
        const char* key;
        Json expected;
    } cases[] = {
        {"series name hidden", {{"seriesNameOnTitle", false}}, "series", ""},
        {"number hidden", {{"seriesNumberOnTitle", false}}, "seriesNumber", ""},
        {"number without a series", {{"seriesName", ""}}, "seriesNumber", ""},
        {"German wording", {{"language", "de"}}, "seriesNumber", "Band 2"},
        {"German byline", {{"language", "de"}}, "contributors", Json::array({"Illustriert von Jon Bell", "Übersetzt von Eva Lind"})},
        {"no author, only a co-author", {{"author", ""}}, "authors", "Mira Holt"},
        {"no logo picture", {{"titleLogo", {{"src", ""}}}}, "logo", nullptr},
        {"logo defaults", {{"titleLogo", {{"src", LOGO}, {"place", "side"}, {"size", "huge"}}}}, "logo",
         Json{{"src", LOGO}, {"place", "bottom"}, {"width", 0.34}}},
        {"large logo", {{"titleLogo", {{"src", LOGO}, {"place", "top"}, {"size", "large"}}}}, "logo",
         Json{{"src", LOGO}, {"place", "top"}, {"width", 0.5}}},
    };
    // Changes overwrite top-level book keys on a copy, so each case varies one thing from the
    // dressed book.
    for (const Case& c : cases) {
        Json changed = book;
        for (const auto& [key, value] : c.changes.items()) changed[key] = value;
        const Json changedModel = printModel(changed, styleOf(changed));
        const Json& t = (*printedById(changedModel, "tp"))["titlePage"];
        // A missing key reads as null, so the "no logo picture" case passes only if no logo is
        // set. An unknown place falls back to bottom and an unknown size to width 0.34, while
        // large gives 0.5.
        EXPECT_EQ(t.value(c.key, Json(nullptr)), c.expected) << c.what;
    }
}

TEST(PrintModel, SocialLinksAsShortAddresses) {
    Json book = dressedBook();
    Json model = printModel(book, styleOf(book));
    // Empty entries print nothing; each address is escaped, since the line is
    // set as inline markup.
    EXPECT_EQ((*printedById(model, "ab"))["socials"],
              "instagram.com/samplebakes &#160;\u00B7&#160; ana-reyes.example/books &#160;\u00B7&#160; "
              "ana.example/?list=1&amp;year=2026");

    Json hidden = book;
    // Index 7 is the about element in dressedBook. Turning off socialsPrint, or leaving only empty
    // entries, removes the socials key rather than printing an empty line.
    hidden["elements"][7]["socialsPrint"] = false;
    EXPECT_FALSE(printedById(printModel(hidden, styleOf(hidden)), "ab")->contains("socials"));
    Json empty = book;
    empty["elements"][7]["socials"] = Json::array({{{"service", "instagram"}, {"value", ""}}});
    EXPECT_FALSE(printedById(printModel(empty, styleOf(empty)), "ab")->contains("socials"));
}

TEST(PrintModel, HeadingPictures) {
    Json book = dressedBook();
    Json style = styleOf(book);
    // The style's extent for a picture on a page of its own is set to safe, so c2, which names no
    // extent, must report safe.
    style["headImgExtent"] = "safe";
    Json model = printModel(book, style);
    const std::vector<std::string> keys = {"headImage", "headImgPos", "picturePage", "picturePageExtent", "pictureSpread"};
    // Collects only the picture keys present on the element. It returns null when the element is
    // missing, so a missing element and an element with no picture fields compare differently.
    auto pictureFields = [&](const Json& printedModel, const char* id) {
        Json out = Json::object();
        const Json* el = printedById(printedModel, id);
        if (!el) return Json(nullptr);
        for (const std::string& key : keys)
            if (el->contains(key)) out[key] = (*el)[key];
        return out;
    };
    struct Case {
        const char* id;
        Json fields;
    } cases[] = {
        // A part takes its picture even with its heading hidden.
        {"p1", {{"headImage", PICTURE}, {"headImgPos", "above"}}},
        {"c1", {{"headImage", PICTURE}, {"headImgPos", "above"}}},
        // A page of its own takes the style's extent unless the element names one.
        {"c2", {{"picturePage", PICTURE}, {"picturePageExtent", "safe"}, {"pictureSpread", false}}},
        {"c3", {{"picturePage", PICTURE}, {"picturePageExtent", "bleed"}, {"pictureSpread", true}}},
        // No heading, no heading picture; a key without a picture is nothing.
        {"c4", Json::object()},
        {"c5", Json::object()},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureFields(model, c.id), c.fields) << c.id;

    Json below = style;
    below["headImgPos"] = "below";
    // The style's headImgPos moves heading pictures below the heading.
    EXPECT_EQ(pictureFields(printModel(book, below), "c1"), (Json{{"headImage", PICTURE}, {"headImgPos", "below"}}));
    Json ebookOnly = style;
    ebookOnly["headImgInclude"] = "ebook";
    Json noPictures = printModel(book, ebookOnly);
    // When heading pictures are limited to ebooks, no printed element carries any picture field,
    // including full-page and spread ones.
    for (const char* id : {"p1", "c1", "c2", "c3"}) EXPECT_EQ(pictureFields(noPictures, id), Json::object()) << id;
}

TEST(PrintModel, PartAndVolumeLabels) {
    Json book = bookOf(Json::array({element("part", "p1", ""), element("chapter", "c1"),
                                    element("part", "p2", "", {{"title", "The Market"}}),
                                    element("part", "p3", "", {{"numbered", false}}), element("chapter", "c2"),
                                    element("volume", "v1", "", {{"numbered", false}})}));
    // p3 and v1 are unnumbered. p3 has no number, but the numbered part after p1 is still "Part
    // Two", so numbering counts numbered parts only.
    Json model = printModel(book, styleOf(book));
    struct Case {
        const char* id;
        const char* label;
        const char* title;
    } cases[] = {
        // An untitled part prints its number once, not again as its title.
        {"p1", "Part One", ""},
        {"p2", "Part Two", "The Market"},
        // Without a number there is no label, so the title is the type's word.
        {"p3", "", "Part"},
    };
    for (const Case& c : cases) {
        const Json& el = *printedById(model, c.id);
        EXPECT_EQ(el["partLabel"], c.label) << c.id;
        EXPECT_EQ(el["head"]["title"], c.title) << c.id;
    }
    // An unnumbered volume gets an empty label, like an unnumbered part.
    EXPECT_EQ((*printedById(model, "v1"))["partLabel"], "");
}

TEST(PrintModel, StyleRecordsForFramesCaptionsAndBreaks) {
    Json book = bookOf(Json::array({element("chapter", "c1")}));
    Json style = styleOf(book);
    struct Case {
        const char* photo;
        const char* caption;
        const char* frame;
        const char* captionLook;
    } cases[] = {
        {"double", "sans-caps", "double", "sans-caps"},
        {"mat", "rule", "mat", "rule"},
        {"wavy", "gothic", "none", "italic"},
    };
    for (const Case& c : cases) {
        Json s = style;
        s["photo"] = c.photo;
        s["caption"] = c.caption;
        Json values = printModel(book, s)["style"];
        EXPECT_EQ(values["photoFrame"]["value"], c.frame) << c.photo;
        EXPECT_EQ(values["captionStyle"]["value"], c.captionLook) << c.caption;
    }
    Json s = style;
    s["photo"] = "double";
    s["caption"] = "sans-caps";
    Json values = printModel(book, s)["style"];
    // The double frame carries a 0.5 rule and a double flag. The sans-caps caption splits into
    // separate sans and caps flags.
    EXPECT_EQ(values["photoFrame"]["rule"], 0.5);
    EXPECT_EQ(values["photoFrame"]["double"], true);
    EXPECT_EQ(values["captionStyle"]["sans"], true);
    EXPECT_EQ(values["captionStyle"]["caps"], true);
    EXPECT_EQ(values["textStyle"]["value"], "color");
    // handScale has three entries, each above 0.5.
    ASSERT_EQ(values["handScale"].size(), 3u);
    for (const Json& scale : values["handScale"]) EXPECT_GT(scale.get<double>(), 0.5);

    // Scene-break spacing in print leadings, from the ebook line height: as
    // set for an accessible style, else scaled by the body size factor.
    Json accessible = style;
    // For an accessible style the ebook line height is used as is. With lineHeight 1.5: img is
    // 1.0, around is 1.3 / 1.5, about 0.867, and box is 1 + 0.25 / 1.5, about 1.167.
    accessible["accessible"] = true;
    accessible["lineHeight"] = 1.5;
    accessible["ornamentSize"] = 1.25;
    const Json plain = printModel(book, accessible)["style"]["breakLines"];
    EXPECT_DOUBLE_EQ(plain["img"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(plain["around"].get<double>(), 1.3 / 1.5);
    EXPECT_DOUBLE_EQ(plain["box"].get<double>(), 1.0 + 0.25 / 1.5);

    Json scaled = style;
    scaled["lineHeight"] = 1.6;
    scaled["bodySize"] = 0.5;
    // Mirrors the model's scaling: the ebook line height over the body scale, rounded to three
    // decimals and floored at 1.3. The expected break spacings are 1.2 divided by that height, and
    // box is floored at 1.0.
    const double lh = std::max(1.3, std::round(1.6 / render::bodyScale(scaled) * 1000) / 1000);
    const Json breaks = printModel(book, scaled)["style"]["breakLines"];
    EXPECT_DOUBLE_EQ(breaks["img"].get<double>(), 1.2 / lh);
    EXPECT_DOUBLE_EQ(breaks["box"].get<double>(), std::max(1.0, 1.2 / lh + 0.25 / lh));

    // Values of the wrong kind read as unset instead of stopping the model.
    Json odd = style;
    // Strings where numbers are expected must not throw. A text drop weight reads as not bold, and
    // a text line height still leaves a numeric image break spacing.
    odd["dropWeight"] = "heavy";
    odd["dropLines"] = "three";
    odd["lineHeight"] = "tall";
    Json oddModel = printModel(book, odd);
    EXPECT_EQ(oddModel["style"]["dropBold"], false);
    EXPECT_TRUE(oddModel["style"]["breakLines"]["img"].is_number());
}

TEST(PrintModel, PrintedEdges) {
    Json elements = Json::array({element("chapter", "c1"), element("chapter", "c2")});
    Json base = bookOf(elements, {{"printPageCount", 300}});
    // The edge picture string is passed through unread; only its presence matters to the model.
    const std::string edge = "data:image/jpeg;base64,/9j/4AAQ";
    struct Case {
        const char* what;
        Json edges;
        Json expected;
    } cases[] = {
        {"off", {{"a", edge}}, nullptr},
        {"on with nothing to print", {{"on", true}, {"tbOn", true}}, nullptr},
        {"a colour that is not one", {{"on", true}, {"color", "red;stroke"}}, nullptr},
        {"one picture, top and bottom in white",
         {{"on", true}, {"a", edge}, {"b", edge}, {"tbOn", true}},
         {{"mode", "single"}, {"a", edge}, {"tb", "#ffffff"}, {"fit", "fill"}, {"inside", 4.5},
          {"aspect", 300 * 0.002252 / 8}, {"part", 1}, {"of", 2}}},
        {"two books in one on cream paper",
         {{"on", true}, {"mode", "split"}, {"a", edge}, {"b", edge}, {"splitAt", "c2"}, {"paper", "cream"},
          {"fit", "stretch"}, {"inside", 0.125}},
         {{"mode", "split"}, {"a", edge}, {"b", edge}, {"fit", "stretch"}, {"inside", 9.0},
          {"aspect", 300 * 0.0025 / 8}, {"splitAt", 1}, {"part", 1}, {"of", 2}}},
        {"a colour for book 0 of 0",
         {{"on", true}, {"mode", "series"}, {"color", "#8a2432"}, {"part", 0}, {"of", -3}},
         {{"mode", "series"}, {"a", ""}, {"color", "#8a2432"}, {"fit", "fill"}, {"inside", 4.5},
          {"aspect", 300 * 0.002252 / 8}, {"part", 1}, {"of", 1}}},
    };
    for (const Case& c : cases) {
        Json book = base;
        // Replaces the whole edges record on a copy of the base book, so each case starts from a
        // 300-page count.
        book["edges"] = c.edges;
        EXPECT_EQ(printModel(book, styleOf(book))["edges"], c.expected) << c.what;
    }
    // A short or uncounted book is measured as at least 24 pages, 200 when unknown.
    Json uncounted = bookOf(elements, {{"edges", {{"on", true}, {"a", edge}}}});
    EXPECT_DOUBLE_EQ(printModel(uncounted, styleOf(uncounted))["edges"]["aspect"].get<double>(), 200 * 0.002252 / 8);
    uncounted["printPageCount"] = 3;
    EXPECT_DOUBLE_EQ(printModel(uncounted, styleOf(uncounted))["edges"]["aspect"].get<double>(), 24 * 0.002252 / 8);
}

}  // namespace orvelle::print
