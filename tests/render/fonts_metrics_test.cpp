// The metric tables measured from the shipped font files at build time, and
// the lookups body sizing and drop capitals use. The tables exist only when
// the fonts were fetched; without them the lookups give their defaults.
#include <gtest/gtest.h>

#include "core/render/fonts.h"
#include "fonts_fixture.h"

using namespace orvelle;
using namespace orvelle::render;

namespace {

class FontMetrics : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fontMetricsTables()) GTEST_SKIP() << orvelle::testing::NO_FONTS;
    }
};

std::string stackOf(const std::string& id) { return fontById(id)->stack; }

}  // namespace

TEST_F(FontMetrics, TablesCoverTheLibrary) {
    const json::Json& t = *fontMetricsTables();
    EXPECT_EQ(t["FONT_XHEIGHT"].size(), 97u);
    EXPECT_FALSE(t["FONT_XHEIGHT"].contains("ibm-plex-mono"));
    EXPECT_EQ(t["FONT_CAPS"].size(), 98u);
    EXPECT_EQ(t["DROP_INK"].size(), 158u);
    EXPECT_TRUE(t["DROP_INK"].contains("noto-emoji"));
    int bold = 0;
    for (const FontEntry& e : FONT_LIB()) {
        EXPECT_TRUE(t["FONT_CAPS"].contains(e.id)) << e.id;
        EXPECT_TRUE(t["DROP_INK"].contains(e.id)) << e.id;
        if (e.has("bold")) {
            ++bold;
            EXPECT_TRUE(t["DROP_INK"].contains(e.id + "-bold")) << e.id;
        }
    }
    EXPECT_EQ(bold, 59);
}

TEST_F(FontMetrics, XHeightsMatchTheMeasuredExamples) {
    struct Case {
        const char* id;
        double xh;
    } cases[] = {{"eb-garamond", 0.405}, {"libre-baskerville", 0.53}, {"lora", 0.5},
                 {"inter", 0.546},       {"bebas-neue", 0.7},         {"tangerine", 0.255}};
    for (const Case& c : cases) {
        auto xh = fontXHeight(stackOf(c.id));
        ASSERT_TRUE(xh) << c.id;
        EXPECT_DOUBLE_EQ(*xh, c.xh) << c.id;
    }
    // Found by the first family of any stack, as the styles write them.
    EXPECT_DOUBLE_EQ(fontXHeight("'Lora', Times, serif").value_or(0), 0.5);
    EXPECT_FALSE(fontXHeight(stackOf("ibm-plex-mono")));
    EXPECT_FALSE(fontXHeight("'Unknown Face', serif"));
}

TEST_F(FontMetrics, CapitalMetricsMatchTheExamples) {
    struct Case {
        const char* id;
        double a, d, c;
    } cases[] = {{"eb-garamond", 1.01, 0.3, 0.66}, {"lora", 1.01, 0.27, 0.7}, {"cinzel", 0.98, 0.37, 0.7}};
    for (const Case& c : cases) {
        CapMetrics m = capMetrics(stackOf(c.id));
        EXPECT_DOUBLE_EQ(m.ascent, c.a) << c.id;
        EXPECT_DOUBLE_EQ(m.descent, c.d) << c.id;
        EXPECT_DOUBLE_EQ(m.capHeight, c.c) << c.id;
    }
}

TEST_F(FontMetrics, DropInkOfGaramond) {
    struct Case {
        const char* ch;
        double left, right, descent;
    } cases[] = {
        {"J", 0.069, 0, 0.2},
        {"Q", 0, 0.116, 0.248},
        {"f", 0, 0.102, 0},
        {"g", 0, 0.006, 0.29},
        {"\u0134", 0.069, 0, 0.2},  // Ĵ: its base letter's ink
        {"Jane", 0.069, 0, 0.2},    // the first character counts
        {"E", 0, 0, 0},             // not listed: nothing leaves the box
        {"\u00C9", 0, 0, 0},        // É is E
        {"_", 0, 0, 0},             // the metrics key is no character
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        DropInk ink = dropInk("eb-garamond", c.ch, false);
        EXPECT_DOUBLE_EQ(ink.left, c.left) << c.ch;
        EXPECT_DOUBLE_EQ(ink.right, c.right) << c.ch;
        EXPECT_DOUBLE_EQ(ink.descent, c.descent) << c.ch;
    }
    DropMetrics m = dropMetrics("eb-garamond", false);
    EXPECT_DOUBLE_EQ(m.ascent, 1.007);
    EXPECT_DOUBLE_EQ(m.descent, 0.298);
}

TEST_F(FontMetrics, BoldTableWhenThereIsOne) {
    const json::Json& ink = (*fontMetricsTables())["DROP_INK"];
    // The bold J of EB Garamond reaches further left than the regular one.
    EXPECT_DOUBLE_EQ(dropInk("eb-garamond", "J", true).left, ink["eb-garamond-bold"]["J"][0].get<double>());
    EXPECT_NE(dropInk("eb-garamond", "J", true).left, dropInk("eb-garamond", "J", false).left);
    // Pinyon Script has no bold: the regular table answers.
    EXPECT_DOUBLE_EQ(dropInk("pinyon-script", "J", true).left, dropInk("pinyon-script", "J", false).left);
    EXPECT_GT(dropInk("pinyon-script", "J", true).left, 0);
    EXPECT_DOUBLE_EQ(dropMetrics("pinyon-script", true).ascent, dropMetrics("pinyon-script", false).ascent);
}

// Defaults hold with or without the tables.
TEST(FontMetricsDefaults, UnknownFontsGetTheDefaults) {
    CapMetrics caps = capMetrics("'Nobody Knows', serif");
    EXPECT_DOUBLE_EQ(caps.ascent, 0.92);
    EXPECT_DOUBLE_EQ(caps.descent, 0.26);
    EXPECT_DOUBLE_EQ(caps.capHeight, 0.66);
    DropMetrics drop = dropMetrics("no-such-font", false);
    EXPECT_DOUBLE_EQ(drop.ascent, 0.9);
    EXPECT_DOUBLE_EQ(drop.descent, 0.25);
    DropInk ink = dropInk("no-such-font", "J", true);
    EXPECT_EQ(ink.left + ink.right + ink.descent, 0);
}
