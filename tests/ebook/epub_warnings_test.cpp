// What an EPUB tells the author beside its bytes: pictures that couldn't be
// read are left out (and the file still passes epubcheck), an unreadable
// cover leaves the ebook without one, and a book without a title or an
// author is built but warned about, since stores refuse it.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/platforms.h"
#include "core/model/book.h"
#include "tests/ebook/damaged_pictures.h"
#include "tests/ebook/epubcheck.h"

using namespace orvelle;
using json::Json;
using ebook::testing::damagedPictures;
using ebook::testing::epubcheck;
using ebook::testing::noisePng;
using ebook::testing::pictureAddress;

namespace {

// A readable 24 by 16 PNG as a picture address. Tests use it wherever a picture must survive the
// build, and the expectations count on it becoming OEBPS/images/img-1.png, the only book image.
const std::string GOOD = pictureAddress("image/png", noisePng(24, 16));

// Two chapters, the first with a picture that reads, the second (untitled,
// so it is named by its number) with `second`.
Json twoChapters(const std::string& second) {
    // The alt texts are searched for later: "A wave" must vanish with the damaged picture, while
    // the first chapter's picture stays.
    Json book = {{"title", "Harbour Lights"},
                 {"author", "Mara Quill"},
                 {"language", "en"},
                 {"elements",
                  Json::array({{{"id", "c1"},
                                {"type", "chapter"},
                                {"title", "The Lamp"},
                                {"html", "<p>The lamp.</p><p><img src=\"" + GOOD + "\" alt=\"A boat\"></p>"}},
                               {{"id", "c2"},
                                {"type", "chapter"},
                                {"title", ""},
                                {"html", "<p>The tide.</p><p><img src=\"" + second + "\" alt=\"A wave\"></p>"}}})}};
    // Defaults are filled only after the elements are in place; a test that appends an element
    // afterwards calls ensureDefaults again.
    model::ensureDefaults(book);
    return book;
}

// Builds options for one platform and generic format. nowMs is fixed, so every build in these
// tests is given the same time value.
ebook::EpubOptions on(const std::string& platform, const std::string& format = "epub3") {
    ebook::EpubOptions o;
    o.platform = platform;
    o.prefs.genericFormat = format;
    o.nowMs = 1765584000000;
    return o;
}

// Holds what the tests read back out of a built package.
struct Contents {
    std::vector<std::string> images;  // entries under OEBPS/images/ but the ornament
    std::string pages;                // every .xhtml entry, joined
    // Maps each .xhtml entry name to its text, so a test can look inside one chapter's file. pages
    // holds the same texts run together for whole-book searches.
    std::map<std::string, std::string> page;
    // The package document, read from OEBPS/content.opf.
    std::string opf;
};

// Opens the package with the zip reader. If it cannot be opened, a failure is recorded and an
// empty Contents is returned, so the expectations that follow fail instead of reading a missing
// reader.
Contents contentsOf(const std::string& epub) {
    Contents c;
    auto reader = zip::Reader::open(epub);
    EXPECT_TRUE(reader.ok());
    if (!reader) return c;
    for (const zip::EntryInfo& e : reader->entries()) {
        // Ornament images are skipped so that the list counts only the book's own pictures.
        if (e.name.starts_with("OEBPS/images/") && !e.name.starts_with("OEBPS/images/ornament"))
            c.images.push_back(e.name);
        if (e.name.ends_with(".xhtml")) {
            c.page[e.name] = *reader->read(e.name);
            c.pages += c.page[e.name];
        }
    }
    // The package document is expected at this fixed path in every build.
    c.opf = *reader->read("OEBPS/content.opf");
    return c;
}

// Passes with only a log line when epubcheck is not installed. Otherwise epubcheck must exit with
// 0, and its report is printed when it does not.
void expectValid(const std::string& epub, const std::string& name) {
    auto verdict = epubcheck(epub, name);
    if (!verdict) {
        GTEST_LOG_(INFO) << "epubcheck is not installed; the package was not validated.";
        return;
    }
    EXPECT_EQ(verdict->first, 0) << verdict->second;
}

// The curly quotes and apostrophe must match the builder's text exactly, since the warnings are
// compared as whole strings.
const std::string SECOND_CHAPTER_LEFT_OUT =
    "A picture in “Chapter 2” (element 2) couldn’t be read, so it was left out.";

}  // namespace

