// Print faces: measuring without ligatures or kerning, the stand-ins for
// missing variants, and the refusal to read anything but library fonts.
#include <gtest/gtest.h>

#include "core/print/page_ops.h"
#include "core/print/shaping.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using testing::haveTestFonts;
using testing::testFontSource;

class Faces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu and OpenDyslexic fonts are not installed";
    }
    FaceSet faces{testFontSource()};
};

TEST_F(Faces, MeasuresCharacterByCharacterWithoutLigaturesOrKerning) {
    ASSERT_TRUE(faces.loadFamily("plain"));
    const FontFace& font = *faces.face("plain", false, false)->font;
    // DejaVu Sans has "fi"/"ffl" ligatures and kerns "AV" and "To": none of
    // them may change what is measured, or lines would not add up.
    for (std::string word : {"office", "waffle", "AVATAR", "Today"}) {
        double sum = 0;
        for (char c : word) sum += font.measure(std::string(1, c), 12);
        EXPECT_NEAR(font.measure(word, 12), sum, 1e-9) << word;
        EXPECT_EQ(font.shape(word).glyphs.size(), word.size()) << word;
    }
    // The same shaping twice gives the same glyphs: what was measured is
    // what is drawn.
    ShapedRun a = font.shape("Hello, world"), b = font.shape("Hello, world");
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) EXPECT_EQ(a.glyphs[i].id, b.glyphs[i].id);
    EXPECT_NEAR(font.measure("Hello, world", 10), a.advance * 10.0 / font.unitsPerEm(), 1e-9);
}

TEST_F(Faces, KerningIsReadSeparatelyWithKerningOn) {
    ASSERT_TRUE(faces.loadFamily("plain"));
    const FontFace& font = *faces.face("plain", false, false)->font;
    EXPECT_LT(font.kerning(U'A', U'V'), 0);
    EXPECT_EQ(font.kerning(U'x', U'x'), 0);
    EXPECT_TRUE(font.covers(U'Ж'));
    EXPECT_FALSE(font.covers(U'中'));
    EXPECT_GT(font.capHeight(), 0.5);
    EXPECT_LT(font.capHeight(), 1);
}

TEST_F(Faces, MissingVariantsAreStoodInFor) {
    ASSERT_TRUE(faces.loadFamily("serif"));
    ASSERT_TRUE(faces.loadFamily("plain"));
    ASSERT_TRUE(faces.loadFamily("dyslexic"));
    struct Case {
        const char* family;
        bool bold, italic;
        const char* sameAs;  // the variant whose file it uses
        bool faux;
    };
    const Case cases[] = {
        {"serif", false, true, "italic", false},     {"serif", true, true, "bolditalic", false},
        {"plain", false, true, "regular", true},     {"plain", true, true, "bold", true},
        {"plain", true, false, "bold", false},       {"dyslexic", true, false, "regular", false},
        {"dyslexic", true, true, "regular", true},   {"dyslexic", false, true, "regular", true},
    };
    for (const Case& c : cases) {
        const Face* face = faces.face(c.family, c.bold, c.italic);
        ASSERT_NE(face, nullptr) << c.family;
        const Face* real = faces.find(std::string(c.family) + "-" + c.sameAs);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(face->font.get(), real->font.get()) << c.family << " " << c.bold << c.italic;
        EXPECT_EQ(face->faux, c.faux) << c.family << " " << c.bold << c.italic;
    }
    EXPECT_TRUE(faces.find("dyslexic-regular")->font->isCff());
    EXPECT_FALSE(faces.find("serif-regular")->font->isCff());
}

TEST_F(Faces, UnreadableFilesFallBackOrFail) {
    // A variant that is not a font counts as missing.
    ASSERT_TRUE(faces.loadFamily("damaged"));
    EXPECT_TRUE(faces.face("damaged", false, true)->faux);
    // Without a readable regular the family cannot be used.
    auto broken = faces.loadFamily("broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "That font couldn’t be read.");
    auto absent = faces.loadFamily("nowhere");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "missing fonts/nowhere-regular.ttf");
    EXPECT_EQ(faces.find("nowhere-regular"), nullptr);
}

TEST(FaceTable, MissingTableAppliesWithoutAVariantList) {
    EXPECT_TRUE(missingVariant("manrope", "italic"));
    EXPECT_TRUE(missingVariant("manrope", "bolditalic"));
    EXPECT_FALSE(missingVariant("manrope", "bold"));
    EXPECT_TRUE(missingVariant("pinyon-script", "bold"));
    EXPECT_FALSE(missingVariant("pinyon-script", "regular"));
    EXPECT_FALSE(missingVariant("lora", "italic"));

    if (!haveTestFonts()) GTEST_SKIP() << "DejaVu fonts are not installed";
    // A source that lists nothing: manrope's italic is not even asked for.
    std::vector<std::string> asked;
    FontSource source;
    source.variants = [](std::string_view) { return std::optional<std::vector<std::string>>(); };
    source.bytes = [&](std::string_view family, std::string_view variant) -> Result<std::string> {
        asked.push_back(std::string(family) + "-" + std::string(variant));
        return testing::slurp(std::string(testing::DEJAVU) + "DejaVuSans.ttf");
    };
    FaceSet set(source);
    ASSERT_TRUE(set.loadFamily("manrope"));
    EXPECT_EQ(asked, (std::vector<std::string>{"manrope-regular", "manrope-bold"}));
    EXPECT_TRUE(set.face("manrope", false, true)->faux);
    EXPECT_TRUE(set.face("manrope", true, true)->faux);
    // Loading twice reads nothing more.
    ASSERT_TRUE(set.loadFamily("manrope"));
    EXPECT_EQ(asked.size(), 2u);
}

TEST(FaceTable, LibrarySourceReadsOnlyLibraryFonts) {
    // Family ids come from book files: nothing that is not a library or added
    // font id may turn into a file read, whatever it looks like.
    FontSource source = libraryFontSource();
    for (std::string id : {"../../../../etc/passwd", "/etc/passwd", "eb-garamond/../../x", "", "no-such-font"}) {
        auto bytes = source.bytes(id, "regular");
        ASSERT_FALSE(bytes) << id;
        EXPECT_EQ(bytes.error().rfind("missing ", 0), 0u) << bytes.error();
        EXPECT_FALSE(source.variants(id)) << id;
    }
    // A library font's variant it does not have is missing, not another file.
    auto absent = source.bytes("manrope", "italic");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "missing print/fonts/manrope-italic.ttf");
}

TEST(FaceTable, FaceKeysSplitIntoFamilyAndVariant) {
    struct Case {
        const char* key;
        const char* family;
        const char* variant;
    };
    const Case cases[] = {{"eb-garamond-bolditalic", "eb-garamond", "bolditalic"},
                          {"eb-garamond-italic", "eb-garamond", "italic"},
                          {"source-sans-3-bold", "source-sans-3", "bold"},
                          {"lora-regular", "lora", "regular"}};
    for (const Case& c : cases) {
        auto split = splitFaceKey(c.key);
        ASSERT_TRUE(split) << c.key;
        EXPECT_EQ(split->first, c.family);
        EXPECT_EQ(split->second, c.variant);
    }
    for (const char* key : {"lora", "-regular", "lora-light", "lorabold"}) EXPECT_FALSE(splitFaceKey(key)) << key;
}

}  // namespace
}  // namespace orvelle::print
