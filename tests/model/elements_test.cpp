/*
 * Tests edits at the element level on JSON books: the defaults and context of newElement, the
 * placement rules of addElement, the partOf and volumeOf lookups, changeType, mergeWithNext,
 * removeElements, editionKindOfLabel and ensureBookId. Fixtures come from el and bookOf, so every
 * element starts with an id, a type, an empty title and empty html. Failing operations return a
 * result whose error text is compared exactly, and refused merges are checked to leave the book
 * untouched.
 */
#include <gtest/gtest.h>

#include "core/base/ids.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "helpers.h"

using namespace orvelle;
using namespace orvelle::testing;

TEST(NewElement, EveryTypeGetsItsDefaults) {
    // TYPES() is walked as a JSON object that maps each type name to its info, and every listed
    // type must build with an id and its own type.
    for (auto& [type, info] : model::TYPES().items()) {
        Json e = model::newElement(type);
        EXPECT_EQ(e["type"], type);
        EXPECT_FALSE(e["id"].get<std::string>().empty());
        // alsoby is left out here because its html is a list of store links, which the next test
        // checks.
        if (type != "alsoby") {
            // Types of the text kind start with one empty paragraph so there is somewhere to type;
            // every other kind starts with no html.
            EXPECT_EQ(e["html"], info["kind"] == "text" ? "<p><br></p>" : "") << type;
        }
        EXPECT_EQ(e["title"], info["title"]) << type;
    }
}

TEST(NewElement, SpecialContent) {
    Json alsoby = model::newElement("alsoby");
    EXPECT_EQ(alsoby["html"],
              "<p><a class=\"store-link\" data-ids=\"{}\">Book Title 1</a></p>"
              "<p><a class=\"store-link\" data-ids=\"{}\">Book Title 2</a></p>"
              "<p><a class=\"store-link\" data-ids=\"{}\">Book Title 3</a></p>");
    Json about = model::newElement("about");
    // The about element starts with three social services in this fixed order, each with an empty
    // value.
    EXPECT_EQ(about["socials"], Json::parse(R"([{"service":"instagram","value":""},{"service":"facebook","value":""},
                                                {"service":"tiktok","value":""}])"));
    // A new toc shows chapters inside their parts by default.
    EXPECT_EQ(model::newElement("toc")["tocOptions"], Json({{"chaptersInParts", true}}));
}

TEST(NewElement, AboutTakesTheOpenBooksLanguageAndProfileLinks) {
    Json book = bookOf({});
    book["language"] = "de";
    book["terms"] = {{"about", "Own words"}};  // the book's override is not used for the title
    // The author is matched to a profile with surrounding spaces trimmed and case ignored, so it
    // links to p2 and not to the first profile.
    book["author"] = "  Ann Lee ";
    Json profiles = Json::array({Json{{"id", "p1"}, {"name", "Someone"}}, Json{{"id", "p2"}, {"name", "ann lee"}}});
    // The second argument passes the open book and the profile list; the title then follows the
    // book's German language.
    Json about = model::newElement("about", {&book, &profiles});
    EXPECT_EQ(about["title"], "Über {author}");
    EXPECT_EQ(about["linked"], Json({{"pid", "p2"}}));

    Json alsoby = model::newElement("alsoby", {&book, &profiles});
    EXPECT_EQ(alsoby["linked"], Json({{"pid", "p2"}}));
    EXPECT_EQ(alsoby["excludeCurrent"], true);

    // An explicit profileId takes precedence over name matching, so p1 is linked even though the
    // author's name matches p2.
    book["profileId"] = "p1";
    EXPECT_EQ(model::newElement("newsletter", {&book, &profiles})["linked"], Json({{"pid", "p1"}}));

    // With autoBack set to false, no link is added, even though a profile matches.
    book["autoBack"] = false;
    EXPECT_FALSE(model::newElement("about", {&book, &profiles}).contains("linked"));
}