// Every damaged variant is tried in turn, and SCOPED_TRACE labels each failure with its how text.
TEST(EpubWarnings, APictureThatCannotBeReadIsLeftOutAndNamed) {
    for (const auto& damaged : damagedPictures()) {
        SCOPED_TRACE(damaged.how);
        auto built = ebook::buildEpub(twoChapters(damaged.address), on("generic"));
        ASSERT_TRUE(built.ok()) << built.error();
        // Exactly one warning, naming only the second chapter; the readable picture in the first
        // chapter adds none.
        EXPECT_EQ(built->warnings, std::vector<std::string>{SECOND_CHAPTER_LEFT_OUT});
        Contents c = contentsOf(built->bytes);
        // The readable picture is there; the damaged one is in no file and on no page.
        EXPECT_EQ(c.images, std::vector<std::string>{"OEBPS/images/img-1.png"});
        // The kept picture is referenced from its page by a path relative to OEBPS.
        EXPECT_NE(c.pages.find("src=\"images/img-1.png\""), std::string::npos);
        // The second chapter is written as 002-chapter.xhtml and has no img element left in it.
        EXPECT_EQ(c.page["OEBPS/002-chapter.xhtml"].find("<img"), std::string::npos);
        // The alt text is gone as well, which shows the whole img element was dropped and not only
        // its src.
        EXPECT_EQ(c.pages.find("A wave"), std::string::npos);
        EXPECT_EQ(c.pages.find("data:image"), std::string::npos);
        // The paragraphs around the removed picture stay.
        EXPECT_NE(c.pages.find("The tide."), std::string::npos);
        expectValid(built->bytes, "damaged-picture");
    }
}

// Uses damagedPictures()[1] across kobo epub3, generic epub2 and tolino epub3.
TEST(EpubWarnings, EveryFormatLeavesTheDamagedPictureOut) {
    const std::string damaged = damagedPictures()[1].address;
    for (auto [platform, format] : {std::pair{"kobo", "epub3"}, {"generic", "epub2"}, {"tolino", "epub3"}}) {
        SCOPED_TRACE(std::string(platform) + " " + format);
        auto built = ebook::buildEpub(twoChapters(damaged), on(platform, format));
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_EQ(built->warnings, std::vector<std::string>{SECOND_CHAPTER_LEFT_OUT});
        // One image file, the readable one, whatever the platform or format.
        EXPECT_EQ(contentsOf(built->bytes).images.size(), 1u);
        expectValid(built->bytes, std::string("damaged-") + platform + "-" + format);
    }
}

// damagedPictures()[0] replaces every picture: once in element 1 and twice in element 2. The
// expected list has one warning per element, in element order, so two bad pictures in one element
// still give one message.
TEST(EpubWarnings, EachElementUsingTheDamagedPictureIsNamedOnce) {
    const std::string damaged = damagedPictures()[0].address;
    Json book = twoChapters(damaged);
    book["elements"][0]["html"] = "<p>One.</p><p><img src=\"" + damaged + "\" alt=\"\"></p>";
    book["elements"][1]["html"] = "<p>Two.</p><p><img src=\"" + damaged + "\" alt=\"\"></p><p>Three.</p><p><img src=\"" +
                                  damaged + "\" alt=\"\"></p>";
    auto built = ebook::buildEpub(book, on("apple"));
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built->warnings,
              (std::vector<std::string>{"A picture in “The Lamp” (element 1) couldn’t be read, so it was left out.",
                                        SECOND_CHAPTER_LEFT_OUT}));
    // GOOD is no longer used, so no image file is written at all.
    EXPECT_TRUE(contentsOf(built->bytes).images.empty());
}

// A fullimage element is appended as element 3 with a damaged image. ensureDefaults runs again so
// the new element gets its defaults.
TEST(EpubWarnings, AFullPagePictureThatCannotBeReadLeavesItsPageWithoutIt) {
    Json book = twoChapters(GOOD);
    book["elements"].push_back({{"id", "map"}, {"type", "fullimage"}, {"title", "The Harbour"},
                                {"image", damagedPictures()[2].address}, {"alt", "A map"}});
    model::ensureDefaults(book);
    auto built = ebook::buildEpub(book, on("generic"));
    ASSERT_TRUE(built.ok()) << built.error();
    // The only warning names the full-page element by its title and its position, 3.
    EXPECT_EQ(built->warnings,
              std::vector<std::string>{"A picture in “The Harbour” (element 3) couldn’t be read, so it was left out."});
    Contents c = contentsOf(built->bytes);
    EXPECT_EQ(c.pages.find("A map"), std::string::npos);
    // Neither the alt text nor any svg property in the manifest remains, so nothing of the
    // picture's markup reaches the package.
    EXPECT_EQ(c.opf.find("properties=\"svg\""), std::string::npos);
    expectValid(built->bytes, "damaged-full-page");
}

// Tried on generic, kindle and tolino with the kindleCover option on. An unreadable cover yields
// exactly UNREADABLE_COVER_WARNING, no cover-image item in the package and no page marked
// epub:type cover.
TEST(EpubWarnings, ACoverThatCannotBeReadLeavesTheEbookWithoutOne) {
    const std::string damaged = damagedPictures()[1].address;
    for (const char* platform : {"generic", "kindle", "tolino"}) {
        SCOPED_TRACE(platform);
        Json book = twoChapters(GOOD);
        book["cover"] = damaged;
        book["opts"] = {{"kindleCover", true}};
        auto built = ebook::buildEpub(book, on(platform));
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_EQ(built->warnings, std::vector<std::string>{ebook::UNREADABLE_COVER_WARNING});
        Contents c = contentsOf(built->bytes);
        EXPECT_EQ(c.opf.find("cover-image"), std::string::npos);
        EXPECT_EQ(c.pages.find("epub:type=\"cover\""), std::string::npos);
        expectValid(built->bytes, std::string("damaged-cover-") + platform);
    }
    // A readable cover is no warning.
    Json book = twoChapters(GOOD);
    book["cover"] = GOOD;
    auto built = ebook::buildEpub(book, on("generic"));
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_TRUE(built->warnings.empty());
    // With a readable cover, cover-image is present, which shows the absence checks above are not
    // passing by default.
    EXPECT_NE(contentsOf(built->bytes).opf.find("cover-image"), std::string::npos);
}

