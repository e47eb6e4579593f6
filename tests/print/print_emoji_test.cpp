// Emoji pictures for print: the colour index, the skin-tone fallback, the
// emoji of a print model, and black-and-white pictures from the emoji font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base/base64.h"
#include "core/print/pdf_images.h"
#include "core/print/print_emoji.h"
#include "core/render/fonts.h"

namespace orvelle::print {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A real (1 × 1) PNG, so that entries can be told from damaged ones.
std::string tinyPNG() {
    return base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

class EmojiIndexFiles : public ::testing::Test {
protected:
    // The process id in the name keeps test runs that happen at the same time from sharing a
    // folder; TearDown removes the whole folder again.
    fs::path dir = fs::temp_directory_path() / ("orvelle-emoji-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir / "print/emoji"); }
    void TearDown() override { fs::remove_all(dir); }
    // The part number picks which of the two index files is written, and each call replaces that
    // file's contents.
    void write(int part, const std::string& text) {
        std::ofstream(dir / ("print/emoji/noto-color-emoji-72-" + std::to_string(part) + ".json")) << text;
    }
};

TEST_F(EmojiIndexFiles, BothFilesMergeIntoOneIndex) {
    std::string png = base64Encode(tinyPNG());
    write(1, Json{{"1f600", png}, {"1f44b", png}}.dump());
    // The entry whose value is a number rather than Base64 text is not counted, so the two files
    // merge into 2 + 1 = 3 entries.
    write(2, Json{{"1f1eb-1f1f7", png}, {"skip", 7}}.dump());
    auto index = loadEmojiIndex(dir.string());
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->size(), 3u);
    EXPECT_TRUE(index->count("1f600") && index->count("1f1eb-1f1f7"));
}

TEST_F(EmojiIndexFiles, MissingOrDamagedFilesFailWithTheSentence) {
    // Only the first file exists at this point, so loading fails even though that file is valid.
    write(1, "{}");
    auto missing = loadEmojiIndex(dir.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "emoji pictures unavailable");
    // The second file now exists but is cut off mid-object, and it gets the same one-sentence
    // error as a missing file.
    write(2, "{\"1f600\": ");  // cut short
    auto damaged = loadEmojiIndex(dir.string());
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(), "emoji pictures unavailable");
}

TEST(PrintEmojiPictures, KeysFindTheirPicturesWithSkinToneFallback) {
    std::string png = tinyPNG();
    EmojiIndex index = {{"1f44b", base64Encode(png)},
                        {"1f44b-1f3fb", base64Encode(png + "light")},
                        {"1f600", base64Encode("not a picture")}};
    struct Case {
        const char* key;
        std::string want;
    };
    // A toned key is looked up whole first; if it is absent, the skin-tone part is dropped and the
    // plain emoji is used. An entry that doesn't decode to a PNG counts as no picture and gives an
    // empty string, as does an absent key.
    const Case cases[] = {
        {"1f44b", png},
        {"1f44b-1f3fb", png + "light"},  // its own picture first
        {"1f44b-1f3ff", png},             // no dark-skinned wave: the plain one
        {"1f600", ""},                    // an entry that isn't a PNG is no picture
        {"1f64b", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(emojiPNG(index, c.key), c.want) << c.key;
}

// Builds one element with one paragraph block and a heading title, one note, and a book title.
// Only the element and the note are meant to be scanned for emoji.
Json modelWith(const std::string& blockHtml, const std::string& title, const std::string& note) {
    return Json{{"elements", Json::array({Json{{"head", {{"title", title}}},
                                               {"blocks", Json::array({Json{{"type", "p"}, {"html", blockHtml}}})}}})},
                {"notes", Json::array({Json{{"html", note}}})},
                {"book", {{"title", "Not 📕 scanned: only elements and notes are printed text"}}}};
}

TEST(PrintEmojiPictures, TheModelsEmojiGetColourPicturesByKey) {
    std::string png = base64Encode(tinyPNG());
    EmojiIndex index = {{"1f44b", png}, {"1f600", png}, {"2764", png}};
    Json model = modelWith("<p>Hi 👋🏿 and 😀 😀, ❤️ but © stays</p>", "Chapter 😀", "A note 🦖 with no picture");
    auto map = printEmojiWith(model, "color", &index);
    EXPECT_EQ(map.size(), 3u);
    // The dark-skinned wave is drawn with the plain wave, under its own key.
    ASSERT_TRUE(map.count("1f44b-1f3ff"));
    EXPECT_EQ(map["1f44b-1f3ff"], "data:image/png;base64," + png);
    EXPECT_TRUE(map.count("1f600") && map.count("2764"));
    EXPECT_FALSE(map.count("1f996"));  // no picture: stays text
    EXPECT_FALSE(map.count("1f4d5"));

    EXPECT_TRUE(printEmojiWith(modelWith("<p>No emoji here © 2024</p>", "One", ""), "color", &index).empty());
    // With no index at all, the map is empty rather than an error.
    EXPECT_TRUE(printEmojiWith(model, "color", nullptr).empty());
}

// Finds the black-and-white emoji font in the assets folder and reads it whole as binary. It
// returns nothing if there is no assets folder or the file can't be opened, so the test can skip.
std::optional<std::string> installedMonoFont() {
    auto dir = render::assetsDir();
    if (!dir) return std::nullopt;
    std::ifstream in(*dir + "/" + std::string(render::EMOJI_FONT_FILE), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PrintEmojiPictures, BlackAndWhiteEmojiAreDrawnFromTheFont) {
    auto font = installedMonoFont();
    if (!font) GTEST_SKIP() << "the black-and-white emoji font is not installed (scripts/assets)";
    // The trailing variation selector must be ignored, so the face is still drawn.
    auto png = monoEmojiPNG("😀️", *font);  // with a stray U+FE0F
    ASSERT_TRUE(png) << png.error();
    auto pixels = decodePicture(*png);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(pixels->width, 96);
    EXPECT_EQ(pixels->height, 96);
    ASSERT_EQ(pixels->alpha.size(), 96u * 96u);
    // Ink near the centre, nothing at the corners, and the ink roughly centred
    // on (48, 52).
    auto alpha = [&](int x, int y) { return static_cast<unsigned char>(pixels->alpha[y * 96 + x]); };
    // Counts pixels with alpha above 128 as ink and sums their coordinates, so that sumX / inked
    // and sumY / inked give the centre of the ink.
    long inked = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (alpha(x, y) > 128) ++inked, sumX += x, sumY += y;
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(95, 95), 0);
    // The 500-pixel minimum rules out a nearly empty picture whose centre of ink would still pass
    // by chance.
    ASSERT_GT(inked, 500);
    EXPECT_NEAR(static_cast<double>(sumX) / inked, 48, 6);
    EXPECT_NEAR(static_cast<double>(sumY) / inked, 52, 10);

    // A character the emoji font doesn't have is left out, not drawn as a box.
    EXPECT_FALSE(monoEmojiPNG("中", *font));
    EXPECT_FALSE(monoEmojiPNG("️", *font));  // nothing but U+FE0F
    EXPECT_FALSE(monoEmojiPNG("😀", "not a font"));
}

TEST(PrintEmojiPictures, TheInstalledColourSetCoversSkinTonesFlagsAndKeycaps) {
    auto pack = emojiPack();
    if (!pack) GTEST_SKIP() << "the colour emoji pictures are not installed (scripts/assets-emoji)";
    Json model = modelWith("<p>🙋🏽‍♀️ #️⃣ 🇫🇷 🏴󠁧󠁢󠁳󠁣󠁴󠁿 👍</p>", "", "");
    auto map = printEmoji(model, "color");
    ASSERT_TRUE(map) << map.error();
    for (const char* key : {"1f64b-1f3fd-200d-2640", "23-20e3", "1f1eb-1f1f7",
                            "1f3f4-e0067-e0062-e0073-e0063-e0074-e007f", "1f44d"}) {
        ASSERT_TRUE(map->count(key)) << key;
        // Strips the data-URL prefix before Base64-decoding, leaving the raw PNG bytes.
        std::string png = base64Decode(map->at(key).substr(std::string("data:image/png;base64,").size()));
        ASSERT_GT(png.size(), 24u);
        // 72 × 72, from the PNG header.
        auto be32 = [&](std::size_t at) {
            // Reads a big-endian 32-bit value. In a PNG, the 8-byte signature and the first
            // chunk's length and type come first, so the header's width starts at byte 16 and its
            // height at byte 20.
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(be32(16), 72);
        EXPECT_EQ(be32(20), 72);
    }
}

}  // namespace
}  // namespace orvelle::print