TEST(AddElement, Placement) {
    // title, copyright, toc, chapter a, chapter b, epilogue, about
    auto sample = [] {
        return bookOf({el("title", "t"), el("copyright", "c"), el("toc", "toc"), el("chapter", "a"),
                       el("chapter", "b"), el("epilogue", "e"), el("about", "ab")});
    };
    // selected -1 means nothing is selected. In that case a chapter goes before the first body
    // element, the same as when the title page is selected. With about (index 6) selected, a
    // chapter lands at 5, ahead of the epilogue, which is the first element of back matter.
    struct Case {
        std::string type;
        int selected;
        int expected;
    } cases[] = {
        {"acknowledgments", 3, 7},   // back matter always goes at the end
        {"chapter", 0, 3},           // title page selected: before the first body element
        {"chapter", 3, 4},           // after the selected chapter
        {"chapter", 6, 5},           // never after the first back-matter element
        {"chapter", -1, 3},
        {"dedication", 4, 2},        // front order: after copyright, before toc
        {"halftitle", 4, 0},
        {"foreword", 0, 3},          // ranks after the ordered front types
        {"fullimage", 0, 1},         // right after the selection, wherever it is
        {"uncategorized", 6, 7},
        {"part", 1, 3},
    };
    // Each insertion must grow the book by exactly one, and the returned index must hold the new
    // type.
    for (const Case& c : cases) {
        Json book = sample();
        int at = model::addElement(book, c.type, c.selected);
        EXPECT_EQ(at, c.expected) << c.type << " selected " << c.selected;
        EXPECT_EQ(book["elements"][at]["type"], c.type);
        EXPECT_EQ(book["elements"].size(), 8u);
    }
}

TEST(AddElement, EmptyBookAndFrontOnlyBook) {
    Json empty = bookOf({});
    // An empty book takes its first element at index 0.
    EXPECT_EQ(model::addElement(empty, "chapter", -1), 0);
    Json front = bookOf({el("title", "t")});
    // A halftitle ranks before the title page, so it takes index 0. With it selected, the chapter
    // then goes past both front elements, to index 2.
    EXPECT_EQ(model::addElement(front, "halftitle", 0), 0);
    EXPECT_EQ(model::addElement(front, "chapter", 0), 2);
}

TEST(AddElement, JoinsTheVolumeItLandsIn) {
    // Volume membership is the vol field naming the volume element's id. Chapter x at index 4 lies
    // outside volume v.
    auto sample = [] {
        return bookOf({el("title", "t"), el("volume", "v"), el("chapter", "a", {{"vol", "v"}}),
                       el("chapter", "b", {{"vol", "v"}}), el("chapter", "x"), el("epilogue", "e")});
    };
    Json book = sample();
    // After chapter a, the new chapter lands at 3, between two members of v, so it gets vol v.
    int at = model::addElement(book, "chapter", 2);
    EXPECT_EQ(book["elements"][at]["vol"], "v");

    book = sample();
    at = model::addElement(book, "chapter", 1);  // right after the volume itself
    EXPECT_EQ(book["elements"][at]["vol"], "v");

    book = sample();
    at = model::addElement(book, "chapter", 4);  // after an element outside the volume
    EXPECT_FALSE(book["elements"][at].contains("vol"));

    book = sample();
    // A volume never receives a vol field, even when it lands among a volume's chapters.
    at = model::addElement(book, "volume", 3);
    EXPECT_FALSE(book["elements"][at].contains("vol"));

    // A copy that names an existing volume keeps it; one naming a volume that
    // isn't in this book follows the place it lands in.
    book = sample();
    Json copy = el("chapter", "old", {{"vol", "v"}, {"title", "Copied"}});
    // The copied element gets a fresh id but keeps its title. Its vol is kept because volume v
    // exists in this book.
    at = model::addElement(book, "chapter", 4, &copy);
    EXPECT_EQ(book["elements"][at]["vol"], "v");
    EXPECT_NE(book["elements"][at]["id"], "old");
    EXPECT_EQ(book["elements"][at]["title"], "Copied");
    copy["vol"] = "elsewhere";
    book = sample();
    at = model::addElement(book, "chapter", 4, &copy);
    EXPECT_FALSE(book["elements"][at].contains("vol"));
}

TEST(Structure, PartsAndVolumes) {
    // The elements are indexed 0 part p, 1 a, 2 fullimage, 3 prologue, 4 b, 5 volume v, 6 c (vol
    // v), 7 volume w and 8 d (vol v).
    Json book = bookOf({el("part", "p"), el("chapter", "a"), el("fullimage", "f"), el("prologue", "pr"),
                        el("chapter", "b"), el("volume", "v"), el("chapter", "c", {{"vol", "v"}}),
                        el("volume", "w"), el("chapter", "d", {{"vol", "v"}})});
    // partOf returns the index of the part an element belongs to, or -1. A fullimage stays within
    // the part.
    EXPECT_EQ(model::partOf(book, 1), 0);
    EXPECT_EQ(model::partOf(book, 2), 0);
    EXPECT_EQ(model::partOf(book, 3), -1);  // a prologue is not a part member
    EXPECT_EQ(model::partOf(book, 4), -1);  // the prologue ended the part
    // c comes right after v and names it, so v is returned.
    EXPECT_EQ(model::volumeOf(book, 6), "v");
    EXPECT_EQ(model::volumeOf(book, 8), "");  // names v, but the nearest volume is w
}

