// Fonts in ebooks: which characters are kept, and that an embedded font
// holds every character of the book it can draw and nothing else.
#include <gtest/gtest.h>

#include <harfbuzz/hb.h>

#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/fonts_embed.h"
#include "core/model/book.h"
#include "core/render/fonts.h"

using namespace orvelle;
using json::Json;

namespace {

// Lists every code point the font's character map covers, using HarfBuzz on face 0 of the bytes.
std::set<std::uint32_t> fontCharacters(const std::string& bytes) {
    hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    std::set<std::uint32_t> out;
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(set, &cp);) out.insert(cp);
    hb_set_destroy(set);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

}  // namespace

// Numeric references, both hex and decimal, CSS escapes and raw UTF-8 are decoded. Case partners
// and decomposed forms are added: Ω 0x3A9 brings ω 0x3C9, and é 0xE9 brings É 0xC9 and the
// combining acute 0x301.
TEST(EbookCodepoints, DecodesReferencesAndAddsCaseAndComposedForms) {
    auto cps = ebook::ebookCodepoints({"<p>&#x3A9;&#233; \\1F600 ß</p>", "content: \"\\2014\";", "\xC3\xA5"});
    for (std::uint32_t cp : {0x3A9u, 0x3C9u, 0xE9u, 0xC9u, 0x301u, 0x1F600u, 0xDFu, 0x2014u, 0xE5u, 0xC5u, 0x30Au})
        EXPECT_TRUE(cps.count(cp)) << std::hex << cp;
    // Always kept: ASCII, Latin-1 punctuation, quotes and dashes, ligatures.
    for (std::uint32_t cp : {0x41u, 0x7Eu, 0xA9u, 0x201Cu, 0x20ACu, 0xFB01u}) EXPECT_TRUE(cps.count(cp)) << cp;
    // A character that is neither in the text nor in the always-kept ranges is not added.
    EXPECT_FALSE(cps.count(0x4E2Du));
    // Surrogates and out-of-range references are ignored.
    auto odd = ebook::ebookCodepoints({"&#xD800;&#x110000;"});
    EXPECT_FALSE(odd.count(0xD800));
    EXPECT_FALSE(odd.count(0x110000));
}

TEST(EbookFonts, EmbeddedFontsHoldExactlyTheBooksCharacters) {
    if (!render::fontFilePath("eb-garamond", "regular").ok())
        GTEST_SKIP() << "The library fonts are not installed (set ORVELLE_ASSETS); fonts were not checked.";
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    book["fonts"] = {{"body", "eb-garamond"}};
    // Element 8 of the sample book is given Polish letters, an em dash, curly quotes, Greek and
    // the fi ligature.
    book["elements"][8]["html"] = "<p>Żółw — “Ωmega” ﬁne.</p>";
    ebook::EpubOptions options;
    options.platform = "apple";
    auto built = ebook::buildEpub(book, options);
    ASSERT_TRUE(built.ok());
    auto zip = zip::Reader::open(built->bytes);
    ASSERT_TRUE(zip.ok());
    std::string text;
    for (const auto& e : zip->entries())
        if (e.name.ends_with(".xhtml") || e.name.ends_with(".css")) text += *zip->read(e.name);
    // The wanted set comes from every page and stylesheet in the package, since CSS content can
    // draw characters too.
    auto wanted = ebook::ebookCodepoints({text});
    auto original = fontCharacters(*render::fontFileBytes("eb-garamond", "regular"));
    auto embedded = fontCharacters(*zip->read("OEBPS/fonts/eb-garamond-regular.ttf"));
    EXPECT_LT(embedded.size(), original.size());
    for (std::uint32_t cp : embedded) EXPECT_TRUE(wanted.count(cp)) << "extra U+" << std::hex << cp;
    // Characters the original font cannot draw are skipped; everything else that is wanted must
    // survive subsetting.
    for (std::uint32_t cp : wanted) {
        if (!original.count(cp)) continue;
        EXPECT_TRUE(embedded.count(cp)) << "missing U+" << std::hex << cp;
    }
    EXPECT_TRUE(embedded.count(0x17B));  // Ż
    // An apple build also writes the display-options file.
    EXPECT_TRUE(zip->has("META-INF/com.apple.ibooks.display-options.xml"));
}
