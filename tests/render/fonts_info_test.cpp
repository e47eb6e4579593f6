// Reading a font file's own data: names, weight and style, embedding rights
// and x-height, from made-up files that show each rule and from the real
// library files.
#include <gtest/gtest.h>

#include "core/render/fonts.h"
#include "fonts_fixture.h"

using namespace orvelle;
using namespace orvelle::render;
using namespace orvelle::testing;

TEST(FontInfo, RefusesWhatIsNotAFont) {
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"wOFF" + std::string(60, '\0'), WEB_FONT},
        {"wOF2" + std::string(60, '\0'), WEB_FONT},
        {"PK\3\4 a zip file", NOT_A_FONT},
        {"", NOT_A_FONT},
        {"OT", NOT_A_FONT},
        {std::string("\0\2\0\0", 4) + std::string(20, '\0'), NOT_A_FONT},
        {"OTTO", NOT_A_FONT},  // a tag and nothing after it
    };
    for (const Case& c : cases) {
        auto info = readFontInfo(c.bytes);
        ASSERT_FALSE(info) << c.bytes;
        EXPECT_EQ(info.error(), c.reason);
    }
}

TEST(FontInfo, AcceptsEachVersionTag) {
    for (std::string tag : {std::string("\0\1\0\0", 4), std::string("OTTO"), std::string("true")}) {
        auto info = readFontInfo(madeFont("Tagged", "Regular", {}, tag));
        ASSERT_TRUE(info) << tag;
        EXPECT_EQ(info->family, "Tagged");
    }
    EXPECT_EQ(sfntKind(madeFont("A", "Regular", {}, "OTTO")), "otf");
    EXPECT_EQ(sfntKind(madeFont("A", "Regular")), "ttf");
}

TEST(FontInfo, NamesByPlatformAndPreference) {
    // Macintosh strings are Latin-1; a Windows record replaces an earlier
    // record; typographic names (16, 17) win over the legacy ones (1, 2).
    std::string font = sfnt({{"name", nameTable({
                                          {1, 1, "Caf\xE9 Mac"},
                                          {1, 2, "Book"},
                                          {3, 1, utf16be("  Cafe Win  ")},
                                          {1, 16, "Caf\xE9"},
                                          {1, 17, " Light Italic "},
                                      })},
                             {"head", headTable()}});
    auto info = readFontInfo(font);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->family, "Caf\u00e9");
    EXPECT_EQ(info->subfamily, "Light Italic");
    EXPECT_TRUE(info->italic);  // from the subfamily: there is no OS/2 table

    // A later Macintosh record does not replace a Windows one.
    auto windowsFirst = readFontInfo(sfnt({{"name", nameTable({{3, 1, utf16be("Win")}, {1, 1, "Mac"}})}}));
    ASSERT_TRUE(windowsFirst);
    EXPECT_EQ(windowsFirst->family, "Win");
}

TEST(FontInfo, WeightAndStyle) {
    struct Case {
        const char* subfamily;
        Os2 os2;
        bool italic, bold;
        int weight;
    } cases[] = {
        {"Regular", {4, 400, 0, 0}, false, false, 400},
        {"Regular", {4, 400, 0, 1}, true, false, 400},       // fsSelection italic bit
        {"Regular", {4, 400, 0, 1 << 5}, false, true, 400},  // fsSelection bold bit
        {"SemiBold", {4, 600, 0, 0}, false, true, 600},      // weight 600 and up is bold
        {"Medium", {4, 500, 0, 0}, false, false, 500},
        {"Black Oblique", {4, 400, 0, 0}, true, true, 400},  // the subfamily's words
        {"Heavy", {4, 400, 0, 0}, false, true, 400},
    };
    for (const Case& c : cases) {
        auto info = readFontInfo(madeFont("Family", c.subfamily, c.os2));
        ASSERT_TRUE(info) << c.subfamily;
        EXPECT_EQ(info->italic, c.italic) << c.subfamily;
        EXPECT_EQ(info->bold, c.bold) << c.subfamily;
        EXPECT_EQ(info->weight, c.weight) << c.subfamily;
    }
    // Without OS/2 the head table's macStyle tells.
    auto mac = readFontInfo(sfnt({{"name", nameTable({{3, 2, utf16be("Regular")}})}, {"head", headTable(1000, 3)}}));
    ASSERT_TRUE(mac);
    EXPECT_TRUE(mac->bold);
    EXPECT_TRUE(mac->italic);
}

