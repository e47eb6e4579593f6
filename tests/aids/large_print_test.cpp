// The Large Print Check and the large print settings: trims, the size
// adjustment, what applying changes, the checks before and after, and the
// copy that must never be taken for the original.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/aids/large_print.h"
#include "core/print/geometry.h"
#include "core/print/print_model.h"
#include "core/print/settings.h"

namespace orvelle::aids {
namespace {

using json::Json;

// A book with a chosen print body font (so the test does not depend on the
// first design's font) and its print settings.
Json bookWith(const std::string& trim, const std::string& font = "eb-garamond", Json print = Json::object()) {
    // The trim passed in always overwrites any "trim" already in the given print settings; print
    // is taken by value, so the caller's object is not changed.
    print["trim"] = trim;
    return Json{{"title", "The Long Road"},
                {"fonts", Json{{"printBody", font}}},
                {"print", print},
                {"elements", Json::array()}};
}

// Matches on the start of the heading, since rfind from position 0 succeeds only for a prefix, so
// headings that carry a value, such as "Text is 16 pt", are found by their fixed opening words;
// when nothing matches it throws rather than dereferencing end, so a missing check fails the test.
const LargePrintCheck& checkNamed(const std::vector<LargePrintCheck>& checks, const std::string& start) {
    auto it = std::find_if(checks.begin(), checks.end(), [&](const LargePrintCheck& c) { return c.heading.rfind(start, 0) == 0; });
    if (it == checks.end()) throw std::runtime_error("no check " + start);
    return *it;
}

TEST(LargePrint, TrimBecomesALargePrintTrim) {
    // Each common trim falls to one of three large print trims: the small ones (5x8, a6, a5) go to
    // lp-5.5x8.5, the middle ones to lp-6x9, and the larger ones to lp-7x10; a trim that is
    // already large print maps to itself, and an unknown name falls back to lp-5.5x8.5.
    const std::pair<const char*, const char*> cases[] = {
        {"5x8", "lp-5.5x8.5"},  {"5.5x8.5", "lp-5.5x8.5"}, {"a6", "lp-5.5x8.5"},    {"a5", "lp-5.5x8.5"},
        {"6x9", "lp-6x9"},      {"6.14x9.21", "lp-6x9"},   {"7x10", "lp-7x10"},     {"8.5x11", "lp-7x10"},
        {"lp-6x9", "lp-6x9"},   {"lp-5.5x8.5", "lp-5.5x8.5"}, {"nonsense", "lp-5.5x8.5"},
    };
    // Streaming the input into the failure message names the trim that went wrong.
    for (const auto& [from, to] : cases) EXPECT_EQ(largePrintTrim(from), to) << from;
}

TEST(LargePrint, ABookOfFiveByEightGetsFiveAndAHalfByEightAndAHalf) {
    Json book = bookWith("5x8");
    // Applying replaces the trim name in the book; trimOf then turns that name into dimensions in
    // inches and a large flag.
    applyLargePrint(book, Json::object());
    print::Trim t = print::trimOf(book["print"]["trim"].get<std::string>());
    EXPECT_TRUE(t.large);
    EXPECT_EQ(t.w, 5.5);
    EXPECT_EQ(t.h, 8.5);

    Json six = bookWith("6x9");
    applyLargePrint(six, Json::object());
    EXPECT_EQ(six["print"]["trim"], "lp-6x9");
    // Reading the large print trim directly gives the same dimensions the applied book ends up
    // with.
    t = print::trimOf("lp-6x9");
    EXPECT_TRUE(t.large);
    EXPECT_EQ(t.w, 6);
    EXPECT_EQ(t.h, 9);
}

TEST(LargePrint, SizeAdjustmentIsRoundedUpToAQuarterAndClamped) {
    // The adjustment is 16 minus the base size, rounded up to a quarter point and held between 0
    // and 2: 15.9 needs 0.1 and gets 0.25; 14.3 needs 1.7 and gets 1.75; 14.26 needs 1.74 and also
    // gets 1.75; 13 needs 3 and is clamped to 2; 17 and 16.5 would be negative and give 0.
    const std::pair<double, double> cases[] = {{16, 0},    {15, 1},   {15.9, 0.25}, {14.3, 1.75}, {14.26, 1.75},
                                               {14.75, 1.25}, {13, 2}, {10, 2},     {17, 0},      {16.5, 0}};
    for (const auto& [base, adj] : cases) EXPECT_EQ(largePrintSizeAdj(base), adj) << base;
    // EXPECT_EQ treats -0.0 as equal to 0, so the sign is checked on its own to rule out a
    // negative zero when no adjustment is needed.
    EXPECT_FALSE(std::signbit(largePrintSizeAdj(16)));
}

// Applying brings the text to at least 16 pt in the face that prints, whatever
// adjustment the book had before.
TEST(LargePrint, ApplyingRaisesTheTextToSixteenPoints) {
    // The face and the adjustment it starts with, then the adjustment and the print body face
    // expected after applying.
    struct Case {
        const char* font;
        double fontAdjBefore;
        double fontAdjAfter;
        const char* printBodyAfter;
    };
    const Case cases[] = {
        {"eb-garamond", 0, 0, "eb-garamond"},        // 15.5 + 0.5
        {"eb-garamond", 2, 0, "eb-garamond"},        // the old adjustment is replaced, not added to
        {"atkinson-hyperlegible", 0, 1, "atkinson-hyperlegible"},  // 15.5 − 0.5
        {"opendyslexic", -1, 1.75, "opendyslexic"},  // 14.3 shows as 14.25
        // A delicate face is replaced first, so the size suits the new one.
        {"cormorant-garamond", 0, 1, "atkinson-hyperlegible"},
        {"playfair-display", 0, 1, "atkinson-hyperlegible"},
    };
    for (const auto& c : cases) {
        // A line spacing adjustment of -2 begins below the floor, so every case also checks that
        // applying raises it to 1.
        Json print = {{"fontAdj", c.fontAdjBefore}, {"leadAdj", -2}};
        Json book = bookWith("5x8", c.font, print);
        applyLargePrint(book, Json::object());
        // The whole fontAdj value is compared, so an adjustment added on top of the old one would
        // fail here.
        EXPECT_EQ(book["print"]["fontAdj"], c.fontAdjAfter) << c.font << " " << c.fontAdjBefore;
        EXPECT_EQ(book["fonts"]["printBody"], c.printBodyAfter) << c.font;
        EXPECT_EQ(book["print"]["leadAdj"], 1) << c.font;
        // The geometry is computed from the updated book, so the 16 pt floor is checked on the
        // size that really prints, whichever way the adjustment was reached.
        const print::Geometry g = print::bookGeometry(book, Json::object());
        EXPECT_GE(g.fontSize, 16) << c.font;
        // Applying also sets left alignment and turns hyphenation off in the book's own options,
        // in every case.
        EXPECT_EQ(book["opts"]["align"], "left");
        EXPECT_EQ(book["opts"]["hyphenate"], false);
    }
    // A line spacing adjustment of 3 is already above the floor of 1, so it must come through
    // unchanged.
    Json roomy = bookWith("6x9", "eb-garamond", Json{{"leadAdj", 3}});
    applyLargePrint(roomy, Json::object());
    EXPECT_EQ(roomy["print"]["leadAdj"], 3);  // at least 1, never less than it was
}

TEST(LargePrint, ChecksBeforeAndAfterApplying) {
    Json book = bookWith("5x8", "cormorant-garamond");
    const Json justified = {{"align", "justify"}};
    // With no page count given, the page check is the "Counting pages…" info entry rather than a
    // verdict on the number of pages.
    auto before = largePrintChecks(book, justified, std::nullopt);
    // Nine checks are expected for this book before anything is applied.
    ASSERT_EQ(before.size(), 9u);
    for (const char* warned : {"Text is", "Justified text", "Hyphenation is on", "Body font is delicate", "Trim size",
                               "Say it’s large print"})
        EXPECT_EQ(checkNamed(before, warned).kind, "warn") << warned;
    EXPECT_EQ(checkNamed(before, "Trim size").heading, "Trim size 5 × 8 in");
    EXPECT_EQ(checkNamed(before, "Counting pages…").kind, "info");
    EXPECT_EQ(checkNamed(before, "Needs its own ISBN").detail,
              "A large print edition is a separate edition with an ISBN of its own.");

    // The style passed in still asks for justified text, yet no warning follows after applying, so
    // the book's own alignment and hyphenation options win over the style's.
    applyLargePrint(book, justified);
    // The subtitle and ISBN are set so that the labelling and ISBN checks have something to find;
    // the upper-case subtitle shows that the label is recognised regardless of letter case.
    book["subtitle"] = "A LARGE PRINT Edition";
    book["isbn"] = "9781234567897";
    // Passing 300 as the page count turns the page check into a verdict and sizes the gutter
    // advice for a book of that length.
    auto after = largePrintChecks(book, justified, 300);
    for (const auto& c : after) EXPECT_NE(c.kind, "warn") << c.heading << ": " << c.detail;
    EXPECT_EQ(checkNamed(after, "Text is").heading, "Text is 16 pt");
    EXPECT_EQ(checkNamed(after, "Generous line spacing").detail, "1.38 times the text size.");
    EXPECT_EQ(checkNamed(after, "Trim size").heading, "Trim size 5.5 × 8.5 in, large print");
    EXPECT_EQ(checkNamed(after, "300 pages").kind, "ok");
    EXPECT_EQ(checkNamed(after, "Inside margin").detail, "Enough for a book of 300 pages (KDP asks for 0.5 in).");
    EXPECT_EQ(checkNamed(after, "Labelled as large print").kind, "ok");
    // Once the book has an ISBN, the ISBN check says the copy is to go without this book's ISBN
    // instead of giving the general advice.
    EXPECT_NE(checkNamed(after, "Needs its own ISBN").detail.find("without this book’s ISBN"), std::string::npos);

    // An accessible style is always left aligned; a style without hyphens never hyphenates.
    auto accessible = largePrintChecks(bookWith("5x8"), Json{{"accessible", true}, {"noHyphens", true}}, std::nullopt);
    EXPECT_EQ(checkNamed(accessible, "Ragged right").kind, "ok");
    EXPECT_EQ(checkNamed(accessible, "No hyphenation").kind, "ok");
}

TEST(LargePrint, PageLimitAndGutter) {
    // 900 pages with every chapter on the right: the blank-page advice.
    for (const auto& [begin, advice] : {std::pair{"every", true}, std::pair{"first", false}}) {
        Json book = bookWith("lp-6x9", "eb-garamond", Json{{"chapterBegin", begin}});
        const auto checks = largePrintChecks(book, Json::object(), 900);
        const auto& limit = checkNamed(checks, "900 pages");
        EXPECT_EQ(limit.kind, "warn");
        // rfind from position 0 checks that the detail begins with the limit sentence.
        EXPECT_EQ(limit.detail.rfind("More than KDP’s 828 page paperback limit.", 0), 0u);
        EXPECT_EQ(limit.detail.find("Every chapter starts on a right-hand page") != std::string::npos, advice) << begin;
        EXPECT_NE(limit.detail.find("A larger trim size, or a hardcover or two volumes, will help too."), std::string::npos);
    }
    // An inside margin of 0.5 in is too narrow for a 400-page book, which needs at least 0.625 in.
    Json narrow = bookWith("lp-6x9", "eb-garamond", Json{{"inside", 0.5}});
    const auto checks = largePrintChecks(narrow, Json::object(), 400);
    const auto& gutter = checkNamed(checks, "Inside margin");
    EXPECT_EQ(gutter.kind, "warn");
    EXPECT_EQ(gutter.detail, "A book of 400 pages needs at least 0.625 in on KDP.");
    // Only the display unit changes: the same 0.5 in margin is shown as 12.7 mm, which is 0.5 ×
    // 25.4.
    narrow["print"]["units"] = "mm";
    EXPECT_EQ(checkNamed(largePrintChecks(narrow, Json::object(), 400), "Inside margin").heading, "Inside margin 12.7 mm");
}

TEST(LargePrint, TheCopyIsANewEditionAndTheOriginalIsUntouched) {
    // An empty subtitle becomes "Large Print Edition", and any other subtitle gets ": Large Print
    // Edition" added after it; a subtitle that already says large print, in any letter case, is
    // kept as it is.
    const std::pair<const char*, const char*> subtitles[] = {
        {"", "Large Print Edition"},
        {"A Novel", "A Novel: Large Print Edition"},
        {"Large print", "Large print"},
        {"The LARGE PRINT edition", "The LARGE PRINT edition"},
    };
    for (const auto& [before, after] : subtitles) {
        Json book = bookWith("5x8");
        book["id"] = "b1";
        book["uuid"] = "urn:uuid:1";
        book["isbn"] = "9781234567897";
        book["subtitle"] = before;
        // A full copy is kept so the test can show that making the large print copy leaves every
        // field of the source book unchanged.
        const Json original = book;
        Json copy = largePrintCopy(book, Json::object());
        EXPECT_EQ(book, original);
        EXPECT_EQ(copy["subtitle"], after) << before;
        // The copy starts with an empty ISBN and has no uuid or id, so it cannot be taken for the
        // original.
        EXPECT_EQ(copy["isbn"], "");
        EXPECT_EQ(copy["editionLabel"], "Large Print");
        EXPECT_FALSE(copy.contains("uuid"));
        EXPECT_FALSE(copy.contains("id"));  // saved under the original's id it would replace it
        EXPECT_EQ(copy["print"]["trim"], "lp-5.5x8.5");
        // The file name comes from the title with " Large Print" added.
        EXPECT_EQ(copy["fileName"], "The Long Road Large Print");
    }
}

}  // namespace
}  // namespace orvelle::aids