TEST(ChangeType, KeepsTheHeadingAndFillsWhatTheNewTypeNeeds) {
    Json book = bookOf({el("chapter", "a"), el("chapter", "b", {{"showHeading", false}, {"includeIn", "print"}})});
    // The fourth argument is the heading that becomes the new title. A successful result carries a
    // message with the new type's display name.
    auto msg = model::changeType(book, 0, "uncategorized", "Chapter 1");
    ASSERT_TRUE(msg.ok());
    EXPECT_EQ(*msg, "Converted to Uncategorized");
    EXPECT_EQ(book["elements"][0]["title"], "Chapter 1");
    // The chapter's empty html becomes the new type's empty-paragraph default.
    EXPECT_EQ(book["elements"][0]["html"], "<p><br></p>");

    // Changing to a part drops the chapter-only fields showHeading and includeIn.
    ASSERT_TRUE(model::changeType(book, 1, "part", "Chapter 2").ok());
    EXPECT_EQ(book["elements"][1]["title"], "");  // a part still shows a number
    EXPECT_FALSE(book["elements"][1].contains("showHeading"));
    EXPECT_FALSE(book["elements"][1].contains("includeIn"));

    // No heading is passed here; the toc gains its default tocOptions.
    ASSERT_TRUE(model::changeType(book, 1, "toc").ok());
    EXPECT_EQ(book["elements"][1]["tocOptions"], Json({{"chaptersInParts", true}}));

    Json pic = bookOf({el("chapter", "p", {{"html", "<p>x</p><figure><img src=\"http://x/y.png\"><img "
                                                     "src=\"data:image/png;base64,QQ==\" alt=\"A cat\"></figure>"}})});
    // The fullimage takes the embedded data URI and its alt text, not the image linked over http.
    ASSERT_TRUE(model::changeType(pic, 0, "fullimage").ok());
    EXPECT_EQ(pic["elements"][0]["image"], "data:image/png;base64,QQ==");
    EXPECT_EQ(pic["elements"][0]["alt"], "A cat");

    Json about = bookOf({el("chapter", "a")});
    about["language"] = "fr";
    // The default about title follows the book's language, French here.
    ASSERT_TRUE(model::changeType(about, 0, "about").ok());
    EXPECT_EQ(about["elements"][0]["title"], "À propos de l’auteur");

    // An unknown type is refused, and so is an index past the end of a one-element book.
    EXPECT_FALSE(model::changeType(about, 0, "nonsense").ok());
    EXPECT_FALSE(model::changeType(about, 5, "chapter").ok());
}

TEST(Merge, MessagesAndRefusals) {
    // The elements are indexed 0 chapter One, 1 part, 2 chapter Two, 3 title page and 4 chapter
    // Last.
    Json book = bookOf({el("chapter", "a", {{"title", "One"}}), el("part", "p", {{"title", "Part"}}),
                        el("chapter", "b", {{"title", "Two"}}), el("title", "t"), el("chapter", "c", {{"title", "Last"}})});
    struct Case {
        int index;
        std::string error;
    } cases[] = {
        {1, "Select a chapter first, then merge it with the one after it."},
        {-1, "Select a chapter first, then merge it with the one after it."},
        {0, "“One” is followed by a part, which can’t be merged into it. Select the chapter before the one you want to join."},
        {2, "“Two” is followed by “Title Page”, which can’t be merged into it. Select the chapter before the one you want to join."},
        {4, "“Last” is the last element, so there’s nothing after it to merge."},
    };
    // Each merge runs on a copy, so a refusal can be compared with the untouched original.
    for (const Case& c : cases) {
        Json copy = book;
        auto r = model::mergeWithNext(copy, c.index);
        ASSERT_FALSE(r.ok()) << c.index;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(copy, book) << "a refused merge changes nothing";
    }
}

