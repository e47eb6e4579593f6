/*
 * Checks the book model's loading rules on JSON built in place. migrate turns a stored value into
 * the current book shape or returns nothing, and ensureDefaults fills and repairs a book in place.
 * readCodex and quoteStyleOf read older fields in their newer form. Books come from the bookOf and
 * el helpers, and typesOf lists element types in order so a whole layout compares in one
 * assertion. Each test builds its own book, and migrate's optional result is checked with
 * has_value before it is used.
 */
#include <gtest/gtest.h>

#include "core/base/ids.h"
#include "core/model/book.h"
#include "helpers.h"

using namespace orvelle;
using namespace orvelle::testing;

TEST(Migrate, NothingThatIsNotABook) {
    // Every text here parses as JSON, yet migrate is expected to refuse each one: null, an empty
    // object or array, a bare string or number, and objects whose chapters or elements field is an
    // object rather than an array.
    for (const char* text : {"null", "{}", "[]", "\"book\"", "42", R"({"title":"x","chapters":{}})",
                             R"({"elements":{},"title":"x"})"}) {
        auto data = json::parse(text);
        // ASSERT stops on a parse failure, so the migrate check only ever sees parsed data; the
        // streamed text names the failing case.
        ASSERT_TRUE(data.ok()) << text;
        EXPECT_FALSE(model::migrate(*data).has_value()) << text;
    }
}

TEST(Migrate, FirstStorageShapeBecomesABook) {
    Json old = {{"title", "Old Book"},
                {"author", "Ann <Lee>"},
                {"styleId", "harbor"},
                {"uuid", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                {"copyright", "Copyright 2019 Ann\n\n  All rights reserved.  \n"},
                {"savedAt", 1700000000000},
                {"chapters", Json::array({Json{{"id", "c1"}, {"title", "One"}, {"html", "<p>First</p>"}},
                                          Json{{"title", "Two"}, {"html", "<p>Second</p>"}}})}};
    auto book = model::migrate(old);
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ(typesOf(*book), (std::vector<std::string>{"title", "copyright", "chapter", "chapter"}));
    const Json& els = (*book)["elements"];
    EXPECT_EQ(els[1]["title"], "Copyright");
    EXPECT_EQ(els[1]["html"], "<p>Copyright 2019 Ann</p><p>All rights reserved.</p>");
    // A chapter that had an id keeps it; the second chapter had none and is expected to get a
    // non-empty one.
    EXPECT_EQ(els[2]["id"], "c1");
    EXPECT_EQ(els[2]["title"], "One");
    EXPECT_EQ(els[2]["html"], "<p>First</p>");
    EXPECT_FALSE(els[3]["id"].get<std::string>().empty());
    // The author's angle brackets survive as text, with no HTML escaping.
    EXPECT_EQ((*book)["author"], "Ann <Lee>");
    // Fields the old shape lacked come back as empty values: an empty subtitle and an empty opts
    // object.
    EXPECT_EQ((*book)["subtitle"], "");
    EXPECT_EQ((*book)["opts"], Json::object());
    EXPECT_EQ((*book)["styleId"], "harbor");
    EXPECT_EQ((*book)["uuid"], "0f8fad5b-d9cb-469f-a165-70867728950e");
    // Fields the old shape carried beyond the named ones survive.
    EXPECT_EQ((*book)["savedAt"], 1700000000000);
    EXPECT_FALSE(book->contains("chapters"));
    EXPECT_FALSE(book->contains("copyright"));
}

TEST(Migrate, CurrentBookKeepsUnknownFields) {
    // The element carries a field the model does not name, holding a nested object, to show that
    // unknown data is kept at element level as well as at book level.
    Json book = bookOf({el("chapter", "a", {{"html", "<p>Hi</p>"}, {"futureField", {{"x", 1}}}})});
    book["somethingNew"] = Json::array({1, "two"});
    // A book already in the current shape is still expected to come back from migrate rather than
    // be refused.
    auto out = model::migrate(book);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)["somethingNew"], Json::array({1, "two"}));
    EXPECT_EQ((*out)["elements"][0]["futureField"], Json({{"x", 1}}));
    EXPECT_EQ((*out)["elements"][0]["html"], "<p>Hi</p>");
}

