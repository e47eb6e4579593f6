/*
 * Checks the rules that turn print settings into page geometry: how trim, header contents, body
 * font and the fontAdj and leadAdj settings give margins, text size and leading. It also checks
 * how typed or stepped margins, trim choices and wanted line spacings are clamped and reported as
 * messages. Every test starts from settingsWith, so each case is the printPrefs defaults of an
 * empty book with only the named fields changed. setMarginText, stepMargin and chooseTrim write
 * into that settings object, and the tests read the stored keys back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/print/geometry.h"

namespace orvelle::print {
namespace {

using json::Json;

// Print settings as printPrefs leaves them, with some fields changed.
Json settingsWith(Json changes = Json::object()) {
    // An empty book gives the plain printPrefs defaults; each key in changes then replaces its
    // default outright.
    Json book = Json::object();
    Json settings = printPrefs(book);
    for (const auto& [key, value] : changes.items()) settings[key] = value;
    // The header goes through hfSettings after the merge, so a header given in changes is treated
    // the same way as the default one.
    settings["header"] = hfSettings(settings["header"]);
    return settings;
}

// No running head on either page and the number at the foot, so nothing prints in the top margin;
// this lets the top minimum drop, as the 0.48 and 0.375 cases show.
const Json NOTHING_ON_TOP = {{"vh", "none"}, {"rh", "none"}, {"number", "foot-center"}};

TEST(PageGeometry, MarginsAndBodySizeByTrim) {
    // Margins are in inches; size and leading are in points.
    struct Case {
        const char* trim;
        Json header;
        double top, bottom, inside, outside, fontSize, leading;
    };
    BodyFont garamond;  // eb-garamond: a fixed 11 on 14 at 5 × 8 in
    const Case cases[] = {
        {"5x8", Json(), 0.7, 0.7, 0.875, 0.5, 11, 14},
        // Nothing in the header: the top margin is drawn in by 0.22 in.
        {"5x8", NOTHING_ON_TOP, 0.48, 0.7, 0.875, 0.5, 11, 14},
        // Base size 12 (k = 12 / 10.5).
        {"7x10", Json(), 0.7, 0.7, 1, 0.8, 12.5, 16},
        {"6x9", Json(), 0.7, 0.7, 0.875, 0.7, 12, 14 * 11.5 / 10.5},
        // Base 9.5, top and bottom 0.55.
        {"4.25x7", Json(), 0.55, 0.55, 0.875, 0.5, 10, 14 * 9.5 / 10.5},
        // 0.55 − 0.22 would be 0.33 in, below the least top margin printers
        // accept; it stays at 0.375.
        {"4.25x7", NOTHING_ON_TOP, 0.375, 0.55, 0.875, 0.5, 10, 14 * 9.5 / 10.5},
        // Large print: 15.5 + 0.5 for eb-garamond, 1.34 leading, outside 0.1 less.
        {"lp-6x9", Json(), 0.7, 0.7, 0.875, 0.6, 16, 16 * 1.34},
        {"lp-7x10", Json(), 0.7, 0.7, 1, 0.7, 16, 16 * 1.34},
        // An unknown trim is 5 × 8 in.
        {"9x12", Json(), 0.7, 0.7, 0.875, 0.5, 11, 14},
    };
    for (const auto& c : cases) {
        Json changes = {{"trim", c.trim}};
        // A null header keeps the default header rather than writing null over it.
        if (!c.header.is_null()) changes["header"] = c.header;
        Geometry g = printGeometry(settingsWith(changes), garamond);
        SCOPED_TRACE(std::string(c.trim) + " " + c.header.dump());
        EXPECT_NEAR(g.margins.top, c.top, 1e-9);
        EXPECT_NEAR(g.margins.bottom, c.bottom, 1e-9);
        EXPECT_NEAR(g.margins.inside, c.inside, 1e-9);
        EXPECT_NEAR(g.margins.outside, c.outside, 1e-9);
        // Sizes are compared exactly, but leading uses a tolerance because values such as 14 ×
        // 11.5 / 10.5 carry floating-point rounding.
        EXPECT_EQ(g.fontSize, c.fontSize);
        EXPECT_NEAR(g.leading, c.leading, 1e-9);
    }
}

TEST(PageGeometry, ExplicitMarginsWin) {
    // printGeometry does not clamp margins set in the settings: a bottom of 0.4 stays, though
    // setMarginText raises a bottom under 12.7 mm for the default header.
    Geometry g = printGeometry(
        settingsWith({{"inside", 0.6}, {"outside", 0.9}, {"top", 1.2}, {"bottom", 0.4}, {"header", NOTHING_ON_TOP}}),
        BodyFont{});
    EXPECT_EQ(g.margins.inside, 0.6);
    EXPECT_EQ(g.margins.outside, 0.9);
    EXPECT_EQ(g.margins.top, 1.2);
    EXPECT_EQ(g.margins.bottom, 0.4);
}

TEST(PageGeometry, BodySizeFromTheXHeight) {
    // 4.5 / 0.5 = 9 is raised to 9.5; the leading 3.1 × 0.5 × 9.5 = 14.725 is
    // above 1.45 × 9.5 and becomes 13.775. On 6 × 9 in (k = 11.5 / 10.5) the
    // size 10.405 rounds to 10.5 pt and the leading is 15.087 pt.
    auto [size, leading] = printBodyFit("literata", 0.5);
    EXPECT_DOUBLE_EQ(size, 9.5);
    EXPECT_DOUBLE_EQ(leading, 13.775);
    Geometry g = printGeometry(settingsWith({{"trim", "6x9"}}), BodyFont{"literata", 0.5, false});
    EXPECT_EQ(g.fontSize, 10.5);
    // 15.087 is 13.775 × 11.5 / 10.5: the leading is scaled by the trim but not rounded the way
    // the size is.
    EXPECT_NEAR(g.leading, 15.087, 5e-4);

    // A small x-height gives a larger size, capped at 11.5, and a leading
    // no tighter than 1.2 × the size.
    auto [big, bigLeading] = printBodyFit("literata", 0.35);
    EXPECT_DOUBLE_EQ(big, 11.5);
    // 3.1 × 0.35 × 11.5 = 12.4775, which is under 1.2 × 11.5 = 13.8, so the expected leading is
    // 13.8; the expression spells out the rule.
    EXPECT_DOUBLE_EQ(bigLeading, 3.1 * 0.35 * 11.5 < 11.5 * 1.2 ? 11.5 * 1.2 : 3.1 * 0.35 * 11.5);

    // Capitals-only faces and unmeasured fonts take the generic 10.5 plus the
    // family's adjustment.
    for (auto xh : {std::optional<double>(), std::optional<double>(0.29), std::optional<double>(0.6)}) {
        // With or without an x-height, manrope gets 9.8 pt on 9.8 × 1.34 = 13.132 pt.
        auto [s, l] = printBodyFit("manrope", xh);
        EXPECT_DOUBLE_EQ(s, 10.5 - 0.7);
        EXPECT_DOUBLE_EQ(l, (10.5 - 0.7) * 1.34);
    }
    // Crimson Pro has its own fixed fit.
    EXPECT_EQ(printBodyFit("crimson-pro", 0.45), std::make_pair(11.0, 14.5));
}

TEST(PageGeometry, AdjustmentsAndAccessibleStyles) {
    BodyFont garamond;
    // fontAdj adds points (11 + 1.25 = 12.25). leadAdj scales by 1 + 0.03 per step, so 2 gives
    // 1.06. That factor applies to the larger of 14 and 12.25 × 1.2 = 14.7.
    Geometry plus = printGeometry(settingsWith({{"fontAdj", 1.25}, {"leadAdj", 2}}), garamond);
    EXPECT_EQ(plus.fontSize, 12.25);
    EXPECT_NEAR(plus.leading, std::max(14.0, 12.25 * 1.2) * 1.06, 1e-9);

    // The tightest spacing never puts lines closer than 1.05 × the size:
    // 15.6 × 0.85 = 13.26 is raised to 13 × 1.05.
    Geometry tight = printGeometry(settingsWith({{"leadAdj", -5}, {"fontAdj", 2}}), garamond);
    EXPECT_EQ(tight.fontSize, 13);
    EXPECT_DOUBLE_EQ(tight.leading, 13 * 1.05);
    // At −4 the rule does not apply yet.
    Geometry four = printGeometry(settingsWith({{"leadAdj", -4}, {"fontAdj", -2}}), garamond);
    // A size of 9 gives 9 × 1.2 = 10.8, below 14, so 14 is kept; 14 × 0.88 = 12.32 stays above the
    // floor of 9 × 1.05 = 9.45.
    EXPECT_DOUBLE_EQ(four.leading, 14 * 0.88);

    // An accessible style: generic size plus adjustment, 1.5 leading.
    BodyFont accessible{"atkinson-hyperlegible", 0.52, true};
    Geometry g = printGeometry(settingsWith({{"trim", "6x9"}, {"leadAdj", 1}}), accessible);
    EXPECT_EQ(g.fontSize, 11);  // 11.5 − 0.5
    EXPECT_NEAR(g.leading, 11 * 1.5 * 1.03, 1e-9);

    // An imported body font name brings its own leading.
    Geometry hoefler = printGeometry(settingsWith({{"vellumFont", "Hoefler Text"}}), BodyFont{"literata", 0.5, false});
    EXPECT_NEAR(hoefler.leading, 14.2, 1e-9);
}

TEST(PageGeometry, HeadingSink) {
    // A first argument of 0 gives 0.04, 6 gives 0.4, and 30 is held at 0.45. With no first
    // argument the result is 0.2, whatever the second is.
    EXPECT_DOUBLE_EQ(headingSink(std::nullopt, std::nullopt), 0.2);
    EXPECT_DOUBLE_EQ(headingSink(6, 3), 0.4);
    EXPECT_DOUBLE_EQ(headingSink(30, 3), 0.45);
    EXPECT_DOUBLE_EQ(headingSink(0, 3), 0.04);
    EXPECT_DOUBLE_EQ(headingSink(std::nullopt, 5), 0.2);
}

TEST(MarginEntry, TypedValuesAreClampedWithTheReason) {
    struct Case {
        const char* key;
        const char* typed;
        const char* units;
        double stored;
        const char* toast;
    };
    // Values are stored in inches whatever the units, and messages speak in the chosen units: 0.5
    // in shows as 12.7 mm and 1.5 in as 38 mm. A comma works as the decimal point, surrounding
    // spaces are trimmed, and an in-range value gives an empty message.
    const Case cases[] = {
        {"inside", "0.2", "in", 0.375,
         "The inside margin can’t be less than 0.375 in: KDP and IngramSpark need at least that, so it’s set to that."},
        {"top", "2", "in", 1.5, "The top margin can be at most 1.5 in, so it’s set to that."},
        {"top", "0,4", "in", 0.5,
         "The top margin can’t be less than 0.5 in: the running heads or page numbers need that room, so it’s set to "
         "that."},
        {"bottom", "9", "mm", 0.5,
         "The bottom margin can’t be less than 12.7 mm: the running heads or page numbers need that room, so it’s set "
         "to that."},
        {"outside", "50", "mm", 1.5, "The outside margin can be at most 38 mm, so it’s set to that."},
        {"outside", "20", "mm", 20 / 25.4, ""},
        {"inside", " 0.75 ", "in", 0.75, ""},
    };
    for (const auto& c : cases) {
        Json s = settingsWith({{"units", c.units}});
        // The result holds the message on success; an error means the text was refused.
        auto toast = setMarginText(s, c.key, c.typed);
        ASSERT_TRUE(toast.ok()) << c.typed;
        EXPECT_EQ(*toast, c.toast) << c.key << " " << c.typed;
        EXPECT_NEAR(s[c.key].get<double>(), c.stored, 1e-12) << c.key << " " << c.typed;
    }
}

TEST(MarginEntry, TopMinimumFollowsTheHeader) {
    Json s = settingsWith({{"header", NOTHING_ON_TOP}});
    auto toast = setMarginText(s, "top", "0.1");
    ASSERT_TRUE(toast.ok());
    EXPECT_EQ(*toast,
              "The top margin can’t be less than 0.375 in: KDP and IngramSpark need at least that, so it’s set to that.");
    EXPECT_EQ(s["top"], 0.375);
    // Only a page number in the header: the top still needs half an inch.
    Json numberTop = settingsWith({{"header", {{"vh", "none"}, {"rh", "none"}, {"number", "head-outside"}}}});
    // A page number in the head needs 0.5 in at the top, while the bottom falls back to 0.375 with
    // nothing at the foot.
    EXPECT_EQ(marginMin(numberTop, "top"), 0.5);
    EXPECT_EQ(marginMin(numberTop, "bottom"), 0.375);
}

TEST(MarginEntry, AutoAndEmptyMakeItAutomaticAndJunkChangesNothing) {
    // Blank text or "auto" in any letter case removes the key, which makes the margin automatic
    // again.
    for (const char* typed : {"", "  ", "auto", "AUTO", "Auto"}) {
        Json s = settingsWith({{"outside", 0.9}});
        auto toast = setMarginText(s, "outside", typed);
        ASSERT_TRUE(toast.ok());
        EXPECT_FALSE(s.contains("outside")) << typed;
    }
    // Text that is not a plain finite number, including one carrying a unit, is an error and
    // leaves the stored value as it was.
    for (const char* typed : {"abc", "1.2.3", "0.5in", "nan", "inf"}) {
        Json s = settingsWith({{"outside", 0.9}});
        EXPECT_FALSE(setMarginText(s, "outside", typed).ok()) << typed;
        EXPECT_EQ(s["outside"], 0.9);
    }
}

TEST(MarginEntry, StepsFromTheAutomaticMargin) {
    BodyFont body;
    Json s = settingsWith();
    // A step is 0.125 in, taken from the automatic value: outside 0.5 becomes 0.625 and inside
    // 0.875 becomes 0.75. Further steps stop at the 0.375 floor and the 1.5 ceiling.
    stepMargin(s, "outside", 1, body);
    EXPECT_EQ(s["outside"], 0.625);
    stepMargin(s, "inside", -1, body);
    EXPECT_EQ(s["inside"], 0.75);
    for (int i = 0; i < 10; ++i) stepMargin(s, "inside", -1, body);
    EXPECT_EQ(s["inside"], 0.375);
    for (int i = 0; i < 20; ++i) stepMargin(s, "top", 1, body);
    EXPECT_EQ(s["top"], 1.5);
    Json mm = settingsWith({{"units", "mm"}});
    stepMargin(mm, "bottom", -1, body);
    // In millimetres a step is 1 mm, and round3 trims the result to three places.
    EXPECT_EQ(mm["bottom"], round3(0.7 - 1 / 25.4));
}

TEST(TrimChoice, ResetsAdjustmentsAndSaysWhatChanged) {
    BodyFont body;
    Json s = settingsWith({{"inside", 0.5}, {"fontAdj", 1}});
    // A new trim clears margin overrides, resets fontAdj to 0 and stores the trim. The message
    // gives the old size only when it changed.
    std::string toast = chooseTrim(s, "6x9", body);
    EXPECT_EQ(toast,
              "6 × 9 in: text 12 pt (was 11 pt), the usual size for this page; your margin and text adjustments were "
              "reset to suit it. Text Adjustments changes it.");
    EXPECT_FALSE(s.contains("inside"));
    EXPECT_EQ(s["fontAdj"], 0);
    EXPECT_EQ(s["trim"], "6x9");

    // Same size, nothing adjusted: nothing to say.
    Json same = settingsWith();
    // 5.06x7.81 gives the same 11 pt as 5x8, and nothing was adjusted, so there is no message.
    EXPECT_EQ(chooseTrim(same, "5.06x7.81", body), "");
    // Same size but adjusted.
    Json adjusted = settingsWith({{"leadAdj", 1}});
    EXPECT_EQ(chooseTrim(adjusted, "5x8", body),
              "5 × 8 in: text 11 pt, the usual size for this page; your margin and text adjustments were reset to "
              "suit it. Text Adjustments changes it.");
    Json mm = settingsWith({{"units", "mm"}});
    EXPECT_EQ(chooseTrim(mm, "a5", body),
              "148 × 210 mm: text 12 pt (was 11 pt), the usual size for this page. Text Adjustments changes it.");
}

TEST(LineSpacingField, FindsTheAdjustmentForAWantedLeading) {
    BodyFont body;
    Json s = settingsWith();
    auto choice = leadAdjFor(s, body, 15.4);
    ASSERT_TRUE(choice);
    // 15.4 / 14 = 1.1 needs (1.1 − 1) / 0.03 = 3.333 steps, so fractional adjustments are
    // returned.
    EXPECT_NEAR(choice->leadAdj, 3.333, 1e-9);
    EXPECT_NEAR(choice->leading, 15.4, 0.01);
    EXPECT_EQ(choice->toast, "");
    // Below what −12 can give (14 × 0.64 = 8.96, raised to 1.05 × 11): the
    // closest possible is offered.
    auto tight = leadAdjFor(s, body, 5);
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->toast, "The closest line spacing for this text size is 11.6 pt.");
    // A wanted leading of zero or below gives no choice at all.
    EXPECT_FALSE(leadAdjFor(s, body, 0));
    EXPECT_FALSE(leadAdjFor(s, body, -3));
}

TEST(TextSummary, SizeAndRoundedLeading) {
    Geometry g;
    g.fontSize = 10.75;
    g.leading = 14.2857;
    // The size keeps two decimals, while the leading is rounded to one: 14.2857 becomes 14.3.
    EXPECT_EQ(textSummary(g), "10.75 pt text on 14.3 pt lines");
    EXPECT_EQ(marginHint(true),
              "The running heads sit in the top margin and the page numbers in the bottom one (or top), so those "
              "margins can’t go below 13 mm while they’re on.");
}

}  // namespace
}  // namespace orvelle::print