TEST(Merge, TitleBecomesASubheadAndCommentsFollow) {
    Json book = bookOf({el("chapter", "a", {{"title", "One"}, {"html", "<p>First</p>"}}),
                        el("epilogue", "b", {{"title", "After & <more>"}, {"html", "<p>Second</p>"}})});
    // Comments are keyed by comment id, and el names their element. After the merge they must
    // point to the element that remains.
    book["comments"] = {{"m1", {{"el", "b"}, {"text", "hm"}}}};
    auto r = model::mergeWithNext(book, 0);
    ASSERT_TRUE(r.ok());
    // The second element's title is quoted raw in the message but escaped inside the subhead h2.
    EXPECT_EQ(*r, "Merged “After & <more>” into this chapter");
    EXPECT_EQ(book["elements"].size(), 1u);
    EXPECT_EQ(book["elements"][0]["html"],
              "<p>First</p><h2 class=\"subhead\">After &amp; &lt;more&gt;</h2><p>Second</p>");
    EXPECT_EQ(book["comments"]["m1"]["el"], "a");
}

TEST(Merge, RejoiningASplitParagraph) {
    // splitFrom with mid true marks b as split from a in the middle of a paragraph.
    Json book = bookOf({el("chapter", "a", {{"title", "One"}, {"html", "<p>Intro</p><p>The sea was</p>"}}),
                        el("chapter", "b", {{"title", ""}, {"splitFrom", {{"id", "a"}, {"mid", true}}},
                                            {"html", "<p> <em>calm</em> today.</p><p>Next</p>"}})});
    auto r = model::mergeWithNext(book, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "Joined “Chapter” back into this chapter");
    // Because mid is true, a's last paragraph and b's first are joined into one by dropping the
    // tags between them. The message says Chapter because b's title is empty.
    EXPECT_EQ(book["elements"][0]["html"], "<p>Intro</p><p>The sea was <em>calm</em> today.</p><p>Next</p>");

    Json whole = bookOf({el("chapter", "a", {{"html", "<p>A</p>"}}),
                         el("chapter", "b", {{"title", "Named"}, {"splitFrom", {{"id", "a"}, {"mid", false}}},
                                             {"html", "<p>B</p>"}})});
    // With mid false, the html is simply concatenated.
    ASSERT_TRUE(model::mergeWithNext(whole, 0).ok());
    EXPECT_EQ(whole["elements"][0]["html"], "<p>A</p><p>B</p>");  // a rejoin adds no subhead
}

TEST(Remove, KeepsAtLeastOneElement) {
    Json book = bookOf({el("chapter", "a"), el("chapter", "b"), el("chapter", "c")});
    // Removing every element is refused, and the book keeps all three.
    auto all = model::removeElements(book, {0, 1, 2});
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error(), "A book needs at least one element: keep one of them.");
    EXPECT_EQ(book["elements"].size(), 3u);

    // The order of the indexes does not matter. The result is the index to select after the
    // removal.
    auto sel = model::removeElements(book, {2, 1});
    ASSERT_TRUE(sel.ok());
    EXPECT_EQ(*sel, 0);  // the first removed position is past the end now: the last element
    EXPECT_EQ(idsOf(book), (std::vector<std::string>{"a"}));

    Json more = bookOf({el("chapter", "a"), el("chapter", "b"), el("chapter", "c")});
    // After b is removed, index 1 holds c and is still in range, so 1 is returned.
    EXPECT_EQ(*model::removeElements(more, {1}), 1);
}

TEST(EditionKind, FromTheLabel) {
    struct Case {
        const char* label;
        const char* kind;
    } cases[] = {{"", "ebook"},          {"Print", "print"},       {"Large PRINT", "print"},
                 {"Paperback", "print"}, {"hardback", "print"},    {"Hardcover", "print"},
                 {"Hard Cover", "print"}, {"hard  cover", "print"}, {"Hard-cover", "ebook"},
                 {"Box Set", "ebook"},   {"Ebook", "ebook"}};
    // Print words are matched ignoring case and runs of spaces, and a word inside a longer label
    // also counts, as in Large PRINT. Hard-cover with a hyphen does not match, and an empty label
    // gives ebook.
    for (const Case& c : cases) EXPECT_EQ(model::editionKindOfLabel(c.label), c.kind) << c.label;
}

TEST(BookId, AssignedOnceAndKept) {
    Json book = bookOf({});
    // The first call assigns an id that starts with b; later calls return the same id.
    std::string id = model::ensureBookId(book);
    ASSERT_EQ(id[0], 'b');
    EXPECT_GT(id.size(), 1u);
    EXPECT_EQ(model::ensureBookId(book), id);
}
