#include <gtest/gtest.h>

#include "core/base/ids.h"
#include "core/model/book.h"
#include "helpers.h"

using namespace orvelle;
using namespace orvelle::testing;

TEST(BlankBook, Contents) {
    Json open = bookOf({});
    open["author"] = "Ann & Lee";
    // workspace and wsOff are copied from the second argument. When it is not given, as on the
    // last line of this test, the key is absent.
    Json ws = {{"workspace", "fiction"}, {"wsOff", Json::array({"codex"})}};
    Json book = model::blankBook(&open, &ws);
    EXPECT_EQ(book["title"], "Untitled");
    EXPECT_EQ(book["author"], "Ann & Lee");
    EXPECT_EQ(book["language"], "en");
    EXPECT_EQ(book["smartQuotes"], true);
    EXPECT_EQ(book["workspace"], "fiction");
    EXPECT_EQ(book["wsOff"], Json::array({"codex"}));
    EXPECT_EQ(typesOf(book), (std::vector<std::string>{"title", "copyright", "toc", "chapter"}));
    EXPECT_EQ(book["elements"][1]["html"],
              "<p>Copyright © " + std::to_string(currentYear()) + " Ann &amp; Lee</p><p>All rights reserved.</p>");
    EXPECT_EQ(book["elements"][3]["title"], "");

    // An open book whose author is the sample book's placeholder name gives an empty author, so
    // that placeholder is not carried into a new book.
    open["author"] = "Sample Author";
    EXPECT_EQ(model::blankBook(&open)["author"], "");
    EXPECT_FALSE(model::blankBook().contains("workspace"));
}

TEST(BlankBook, ForAnAuthorProfile) {
    // With an empty second argument, the profile's first language is used, and the rights line is
    // written in that language.
    Json profile = {{"id", "p1"}, {"name", "Greta Berg"}, {"languages", Json::array({"sv"})}};
    Json book = model::newBookFor(profile, "");
    EXPECT_EQ(book["author"], "Greta Berg");
    EXPECT_EQ(book["profileId"], "p1");
    EXPECT_EQ(book["language"], "sv");
    EXPECT_EQ(book["elements"][1]["html"], "<p>Copyright © " + std::to_string(currentYear()) +
                                               " Greta Berg</p><p>Alla rättigheter förbehållna.</p>");
    // A non-empty language argument takes precedence over the profile's languages.
    EXPECT_EQ(model::newBookFor(profile, "de")["language"], "de");
}

TEST(SampleBook, IsTheBookTheLibraryRecognises) {
    Json book = model::sampleBook();
    EXPECT_TRUE(model::isSampleBook(book));
    EXPECT_EQ(book["seriesName"], "Harbour Bakes");
    EXPECT_EQ(book["seriesNumber"], "1");
    EXPECT_EQ(book["styleId"], "harbor");
    // There are sixteen elements, and the indexes below count from this list: 5 is the toc, 7 and
    // 10 are parts, 14 is about, and 15 is alsoby.
    EXPECT_EQ(typesOf(book),
              (std::vector<std::string>{"halftitle", "title", "copyright", "dedication", "epigraph", "toc", "prologue",
                                        "part", "chapter", "chapter", "part", "chapter", "epilogue",
                                        "acknowledgments", "about", "alsoby"}));
    const Json& els = book["elements"];
    EXPECT_EQ(els[5]["title"], "{contents}");
    EXPECT_EQ(els[5]["tocOptions"]["chaptersInParts"], true);
    EXPECT_EQ(els[7]["title"], "The Crossing");
    EXPECT_EQ(els[8]["title"], "The Keeper’s Kitchen");
    EXPECT_EQ(els[9]["title"], "Never Before Dawn");
    EXPECT_EQ(els[10]["title"], "The Market");
    EXPECT_EQ(els[11]["title"], "The Harbour Market");
    EXPECT_EQ(els[15]["excludeCurrent"], true);
    std::vector<std::string> services;
    // Each social link on the sample's about page must carry a value, unlike the empty ones that
    // newElement creates.
    for (const Json& s : els[14]["socials"]) {
        services.push_back(s["service"]);
        EXPECT_FALSE(s["value"].get<std::string>().empty());
    }
    EXPECT_EQ(services, (std::vector<std::string>{"instagram", "facebook", "bookbub"}));
    // The content shows off the special blocks.
    std::string all;
    for (const Json& e : els) all += e["html"].get<std::string>();
    // Each mark is searched for in the joined HTML of all elements, so it may sit in any element.
    // The streamed mark names the one that was not found.
    for (const char* mark : {"class=\"texts\"", "class=\"me\"", "class=\"them\"", "class=\"contact\"",
                             "class=\"note\"", "<hr>", "class=\"verse\"", "class=\"attribution\"", "<p><br></p>",
                             "Copyright © 2026 Sample Author", "class=\"store-link\""})
        EXPECT_NE(all.find(mark), std::string::npos) << mark;
    // Identifiers are fresh and distinct.
    auto ids = idsOf(book);
    // After sorting, unique returns the end iterator only when no id occurs twice.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(SampleBook, SurvivesLoadingUnchanged) {
    Json book = model::sampleBook();
    // Defaults are applied both before and after migrate, so the comparison shows that migration
    // changes nothing that ensureDefaults would not restore.
    model::ensureDefaults(book);
    auto loaded = model::migrate(book);
    ASSERT_TRUE(loaded.has_value());
    model::ensureDefaults(*loaded);
    EXPECT_EQ(*loaded, book);
}