TEST(EnsureDefaults, FillsWhatIsAbsentAndKeepsWhatIsSet) {
    Json book = bookOf({el("chapter", "a")});
    // A null counts as absent: smartQuotes is expected to be filled in as true below.
    book["smartQuotes"] = nullptr;
    model::ensureDefaults(book);
    EXPECT_EQ(book["opts"], Json::object());
    // Defaults are whole values, so equality catches any drift: five platform names in this order
    // and a store object of three keys.
    EXPECT_EQ(book["platforms"], Json::array({"kindle", "apple", "nook", "kobo", "google"}));
    EXPECT_EQ(book["store"], Json({{"amazonStore", "com"}, {"amazonTag", ""}, {"appleToken", ""}}));
    EXPECT_EQ(book["numbering"], Json({{"initial", 1}, {"resetParts", false}}));
    EXPECT_EQ(book["language"], "en");
    EXPECT_EQ(book["terms"], Json::object());
    EXPECT_EQ(book["contributors"], Json::array());
    EXPECT_EQ(book["smartQuotes"], true);

    // The second book sets three defaulted fields itself, including smartQuotes as false, which
    // must not be mistaken for absent.
    Json set = bookOf({el("chapter", "a")});
    set["smartQuotes"] = false;
    set["language"] = "de";
    set["platforms"] = Json::array({"kobo"});
    model::ensureDefaults(set);
    EXPECT_EQ(set["smartQuotes"], false);
    EXPECT_EQ(set["language"], "de");
    EXPECT_EQ(set["platforms"], Json::array({"kobo"}));
}

TEST(EnsureDefaults, ElementTypesOldAndNewer) {
    // Each case gives one element, the type it should end with, and the newerType it should carry,
    // if any.
    struct Case {
        Json element;
        std::string type;
        Json newerType;  // null: absent
    } cases[] = {
        {el("sneakpeek", "a"), "uncategorized", nullptr},
        {el("marginalia", "b"), "uncategorized", "marginalia"},
        // A version that knows the type gives it back.
        {el("uncategorized", "c", {{"newerType", "chapter"}}), "chapter", nullptr},
        // Still unknown here: kept for the version that knows it.
        {el("uncategorized", "d", {{"newerType", "marginalia"}}), "uncategorized", "marginalia"},
        {el("", "e"), "uncategorized", nullptr},
        {Json{{"id", "f"}, {"type", 7}}, "uncategorized", nullptr},
    };
    // sneakpeek becomes uncategorized with nothing kept, while marginalia becomes uncategorized
    // with its name saved in newerType. An empty type and the number 7 both fall back to
    // uncategorized.
    for (auto& c : cases) {
        Json book = bookOf({c.element});
        model::ensureDefaults(book);
        const Json& e = book["elements"][0];
        EXPECT_EQ(e["type"], c.type) << c.element.dump();
        // A null newerType in the case requires the key to be gone, not set to null.
        if (c.newerType.is_null()) EXPECT_FALSE(e.contains("newerType")) << c.element.dump();
        else EXPECT_EQ(e["newerType"], c.newerType) << c.element.dump();
    }
}

TEST(EnsureDefaults, ElementsThatCannotBeUsedAreRepaired) {
    // The added entries are a null, a bare string and an object with no id; only the last can be
    // used as an element.
    Json book = bookOf({el("chapter", "a")});
    book["elements"].push_back(nullptr);
    book["elements"].push_back("text");
    book["elements"].push_back(Json{{"type", "chapter"}, {"title", "No id"}});
    model::ensureDefaults(book);
    // The null and the string are dropped, leaving the first chapter and the repaired one, in that
    // order.
    ASSERT_EQ(book["elements"].size(), 2u);
    EXPECT_EQ(book["elements"][1]["title"], "No id");
    // The element without an id is expected to receive a non-empty one rather than be dropped.
    EXPECT_FALSE(book["elements"][1]["id"].get<std::string>().empty());
}

TEST(EnsureDefaults, DuplicateFramesMerge) {
    // Element a points at bg2 and bg4, b at bg1 and c at bg3, so after the merge every reference
    // must land on a frame that still exists.
    Json book = bookOf({el("chapter", "a", {{"bg", {{"page", "bg2"}, {"border", "bg4"}}}}),
                        el("chapter", "b", {{"bg", {{"heading", "bg1"}}}}),
                        el("chapter", "c", {{"bg", {{"border", "bg3"}}}})});
    // bg1 and bg2 are both page frames with different names; bg3 and bg4 are both border frames
    // with no name.
    book["backgrounds"] = Json::array({Json{{"id", "bg1"}, {"kind", "page"}, {"name", "Paper"}},
                                       Json{{"id", "bg2"}, {"kind", "page"}, {"name", "Other"}},
                                       Json{{"id", "bg3"}, {"kind", "border"}},
                                       Json{{"id", "bg4"}, {"kind", "border"}}});
    model::ensureDefaults(book);
    // Only the first of each pair stays: bg2 is expected to fold into bg1 and bg4 into bg3, even
    // though the names differ.
    ASSERT_EQ(book["backgrounds"].size(), 2u);
    EXPECT_EQ(book["backgrounds"][0]["id"], "bg1");
    EXPECT_EQ(book["backgrounds"][1]["id"], "bg3");
    // Element a's references are rewritten to the frames that remain; b and c already pointed at
    // them and are left as they were.
    EXPECT_EQ(book["elements"][0]["bg"], Json({{"page", "bg1"}, {"border", "bg3"}}));
    EXPECT_EQ(book["elements"][1]["bg"], Json({{"heading", "bg1"}}));
    EXPECT_EQ(book["elements"][2]["bg"], Json({{"border", "bg3"}}));
}