// Built for kindle. A title of spaces or "Untitled" counts as no title. An author of spaces counts
// as no author, even with an aut co-author. An edt contributor clears the author warning, and when
// both are missing the title warning comes first.
TEST(EpubWarnings, StoresNeedATitleAndAnAuthor) {
    struct Case {
        const char* title;
        const char* author;
        Json contributors;
        std::vector<std::string> want;
    };
    const std::string T = ebook::NO_TITLE_WARNING, A = ebook::NO_AUTHOR_WARNING;
    const Case cases[] = {
        {"Harbour Lights", "Mara Quill", Json::array(), {}},
        {"", "Mara Quill", Json::array(), {T}},
        {"   ", "Mara Quill", Json::array(), {T}},
        {"Untitled", "Mara Quill", Json::array(), {T}},
        {"Harbour Lights", "", Json::array(), {A}},
        {"Harbour Lights", " ", Json::array({{{"name", "Co Writer"}, {"role", "aut"}}}), {A}},
        // An edited book names its editor where the author would be.
        {"Harbour Lights", "", Json::array({{{"name", "Ed Itor"}, {"role", "edt"}}}), {}},
        {"", "", Json::array(), {T, A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("title “") + c.title + "”, author “" + c.author + "”");
        Json book = twoChapters(GOOD);
        book["title"] = c.title;
        book["author"] = c.author;
        book["contributors"] = c.contributors;
        auto built = ebook::buildEpub(book, on("kindle"));
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_EQ(built->warnings, c.want);
        // Each case still produces a package; the warnings never stop the build.
        EXPECT_FALSE(built->bytes.empty());
    }
}

// A book without an author still builds a valid package for every store:
// no creator is named rather than an empty one, which epubcheck refuses.
TEST(EpubWarnings, ABookWithoutAnAuthorNamesNoEmptyCreator) {
    // Runs every case on every platform with epub3 and on generic with epub2. Only the first case
    // is sent to epubcheck.
    struct Case {
        const char* how;
        Json contributors;
        std::vector<std::string> creators;  // the dc:creator texts, in order
        bool validate;                      // epubcheck each store's file (slow)
    };
    const Case cases[] = {
        {"nobody", Json::array(), {}, true},
        {"only a co-author", Json::array({{{"name", "Co Writer"}, {"role", "aut"}}}), {"Co Writer"}, false},
        {"a nameless editor", Json::array({{{"name", " "}, {"role", "edt"}}}), {}, false},
    };
    // Captures the text of each dc:creator element, whatever attributes it carries.
    const std::regex creator("<dc:creator[^>]*>([^<]*)</dc:creator>");
    std::vector<std::pair<std::string, std::string>> targets;
    for (const std::string& platform : ebook::PLATFORM_ORDER()) targets.emplace_back(platform, "epub3");
    targets.emplace_back("generic", "epub2");
    for (const Case& c : cases) {
        for (const auto& [platform, format] : targets) {
            SCOPED_TRACE(std::string(c.how) + ", " + platform + " " + format);
            Json book = twoChapters(GOOD);
            book["author"] = "";
            book["contributors"] = c.contributors;
            auto built = ebook::buildEpub(book, on(platform, format));
            ASSERT_TRUE(built.ok()) << built.error();
            // Each case expects only NO_AUTHOR_WARNING, including the case with an aut co-author
            // and the one with an editor named by a single space.
            EXPECT_EQ(built->warnings, std::vector<std::string>{ebook::NO_AUTHOR_WARNING});
            const std::string opf = contentsOf(built->bytes).opf;
            std::vector<std::string> creators;
            // Collects the creator texts in document order; a package with no creator gives an
            // empty list, as the nobody case expects.
            for (std::sregex_iterator m(opf.begin(), opf.end(), creator), end; m != end; ++m)
                creators.push_back((*m)[1]);
            EXPECT_EQ(creators, c.creators) << opf;
            // An empty self-closing creator element is not written either.
            EXPECT_EQ(opf.find("<dc:creator/>"), std::string::npos);
            // No "#creator" text appears, so nothing in the package refers to a creator id.
            EXPECT_EQ(opf.find("#creator"), std::string::npos) << opf;
            if (c.validate) expectValid(built->bytes, std::string("no-author-") + platform + "-" + format);
        }
    }
}
