/*
 * Pins down the print settings helpers by their outputs: trim lookup and labels, lengths shown in
 * inches or millimetres, reading typed numbers, the print record a book is given, header and
 * footer settings read from current and older forms, bleed widths and their bounds, and margin
 * minimums. Each test builds literal strings or plain JSON, calls one or two helpers and compares
 * the result with fixed values. No test shares state with another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/print/settings.h"

namespace orvelle::print {
namespace {

using json::Json;

// Each row gives a trim id and the width and height in inches, label and large-print flag it must
// resolve to. Ids not in the table, the empty one included, fall back to the 5 × 8 in trim.
TEST(Trims, TableLabelsAndFallback) {
    struct Case {
        const char* id;
        double w, h;
        const char* label;
        bool large;
    };
    const Case cases[] = {
        {"5x8", 5, 8, "5 × 8 in", false},
        {"5.06x7.81", 5.06, 7.81, "5.06 × 7.81 in", false},
        {"a6", 4.13, 5.83, "105 × 148 mm (A6)", false},
        {"6.69x10.24", 6.69, 10.24, "6.69 × 10.24 in (comics)", false},
        {"lp-6x9", 6, 9, "6 × 9 in, large print", true},
        {"8.25x8.25", 8.25, 8.25, "8.25 × 8.25 in", false},
        // Not in the table: 5 × 8 in.
        {"7x7", 5, 8, "5 × 8 in", false},
        {"", 5, 8, "5 × 8 in", false},
    };
    for (const auto& c : cases) {
        Trim t = trimOf(c.id);
        EXPECT_EQ(t.w, c.w) << c.id;
        EXPECT_EQ(t.h, c.h) << c.id;
        EXPECT_EQ(t.label, c.label) << c.id;
        EXPECT_EQ(t.large, c.large) << c.id;
    }
    // The fallback replaces the id as well: asking for 7x7 yields the record whose id is 5x8, not
    // one that keeps the id asked for.
    EXPECT_EQ(trimOf("7x7").id, "5x8");
    // The table size and the popular list are pinned, so any trim added, removed or reordered
    // shows up here.
    EXPECT_EQ(allTrims().size(), 29u);
    EXPECT_EQ(popularTrims(), (std::vector<std::string>{"5x8", "5.25x8", "5.5x8.5", "6x9"}));
}

TEST(Trims, TextInEitherUnit) {
    EXPECT_EQ(trimText(trimOf("5x8"), false), "5 × 8 in");
    // Millimetre text rounds to whole millimetres: 5 in × 25.4 = 127 mm and 8 in × 25.4 = 203.2,
    // shown as 203.
    EXPECT_EQ(trimText(trimOf("5x8"), true), "127 × 203 mm");
    EXPECT_EQ(trimText(trimOf("a5"), true), "148 × 210 mm");
    // A5 shows in millimetres even when inches are asked for, with its name added, as its table
    // label does.
    EXPECT_EQ(trimText(trimOf("a5"), false), "148 × 210 mm (A5)");
    // trimShort drops the unit: 6.14 × 25.4 = 155.956 becomes 156, and 9.21 × 25.4 = 233.934
    // becomes 234.
    EXPECT_EQ(trimShort(trimOf("6.14x9.21"), false), "6.14 × 9.21");
    EXPECT_EQ(trimShort(trimOf("6.14x9.21"), true), "156 × 234");
}

TEST(Lengths, FormattedForTheDisplayUnit) {
    // Inches keep at most three decimals with trailing zeros dropped, so 0.66063 becomes 0.661 and
    // 1 prints as 1.
    EXPECT_EQ(fmtLen(0.125, false), "0.125 in");
    EXPECT_EQ(fmtLen(0.5, false), "0.5 in");
    EXPECT_EQ(fmtLen(1, false), "1 in");
    EXPECT_EQ(fmtLen(0.66063, false), "0.661 in");
    // Millimetres keep one decimal: 0.01 in × 25.4 = 0.254 shows as 0.3 mm.
    EXPECT_EQ(fmtLen(0.01, true), "0.3 mm");
    EXPECT_EQ(fmtLen(0.5, true), "12.7 mm");
    EXPECT_EQ(fmtLen(1, true), "25.4 mm");
    double value = 0;
    // readNumber allows surrounding spaces and a comma as the decimal mark, but refuses a unit
    // after the number and refuses an empty string.
    EXPECT_TRUE(readNumber(" 3,5 ", value));
    EXPECT_EQ(value, 3.5);
    EXPECT_FALSE(readNumber("3 mm", value));
    EXPECT_FALSE(readNumber("", value));
}

TEST(PrintPrefs, FillsDefaultsAndKeepsTheRest) {
    // A book without a print record gets one filled with defaults; the inside margin is left unset
    // rather than given a default.
    Json book = {{"elements", Json::array()}};
    Json& p = printPrefs(book);
    EXPECT_EQ(p["trim"], "5x8");
    EXPECT_EQ(p["chapterBegin"], "first");
    EXPECT_EQ(p["pageNumbering"], "first-chapter");
    EXPECT_EQ(p["images"], "bw");
    EXPECT_EQ(p["fontAdj"], 0);
    EXPECT_EQ(p["leadAdj"], 0);
    EXPECT_EQ(p["header"], (Json{{"vh", "author"}, {"rh", "title"}, {"vf", "none"}, {"rf", "none"},
                                 {"number", "foot-center"}, {"opening", true}}));
    EXPECT_FALSE(p.contains("inside"));
    EXPECT_TRUE(book.contains("print"));

    // Fields already present are kept, even ones the defaults never name such as coverPaper, and
    // units of mm make usesMillimetres true.
    Json other = {{"print", {{"trim", "6x9"}, {"units", "mm"}, {"coverPaper", "cream"}, {"fontAdj", 0.5}}}};
    Json& q = printPrefs(other);
    EXPECT_EQ(q["trim"], "6x9");
    EXPECT_EQ(q["fontAdj"], 0.5);
    EXPECT_EQ(q["coverPaper"], "cream");
    EXPECT_TRUE(usesMillimetres(q));

    // A damaged settings field is replaced by a fresh record.
    Json broken = {{"print", "5x8"}};
    EXPECT_EQ(printPrefs(broken)["trim"], "5x8");
}

TEST(HeaderSettings, CurrentAndOlderForms) {
    struct Case {
        Json in;
        Json out;
    };
    // Rows map an empty value, the older layout/verso/recto forms and the current form to the full
    // six-field record. Layout none turns everything off, opening-page numbers included; bottom
    // puts the verso text in both footers with outside numbers; top keeps the author head and
    // takes the recto text for the recto head.
    const Case cases[] = {
        {Json(), {{"vh", "author"}, {"rh", "title"}, {"vf", "none"}, {"rf", "none"}, {"number", "foot-center"},
                  {"opening", true}}},
        {{{"layout", "none"}},
         {{"vh", "none"}, {"rh", "none"}, {"vf", "none"}, {"rf", "none"}, {"number", "none"}, {"opening", false}}},
        {{{"layout", "bottom"}, {"verso", "title"}},
         {{"vh", "none"}, {"rh", "none"}, {"vf", "title"}, {"rf", "title"}, {"number", "foot-outside"},
          {"opening", true}}},
        {{{"layout", "top"}, {"recto", "chapter"}},
         {{"vh", "author"}, {"rh", "chapter"}, {"vf", "none"}, {"rf", "none"}, {"number", "head-outside"},
          {"opening", true}}},
        // The current form is kept, its missing fields defaulted.
        {{{"vh", "title"}, {"rh", "chapter"}},
         {{"vh", "title"}, {"rh", "chapter"}, {"vf", "none"}, {"rf", "none"}, {"number", "foot-center"},
          {"opening", true}}},
        {{{"vh", "none"}, {"rh", "none"}, {"number", "none"}, {"opening", false}},
         {{"vh", "none"}, {"rh", "none"}, {"number", "none"}, {"opening", false}, {"vf", "none"}, {"rf", "none"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(hfSettings(c.in), c.out) << c.in.dump();
}

TEST(HeaderSettings, PresetOfTheSettings) {
    // Empty settings give the centered preset and older layouts give their named presets; a
    // combination that matches no preset gives an empty string.
    EXPECT_EQ(hfPresetOf(Json()), "centered");
    EXPECT_EQ(hfPresetOf(Json{{"layout", "top"}}), "classic");
    EXPECT_EQ(hfPresetOf(Json{{"layout", "none"}}), "none");
    EXPECT_EQ(hfPresetOf(Json{{"vh", "none"}, {"rh", "none"}, {"number", "head-outside"}, {"opening", false}}),
              "number-top");
    // Number at the top with openings numbered is no preset.
    EXPECT_EQ(hfPresetOf(Json{{"vh", "none"}, {"rh", "none"}, {"number", "head-outside"}}), "");
    EXPECT_EQ(hfPresetOf(Json{{"vh", "chapter"}, {"rh", "author"}}), "");
}

TEST(Bleed, SizeRegionAndTypedValues) {
    // Missing, zero, negative, above 0.5 and string-typed sizes all fall back to 0.125 in, while
    // 0.5 itself is kept.
    EXPECT_EQ(bleedIn(Json::object()), 0.125);
    EXPECT_EQ(bleedIn(Json{{"bleedSize", 0}}), 0.125);
    EXPECT_EQ(bleedIn(Json{{"bleedSize", -1}}), 0.125);
    EXPECT_EQ(bleedIn(Json{{"bleedSize", 0.6}}), 0.125);
    EXPECT_EQ(bleedIn(Json{{"bleedSize", "0.2"}}), 0.125);
    EXPECT_EQ(bleedIn(Json{{"bleedSize", 0.5}}), 0.5);

    Json s = Json::object();
    // An empty record reads as the kdp region. Choosing 3mm stores 3 / 25.4 in; choosing custom
    // then keeps that width, which still reads back as 3mm. Choosing kdp empties the record, after
    // which custom reads back as custom.
    EXPECT_EQ(bleedRegion(s), "kdp");
    setBleedRegion(s, "3mm");
    EXPECT_EQ(bleedRegion(s), "3mm");
    EXPECT_DOUBLE_EQ(bleedIn(s), 3 / 25.4);
    setBleedRegion(s, "custom");
    EXPECT_EQ(bleedRegion(s), "3mm");  // the same width, shown as 3 mm
    setBleedRegion(s, "kdp");
    EXPECT_EQ(s, Json::object());
    setBleedRegion(s, "custom");
    EXPECT_EQ(bleedRegion(s), "custom");

    Json inches = Json::object();
    // Typed bleed is read in the record's unit and refused outside 0.01 to 0.5 in, leaving the
    // stored value as it was. In millimetres the same bounds show as 0.3 to 12.7 mm, so 13 is
    // refused.
    EXPECT_TRUE(setBleedText(inches, "0.25").ok());
    EXPECT_EQ(bleedIn(inches), 0.25);
    auto refused = setBleedText(inches, "0.6");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "A bleed between 0.01 in and 0.5 in, please.");
    EXPECT_EQ(bleedIn(inches), 0.25);
    EXPECT_FALSE(setBleedText(inches, "0").ok());
    EXPECT_FALSE(setBleedText(inches, "wide").ok());

    Json mm = {{"units", "mm"}};
    EXPECT_TRUE(setBleedText(mm, "5,5").ok());
    EXPECT_DOUBLE_EQ(bleedIn(mm), 5.5 / 25.4);
    auto refusedMm = setBleedText(mm, "13");
    ASSERT_FALSE(refusedMm.ok());
    EXPECT_EQ(refusedMm.error(), "A bleed between 0.3 mm and 12.7 mm, please.");
}

TEST(Margins, MinimumsAndGutterByPageCount) {
    // Top and bottom minimums follow what the header record prints: with heads and a foot number
    // both need 0.5 in, with nothing printed both drop to 0.375, and with only a footer text the
    // top drops while the bottom stays at 0.5.
    Json heads = {{"header", hfSettings(Json())}};
    EXPECT_EQ(marginMin(heads, "inside"), 0.375);
    EXPECT_EQ(marginMin(heads, "outside"), 0.25);
    EXPECT_EQ(marginMin(heads, "top"), 0.5);
    EXPECT_EQ(marginMin(heads, "bottom"), 0.5);
    Json bare = {{"header", hfSettings(Json{{"layout", "none"}})}};
    EXPECT_EQ(marginMin(bare, "top"), 0.375);
    EXPECT_EQ(marginMin(bare, "bottom"), 0.375);
    Json footOnly = {{"header", {{"vh", "none"}, {"rh", "none"}, {"vf", "author"}, {"number", "none"}}}};
    EXPECT_EQ(marginMin(footOnly, "top"), 0.375);
    EXPECT_EQ(marginMin(footOnly, "bottom"), 0.5);

    // The gutter steps up with page count, each upper bound inclusive: up to 150 pages 0.375 in,
    // up to 300 0.5, up to 500 0.625, up to 700 0.75, and above that 0.875.
    const std::pair<int, double> gutter[] = {{24, 0.375}, {150, 0.375}, {151, 0.5},   {300, 0.5},
                                             {301, 0.625}, {500, 0.625}, {700, 0.75}, {701, 0.875},
                                             {828, 0.875}, {2000, 0.875}};
    for (auto [pages, inside] : gutter) EXPECT_EQ(insideNeedFor(pages), inside) << pages;
}

}  // namespace
}  // namespace orvelle::print