TEST(FontInfo, EmbeddingPermissions) {
    struct Case {
        std::uint16_t fsType;
        bool noEmbed, editOnly;
    } cases[] = {
        {0, false, false},
        {2, true, false},        // restricted licence
        {4, false, true},        // preview and print
        {8, false, false},       // editable
        {4 | 8, false, false},
        {0x200, true, false},    // bitmap embedding only
        {0x200 | 4, true, false},
        {0x100 | 2, true, false},
    };
    for (const Case& c : cases) {
        auto info = readFontInfo(madeFont("Family", "Regular", {4, 400, c.fsType, 0}));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->fsType, c.fsType);
        EXPECT_EQ(info->noEmbed, c.noEmbed) << c.fsType;
        EXPECT_EQ(info->editOnly, c.editOnly) << c.fsType;
    }
}

// Files from anywhere: tables that point outside the file, or cut short,
// are passed over rather than read.
TEST(FontInfo, DamagedFilesAreReadSafely) {
    std::string font = madeFont("Family", "Bold", {4, 700, 0, 0});
    for (std::size_t cut : {12u, 40u, 70u, 100u, 150u}) {
        auto info = readFontInfo(font.substr(0, cut));
        if (info) {
            EXPECT_LE(info->family.size(), 6u) << cut;
        }
    }
    std::string pointsAway = font;
    putU32(pointsAway, 12 + 8, 0xFFFFFF00);  // the first table's offset
    EXPECT_TRUE(readFontInfo(pointsAway));
    std::string manyTables = font;
    putU16(manyTables, 4, 0xFFFF);
    EXPECT_TRUE(readFontInfo(manyTables));
}

TEST(FontInfo, XHeightOfAFile) {
    struct Case {
        Os2 os2;
        std::uint16_t unitsPerEm;
        double xh;
    } cases[] = {
        {{4, 400, 0, 0, 500}, 1000, 0.5},
        {{2, 400, 0, 0, 1100}, 2048, 0.537},  // rounded to three decimals
        {{1, 400, 0, 0, 500}, 1000, 0},       // sxHeight only from version 2
        {{4, 400, 0, 0, 950}, 1000, 0},       // above 0.9
        {{4, 400, 0, 0, 150}, 1000, 0},       // below 0.2
        {{4, 400, 0, 0, -300}, 1000, 0},
        {{4, 400, 0, 0, 500}, 0, 0},
    };
    for (const Case& c : cases) {
        std::string font = sfnt({{"OS/2", os2Table(c.os2)}, {"head", headTable(c.unitsPerEm)}});
        EXPECT_DOUBLE_EQ(sfntXHeight(font), c.xh) << c.os2.xHeight << "/" << c.unitsPerEm;
    }
    EXPECT_EQ(sfntXHeight("not a font"), 0);
}

TEST(FontInfo, RealLibraryFiles) {
    auto regular = libraryFontFile("eb-garamond", "regular");
    if (!regular) GTEST_SKIP() << NO_FONTS;
    auto info = readFontInfo(*regular);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->family, "EB Garamond");
    EXPECT_EQ(info->weight, 400);
    EXPECT_FALSE(info->italic);
    EXPECT_FALSE(info->bold);
    EXPECT_FALSE(info->noEmbed);
    EXPECT_GT(sfntXHeight(*regular), 0.35);
    EXPECT_LT(sfntXHeight(*regular), 0.45);

    auto boldItalic = readFontInfo(*libraryFontFile("eb-garamond", "bolditalic"));
    ASSERT_TRUE(boldItalic);
    EXPECT_TRUE(boldItalic->bold);
    EXPECT_TRUE(boldItalic->italic);

    auto dyslexic = libraryFontFile("opendyslexic", "bold");
    ASSERT_TRUE(dyslexic);
    EXPECT_EQ(sfntKind(*dyslexic), "otf");
    auto dyslexicInfo = readFontInfo(*dyslexic);
    ASSERT_TRUE(dyslexicInfo);
    EXPECT_EQ(dyslexicInfo->family, "OpenDyslexic");
    EXPECT_TRUE(dyslexicInfo->bold);

    // Every file the library names is there and reads as a font.
    for (const FontEntry& e : FONT_LIB())
        for (const std::string& v : e.variants) {
            auto bytes = libraryFontFile(e.id, v);
            ASSERT_TRUE(bytes) << e.id << " " << v;
            EXPECT_TRUE(readFontInfo(*bytes)) << e.id << " " << v;
        }
}