TEST(EnsureDefaults, PartsHoldingAPictureBecomeVolumes) {
    // The figure has leading spaces, so detecting a picture-only part has to look past white
    // space.
    const std::string figure = "  <figure class=\"image\"><img src=\"data:image/png;base64,AAAA\"></figure>";
    // Part v1 holds only the picture and is followed by an uncategorized page with the same title,
    // a hidden heading and no toc entry; p1 is a part of plain text.
    Json book = bookOf({el("title", "t"),
                        el("part", "v1", {{"html", figure}, {"numbered", false}, {"title", "Book One"}}),
                        el("uncategorized", "u1", {{"title", "Book One"}, {"showHeading", false}, {"toc", false},
                                                   {"html", "<p>Intro</p>"}}),
                        el("chapter", "c1"),
                        el("part", "p1", {{"html", "<p>A plain part</p>"}}),
                        el("chapter", "c2"),
                        el("part", "v2", {{"html", figure}}),
                        el("chapter", "c3"),
                        el("epilogue", "e"),
                        el("chapter", "c4")});
    model::ensureDefaults(book);
    // Only the parts whose html is the figure become volumes; p1 stays a part.
    EXPECT_EQ(typesOf(book), (std::vector<std::string>{"title", "volume", "uncategorized", "chapter", "part",
                                                       "chapter", "volume", "chapter", "epilogue", "chapter"}));
    const Json& els = book["elements"];
    // The numbered flag is dropped from a part that becomes a volume.
    EXPECT_FALSE(els[1].contains("numbered"));
    // Elements 2 to 5 (the twin page, c1, the plain part p1 and c2) all belong to v1 until the
    // next volume, and v2 then takes c3.
    for (int i : {2, 3, 4, 5}) EXPECT_EQ(els[i]["vol"], "v1") << i;
    EXPECT_EQ(els[7]["vol"], "v2");
    // Neither the epilogue nor c4 after it is placed in v2, so the volume's run ends at the
    // epilogue.
    EXPECT_FALSE(els[8].contains("vol"));
    EXPECT_FALSE(els[9].contains("vol"));
    // The volume's own text was not empty, so its twin page stays.
    EXPECT_EQ(els[2]["html"], "<p>Intro</p>");
}

TEST(EnsureDefaults, VolumeTakesTheTextOfItsTwinAndItsCover) {
    // Here the volume has no html but a cover, and its twin page shares its title, hides its
    // heading, has no toc entry and holds its own text.
    Json book = bookOf({el("volume", "v", {{"title", "Book One"}, {"cover", "data:image/png;base64,QUJD"}}),
                        el("uncategorized", "u", {{"title", "Book One"}, {"vol", "v"}, {"showHeading", false},
                                                  {"toc", false}, {"html", "<p>Twin</p>"}}),
                        el("chapter", "c", {{"vol", "v"}})});
    model::ensureDefaults(book);
    // The twin page is removed once its text has moved into the volume.
    EXPECT_EQ(typesOf(book), (std::vector<std::string>{"volume", "chapter"}));
    const Json& vol = book["elements"][0];
    // The cover field is used up: its data URL goes into a figure at the head of the volume's
    // html, followed by the twin's paragraph.
    EXPECT_FALSE(vol.contains("cover"));
    EXPECT_EQ(vol["html"],
              "<figure class=\"image\" contenteditable=\"false\" data-kind=\"photo\" data-size=\"4\" "
              "data-page=\"1\"><img src=\"data:image/png;base64,QUJD\" alt=\"\"></figure><p>Twin</p>");
}

TEST(Codex, OlderCharactersMoveIntoTheCodex) {
    Json book = bookOf({el("chapter", "a")});
    // The codex already holds a place, so the old character must be added after it, not replace
    // it.
    book["codex"] = Json::array({Json{{"id", "x"}, {"type", "place"}}});
    book["characters"] = Json::array({Json{{"id", "y"}, {"name", "Nell"}}});
    // readCodex returns a reference into the book and moves the older characters array into the
    // codex as it reads.
    Json& codex = model::readCodex(book);
    ASSERT_EQ(codex.size(), 2u);
    // The moved entry gains the type character and keeps its own fields.
    EXPECT_EQ(codex[1]["type"], "character");
    EXPECT_EQ(codex[1]["name"], "Nell");
    EXPECT_FALSE(book.contains("characters"));
}

TEST(QuoteStyle, OlderNameReadsAsTheNewOne) {
    // guillemets is expected to read as angle-in, low to pass through unchanged, and a missing
    // quoteStyle to read as an empty string.
    EXPECT_EQ(model::quoteStyleOf(Json{{"quoteStyle", "guillemets"}}), "angle-in");
    EXPECT_EQ(model::quoteStyleOf(Json{{"quoteStyle", "low"}}), "low");
    EXPECT_EQ(model::quoteStyleOf(Json::object()), "");
}
