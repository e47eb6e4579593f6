// Emoji pictures in ebooks for readers without emoji of their own.
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/ebook/emoji_images.h"
#include "core/ebook/epub.h"
#include "core/model/book.h"

using namespace orvelle;
using json::Json;

namespace {

// The picture is held as raw bytes, while the index below stores it base64-encoded. The map of
// used pictures must hold these decoded bytes again.
const std::string PNG = base64Decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");

// Wraps a body in a minimal XHTML page that has a head title, so the tests can check that emoji in
// the head are left alone.
std::string page(const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
           "<head>\n<title>" + title + "</title>\n</head>\n<body>\n" + body + "\n</body>\n</html>\n";
}

}  // namespace

TEST(EbookEmoji, BodyTextEmojiBecomePicturesStoredOnce) {
    // The index maps a codepoint key to base64 picture data. The second entry's bytes differ from
    // the first so the two can be told apart. 🦖 has no key, so it must stay as text.
    print::EmojiIndex index = {{"1f600", base64Encode(PNG)}, {"1f44b", base64Encode(PNG + "wave")}};
    // emojiImages fills this map with each picture key it referenced, paired with the decoded
    // picture bytes.
    std::map<std::string, std::string> used;
    std::string out = ebook::emojiImages(
        page("Chapter 😀", "<p title=\"😀\">Hi 😀 and 😀, 👋🏿 but 🦖 stays.</p><!-- 😀 's -->"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>😀</text></svg><p>a&lt;😀</p>"),
        index, used);
    // Text in the head, attributes, comments and SVG is left alone.
    EXPECT_NE(out.find("<title>Chapter 😀</title>"), std::string::npos);
    EXPECT_NE(out.find("<p title=\"😀\">"), std::string::npos);
    EXPECT_NE(out.find("<!-- 😀 's -->"), std::string::npos);
    EXPECT_NE(out.find("<text>😀</text>"), std::string::npos);
    // The same emoji used twice points at the same file. The wave with a skin-tone modifier gets a
    // combined key in its src, and its alt keeps the whole sequence.
    EXPECT_NE(out.find("Hi <img class=\"emoji\" src=\"images/emoji/1f600.png\" alt=\"😀\"/> and "
                       "<img class=\"emoji\" src=\"images/emoji/1f600.png\" alt=\"😀\"/>, "
                       "<img class=\"emoji\" src=\"images/emoji/1f44b-1f3ff.png\" alt=\"👋🏿\"/> but 🦖 stays."),
              std::string::npos)
        << out;
    // Body text right after an entity reference is still scanned, and the entity itself stays
    // escaped.
    EXPECT_NE(out.find("a&lt;<img class=\"emoji\" src=\"images/emoji/1f600.png\""), std::string::npos);
    // One picture per key; the dark-skinned wave is the plain wave's picture.
    EXPECT_EQ(used.size(), 2u);
    // The map holds decoded bytes, not the base64 from the index. The toned key stores the plain
    // wave's data because the index has no toned entry.
    EXPECT_EQ(used["1f600"], PNG);
    EXPECT_EQ(used["1f44b-1f3ff"], PNG + "wave");
}

TEST(EbookEmoji, WhichBooksAndStoresNeedThePictures) {
    struct Case {
        const char* field;
        const char* value;
        bool has;
    };
    // Only an element's html and title are scanned, so the emoji in the subtitle does not count.
    // ©, ™, the dash, the digit and # are not treated as emoji.
    const Case cases[] = {
        {"html", "<p>Fine 👍</p>", true},
        {"title", "Party 🎉", true},
        {"html", "<p>© 2024 ™ — 7 # plain</p>", false},
        {"subtitle", "Not scanned 🎉", false},
    };
    for (const Case& c : cases) {
        Json book = {{"elements", Json::array({Json{{"type", "chapter"}, {c.field, c.value}}})}};
        EXPECT_EQ(ebook::bookHasEmoji(book), c.has) << c.value;
    }
    // An "elements" value that is not an array answers false instead of failing.
    EXPECT_FALSE(ebook::bookHasEmoji(Json{{"elements", "not a list"}}));
    // Among the keys checked, only these three platforms get emoji pictures; the rest keep text
    // emoji.
    for (const char* p : {"kindle", "kobo", "nook"}) EXPECT_TRUE(ebook::emojiPlatform(p)) << p;
    for (const char* p : {"apple", "google", "generic", "tolino"}) EXPECT_FALSE(ebook::emojiPlatform(p)) << p;
}

TEST(EbookEmoji, AKindleEpubCarriesItsEmojiPictures) {
    // The colour picture pack can be absent from a build machine, and then the test is skipped
    // instead of failed.
    if (!print::emojiPack()) GTEST_SKIP() << "the colour emoji pictures are not installed (scripts/assets-emoji)";
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    // Only the first chapter gets emoji, so the pictures found can come only from it.
    for (Json& el : book["elements"])
        if (el["type"] == "chapter") {
            el["html"] = "<p>Sunny 😀 day 😀, hello 🙋🏽‍♀️.</p>";
            break;
        }
    for (const char* platform : {"kindle", "kobo", "apple"}) {
        ebook::EpubOptions options;
        options.platform = platform;
        auto built = ebook::buildEpub(book, options);
        ASSERT_TRUE(built) << built.error();
        auto zip = zip::Reader::open(built->bytes);
        ASSERT_TRUE(zip);
        std::string opf = *zip->read("OEBPS/content.opf");
        std::string pages;
        for (const auto& e : zip->entries())
            if (e.name.ends_with(".xhtml")) pages += *zip->read(e.name);
        // Every check below expects the opposite result on a platform that does not take emoji
        // pictures.
        bool pictures = std::string(platform) != "apple";
        // The second key belongs to a ZWJ sequence: it keeps the zero-width joiner (200d) but not
        // the trailing variation selector that the emoji text contains.
        for (const char* key : {"1f600", "1f64b-1f3fd-200d-2640"}) {
            std::string file = std::string("images/emoji/") + key + ".png";
            EXPECT_EQ(zip->has("OEBPS/" + file), pictures) << platform << " " << key;
            // Every emoji picture needs its own manifest item, with id "emoji-" plus the key, the
            // image href and the PNG media type.
            EXPECT_EQ(opf.find("<item id=\"emoji-" + std::string(key) + "\" href=\"" + file +
                               "\" media-type=\"image/png\"/>") != std::string::npos,
                      pictures)
                << platform;
            EXPECT_EQ(pages.find("src=\"" + file + "\"") != std::string::npos, pictures) << platform;
        }
        if (!pictures) {
            // Where no pictures are made, the emoji stay as plain text in the page.
            EXPECT_NE(pages.find("Sunny 😀 day"), std::string::npos);
        }
    }
}
