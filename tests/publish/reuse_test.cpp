// Reused pages, sneak peeks and box sets.
#include <gtest/gtest.h>

#include <map>

#include <set>

#include "core/base/html.h"
#include "core/publish/reuse.h"

namespace orvelle::publish {
namespace {

// Builds an element with only the four fields the reuse code reads; each test adds any other field
// it needs.
Json el(std::string id, std::string type, std::string title, std::string html) {
    return Json{{"id", id}, {"type", type}, {"title", title}, {"html", html}};
}

// Builds a book whose author is fixed; the sneak-peek intro text and the box-set author check both
// read that field back.
Json book(std::string id, std::string title, Json elements) {
    return Json{{"id", id}, {"title", title}, {"author", "Jane Quill"}, {"elements", elements}};
}

// The expected strings pin reuseHash to fixed values, including for a title with accents, curly
// quotes and an emoji, so any change to how content is hashed shows up here.
TEST(ReuseHash, MatchesThePageAndIgnoresThisBooksOwnFields) {
    // The value the page computes for the same element.
    Json sample = {{"id", "a"}, {"type", "chapter"}, {"title", "Één — “x” 😀"}, {"html", "<p>Hi</p>"}, {"n", 2.5},
                   {"status", "draft"}};
    EXPECT_EQ(reuseHash(sample), "1w7nhda");
    // An empty object still hashes to a fixed value, which is pinned as well.
    EXPECT_EQ(reuseHash(Json::object()), "nf0rvp");

    Json planned = sample;
    // Each listed field is set to the same dummy text. The hash does not move, so every one of
    // these per-book fields is left out of the hash, while the one-character html edit below does
    // change it.
    for (const char* field : {"id", "reuse", "fromImport", "excludeCurrent", "vol", "status", "label", "synopsis", "pov",
                              "when", "snapshots"})
        planned[field] = "changed";
    EXPECT_EQ(reuseHash(planned), reuseHash(sample));
    planned["html"] = "<p>Hi!</p>";
    EXPECT_NE(reuseHash(planned), reuseHash(sample));
}

// updateReused takes content and unknown extra fields from the source element. It keeps this
// book's id, type, title (because of ownTitle), planning fields, snapshots and output settings,
// and it refreshes the signature and book title in the reuse link.
TEST(UpdateReused, TakesTheSourceAndKeepsThisBooksSettingsNotesAndLink) {
    Json source = book("src", "Source", Json::array());
    Json srcEl = el("s1", "chapter", "Source Title", "<p>New<sup class=\"noteref\" data-note=\"n1\"></sup></p>");
    srcEl["status"] = "final";
    srcEl["synopsis"] = "source plan";
    srcEl["extra"] = 1;
    // The source's note n1 has the current text, and the target has an older copy under the same
    // id that the update must overwrite.
    source["notes"] = {{"n1", {{"kind", "foot"}, {"html", "<p>fresh</p>"}}}};

    Json mine = el("m1", "uncategorized", "My Title", "<p>Old</p>");
    // ownTitle true is what keeps "My Title". The sig and bookTitle values are placeholders that
    // the update replaces.
    mine["reuse"] = {{"book", "src"}, {"el", "s1"}, {"bookTitle", "Old"}, {"sig", "x"}, {"ownTitle", true}};
    for (const char* field : {"status", "label", "synopsis", "pov", "when"}) mine[field] = std::string("mine ") + field;
    mine["snapshots"] = Json::array({{{"at", 1}}});
    mine["includeIn"] = "ebook";
    mine["beginOn"] = "right";
    Json target = book("t", "Target", Json::array({mine}));
    target["notes"] = {{"n1", {{"kind", "foot"}, {"html", "<p>stale</p>"}}}};

    // The element is passed by reference into the same book it belongs to, so the update changes
    // target in place, notes included.
    updateReused(target, target["elements"][0], srcEl, source);
    const Json& got = target["elements"][0];
    EXPECT_EQ(got["html"], srcEl["html"]);
    EXPECT_EQ(got["extra"], 1);
    EXPECT_EQ(got["id"], "m1");
    EXPECT_EQ(got["type"], "uncategorized");
    EXPECT_EQ(got["title"], "My Title");
    EXPECT_EQ(got["status"], "mine status");
    EXPECT_EQ(got["synopsis"], "mine synopsis");
    EXPECT_EQ(got["snapshots"], Json::array({{{"at", 1}}}));
    EXPECT_EQ(got["includeIn"], "ebook");
    EXPECT_EQ(got["beginOn"], "right");
    EXPECT_EQ(got["reuse"]["book"], "src");
    EXPECT_EQ(got["reuse"]["el"], "s1");
    EXPECT_EQ(got["reuse"]["ownTitle"], true);
    // The stored signature becomes the source element's hash, which is the value checkReuse later
    // compares against.
    EXPECT_EQ(got["reuse"]["sig"], reuseHash(srcEl));
    EXPECT_EQ(got["reuse"]["bookTitle"], "Source");
    EXPECT_EQ(target["notes"]["n1"]["html"], "<p>fresh</p>");

    // A note id another page of this book cites stays that page's note.
    target["elements"].push_back(el("other", "chapter", "", "<p>x<sup class=\"noteref\" data-note=\"n1\"></sup></p>"));
    // A second page of the target now cites n1 with its own text. Updating the reused page must
    // leave that note alone, so the incoming note goes under a new id and the reused page's
    // reference is rewritten to it.
    target["notes"]["n1"] = {{"kind", "foot"}, {"html", "<p>other book's note</p>"}};
    updateReused(target, target["elements"][0], srcEl, source);
    EXPECT_EQ(target["notes"]["n1"]["html"], "<p>other book's note</p>");
    // The new id is found by reading the rewritten reference back out of the updated html.
    auto fragment = html::parseFragment(target["elements"][0]["html"].get<std::string>());
    const std::string renamed = fragment->querySelector("[data-note]")->attrOr("data-note");
    EXPECT_NE(renamed, "n1");
    EXPECT_EQ(target["notes"][renamed]["html"], "<p>fresh</p>");
    // Removes the extra page so the last check runs on the one-element book again.
    target["elements"].erase(1);

    // Without its own title the page follows the source's.
    target["elements"][0]["reuse"].erase("ownTitle");
    // With ownTitle erased, the update copies the source element's title.
    updateReused(target, target["elements"][0], srcEl, source);
    EXPECT_EQ(target["elements"][0]["title"], "Source Title");
}

// checkReuse returns one status for each linked element, in element order. The unlinked "own"
// element adds no entry, so five elements give four statuses.
TEST(CheckReuse, TellsOkChangedAndMissing) {
    Json src = book("src", "Source", Json::array({el("s1", "chapter", "A", "<p>a</p>"), el("s2", "chapter", "B", "<p>b</p>")}));
    // Makes a linked element whose reuse record names a source book, a source element and a stored
    // signature.
    auto reused = [&](std::string id, std::string srcBook, std::string srcEl, std::string sig) {
        Json e = el(id, "chapter", "", "");
        e["reuse"] = {{"book", srcBook}, {"el", srcEl}, {"bookTitle", "Old Name"}, {"sig", sig}};
        return e;
    };
    // r1 stores the current hash, so it is ok. r2 stores a stale value, so it is changed. r3 names
    // an element the source lacks and r4 a book the map lacks, so both are missing.
    Json target = book("t", "T", Json::array({reused("r1", "src", "s1", reuseHash(src["elements"][0])),
                                              reused("r2", "src", "s2", "stale"), reused("r3", "src", "s9", "x"),
                                              reused("r4", "gone", "s1", "x"), el("own", "chapter", "", "")}));
    Json status = checkReuse(target, {{"src", src}});
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[0]["status"], "ok");
    EXPECT_EQ(status[1]["status"], "changed");
    EXPECT_EQ(status[2]["status"], "missing");
    EXPECT_EQ(status[3]["status"], "missing");
    // checkReuse also writes the source book's current title into each link, so it changes target
    // as well as reporting.
    EXPECT_EQ(target["elements"][0]["reuse"]["bookTitle"], "Source");

    // A status label or synopsis edited in the source is not a change.
    src["elements"][0]["status"] = "done";
    src["elements"][0]["synopsis"] = "now planned";
    EXPECT_EQ(checkReuse(target, {{"src", src}})[0]["status"], "ok");

    // Only r2 is both changed and backed by a present source, so one element is updated, and after
    // that its status is ok.
    EXPECT_EQ(updateAllReused(target, {{"src", src}}), 1);
    EXPECT_EQ(checkReuse(target, {{"src", src}})[1]["status"], "ok");
    // detachReused removes the reuse record and returns true only for an element that had one; the
    // unlinked element gives false.
    EXPECT_TRUE(detachReused(target, "r3"));
    EXPECT_FALSE(target["elements"][2].contains("reuse"));
    EXPECT_FALSE(detachReused(target, "own"));
}

TEST(ReuseElements, ReplacesOnePerBookPagesAndPlacesChapters) {
    Json src = book("src", "Source", Json::array({el("a1", "about", "About", "<p>Src bio</p>"),
                                                  el("c1", "chapter", "Shared", "<p>x<sup class=\"noteref\" data-note=\"n7\"></sup></p>")}));
    src["notes"] = {{"n7", {{"kind", "end"}, {"html", "<p>note</p>"}}}};
    Json target = book("t", "T", Json::array({el("t1", "title", "", ""), el("ch", "chapter", "One", "<p>1</p>"),
                                              el("ab", "about", "About", "<p>Mine</p>")}));
    // true makes linked copies. With -1 the chapter goes before the target's first chapter, so
    // after the title page. The about page, of which a book has one, replaces the target's own
    // under a new id.
    ReuseOutcome out = reuseElements(target, src, {"a1", "c1"}, true, -1);
    EXPECT_EQ(out.message,
              "Reused 2 elements from “Source”; it takes the place of this book’s own page (History keeps the old one)");
    const Json& els = target["elements"];
    // Three target elements plus the one added chapter make four, because the about page is
    // replaced rather than added.
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(els[1]["id"], "c1");  // before the first chapter
    EXPECT_EQ(els[1]["reuse"]["sig"], reuseHash(src["elements"][1]));
    EXPECT_EQ(els[3]["type"], "about");  // in place of this book's own
    EXPECT_NE(els[3]["id"], "ab");
    EXPECT_EQ(els[3]["html"], "<p>Src bio</p>");
    // The reused chapter cites n7, so that note is copied into the target's notes.
    EXPECT_TRUE(target["notes"].contains("n7"));

    // false gives unlinked copies, and 0 places the chapter after element 0.
    Json copy = book("t2", "T2", Json::array({el("ch", "chapter", "One", "")}));
    EXPECT_EQ(reuseElements(copy, src, {"c1"}, false, 0).message, "Copied 1 element from “Source”");
    EXPECT_FALSE(copy["elements"][1].contains("reuse"));  // after the chosen chapter, not linked
}

TEST(ShareMap, FindsUsersAndWordsTheOutcome) {
    Json user = book("u1", "U", Json::array({el("x", "chapter", "", "")}));
    user["elements"][0]["reuse"] = {{"book", "src"}, {"el", "s1"}, {"sig", "old"}};
    user["elements"].push_back(Json{{"id", "l"}, {"type", "about"}, {"linked", {{"pid", "pA"}}}});
    // shareEntry turns a book into a share-map entry; its linked list pairs each linked element's
    // pid with that element's type.
    Json entry = shareEntry(user, 5);
    EXPECT_EQ(entry["linked"], Json::array({{{"pid", "pA"}, {"type", "about"}}}));
    // The map is keyed by book id. u1 stores the old signature, u2 already has the new one, and
    // the source book itself reuses nothing.
    Json map = {{"u1", entry}, {"u2", {{"at", 1}, {"reuses", {{{"book", "src"}, {"el", "s1"}, {"sig", "new"}}}}}},
                {"src", {{"at", -1}, {"reuses", Json::array()}}}};
    // reuseUsers lists the books that reuse src/s1 and flags changed when the stored signature
    // differs from the given one: u1 has "old", so it is changed; u2 has "new", so it is not.
    Json users = reuseUsers(map, "src", "s1", "new");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0], (Json{{"id", "u1"}, {"changed", true}}));
    EXPECT_EQ(users[1], (Json{{"id", "u2"}, {"changed", false}}));

    // Titles are shown in curly quotes and joined with commas. When nothing was updated the text
    // says "no books" and then names the books that failed.
    EXPECT_EQ(sharedUpdateMessage("Map", {"A", "B"}, {}), "Updated “Map” in “A”, “B”.");
    EXPECT_EQ(sharedUpdateMessage("Map", {}, {"C"}), "Updated “Map” in no books. Couldn’t update “C”: open it and use Update there.");
    // Eight titles show as the first six plus a count of the rest: 8 − 6 = 2 more.
    EXPECT_EQ(titleList({"1", "2", "3", "4", "5", "6", "7", "8"}), "“1”, “2”, “3”, “4”, “5”, “6” and 2 more");
}

// addSneakPeek inserts an intro page, linked copies of the chosen chapters and a buy page after
// the last chapter. A second call replaces the earlier peek.
TEST(SneakPeek, AddsLinkedChaptersOnceAndKeepsTheBuyLinkCurrent) {
    Json src = book("src", "Next Tale", Json::array({el("p", "prologue", "", "<p>p</p>"), el("c1", "chapter", "", "<p>1</p>"),
                                                     el("c2", "chapter", "Storm", "<p>2</p>"), el("c3", "chapter", "", "<p>3</p>")}));
    Json target = book("t", "This", Json::array({el("c", "chapter", "", "<p>mine</p>"), el("ab", "about", "", "")}));
    // An empty title argument gives the default title, which is built from the source book's
    // title.
    auto message = addSneakPeek(target, src, {"c1", "c2"}, "");
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(*message, "Added a sneak peek of “Next Tale” (2 chapters) after your last chapter.");
    const Json& els = target["elements"];
    // Two target elements plus the intro, two chapters and buy page make six, and the about page
    // stays after the peek.
    ASSERT_EQ(els.size(), 6u);
    EXPECT_EQ(els[1]["title"], "A Preview of Next Tale");
    EXPECT_EQ(els[1]["html"], "<p>Turn the page for the first two chapters of <em>Next Tale</em>, by Jane Quill.</p>");
    // An untitled source chapter gets a numbered title and ownTitle, so later updates keep it. A
    // titled chapter has no ownTitle and keeps following the source.
    EXPECT_EQ(els[2]["title"], "Chapter One");
    EXPECT_EQ(els[2]["reuse"]["ownTitle"], true);
    EXPECT_EQ(els[3]["title"], "Storm");
    EXPECT_FALSE(els[3]["reuse"].contains("ownTitle"));
    EXPECT_EQ(els[4]["peek"]["role"], "buy");
    EXPECT_EQ(els[5]["id"], "ab");

    // The new peek removes the four old peek elements and adds an intro, one chapter and a buy
    // page: 6 − 4 + 3 = 5. The given title replaces the default.
    ASSERT_TRUE(addSneakPeek(target, src, {"c3"}, "Coming Soon").ok());
    EXPECT_EQ(target["elements"].size(), 5u);  // the first peek went
    EXPECT_EQ(target["elements"][1]["title"], "Coming Soon");

    // After the source gains a store identifier, refreshPeekLinks rewrites the buy page to contain
    // it and returns the number of pages changed; a second run has nothing to change and returns
    // 0.
    src["storeIds"] = {{"kindle", {{"id", "B0ABC12345"}}}};
    EXPECT_EQ(refreshPeekLinks(target, {{"src", src}}), 1);
    EXPECT_NE(target["elements"][3]["html"].get<std::string>().find("B0ABC12345"), std::string::npos);
    EXPECT_EQ(refreshPeekLinks(target, {{"src", src}}), 0);

    // A source book without any chapter elements gives an error result instead of a message.
    Json empty = book("e", "Empty", Json::array({el("x", "about", "", "")}));
    auto none = addSneakPeek(target, empty, {"x"}, "");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "“Empty” has no chapters yet.");
}

TEST(PeekSources, OffersOwnBooksByFitThenOtherAuthors) {
    // Each index entry defaults to savedAt 100, and any extra fields are copied over it.
    auto entry = [](std::string id, std::string title, std::string author, Json extra = Json::object()) {
        Json e = {{"id", id}, {"title", title}, {"author", author}, {"savedAt", 100}};
        for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
        return e;
    };
    // "me" is the book itself and "dup" has the same title once trimmed and lower-cased; neither
    // appears among the own books. The two "Same" entries are saved 60000 ms apart, which is one
    // minute.
    Json index = Json::array({entry("me", "This", "Jane"), entry("dup", " this ", "Jane"),
                              entry("de", "Deutsch", "Jane", {{"language", "de"}}),
                              entry("s3", "Three", "Jane", {{"seriesName", "Tides"}, {"seriesNumber", "3"}}),
                              entry("s2", "Two", "Jane", {{"seriesName", "Tides"}, {"seriesNumber", "2"}}),
                              entry("p", "Print", "Jane", {{"editionLabel", "Paperback"}}),
                              entry("new", "Newer", "Jane", {{"savedAt", 200}}),
                              entry("z", "Zed", "Zoe"), entry("a1", "Beta", "Al"), entry("a2", "Alpha", "Al"),
                              entry("c1", "Same", "Cy", {{"savedAt", 1797000000000}}),
                              entry("c2", "Same", "Cy", {{"savedAt", 1797000060000}})});
    // The book shares the series name with s2 and s3, so they come first, ordered by series
    // number. Of the rest, the entry with the newer savedAt leads.
    Json book = {{"id", "me"}, {"title", "This"}, {"author", "Jane"}, {"seriesName", "Tides"}, {"elements", Json::array()}};
    Json out = peekSources(book, index, Json::array());
    std::vector<std::string> own, others;
    for (const Json& e : out["own"]) own.push_back(e["id"]);
    for (const Json& e : out["others"]) others.push_back(e["name"]);
    // Other authors' books are sorted by name. Same-titled books are told apart by their saved
    // time.
    EXPECT_EQ(own, (std::vector<std::string>{"s2", "s3", "new", "p", "de"}));
    EXPECT_EQ(others, (std::vector<std::string>{"Alpha · Ebook edition", "Beta · Ebook edition",
                                                "Same · Ebook edition · 2026-12-11 14:40",
                                                "Same · Ebook edition · 2026-12-11 14:41", "Zed · Ebook edition"}));
    // Own books are named by their edition text too: the label without a
    // trailing "edition", after the language for a book not in English.
    std::map<std::string, std::string> names;
    for (const Json& e : out["own"]) names[e["id"]] = e["name"];
    EXPECT_EQ(names["p"], "Print · Paperback edition");
    EXPECT_EQ(names["de"], "Deutsch · German ebook edition");
    // A label ending in "Edition", whatever its case, loses that word and is lower-cased after the
    // language name.
    Json labelled = Json::array({entry("h", "Hard", "Jane", {{"editionLabel", "Hardcover Edition"}, {"language", "fr"}})});
    EXPECT_EQ(peekSources(book, labelled, Json::array())["own"][0]["name"], "Hard · French hardcover edition");
    EXPECT_EQ(out["heading"], "Books by Jane");
    // An empty index leaves no other authors, which gives the explanatory message.
    EXPECT_EQ(peekSources(book, Json::array(), Json::array())["othersMessage"],
              "There are no books by other authors in the Library yet.");
}

// Every note reference of the book, and whether each resolves.
std::vector<std::string> noteRefs(const Json& b) {
    // Collects every data-note value, element by element in document order and with duplicates
    // kept, so the box-set test can both count and de-duplicate them.
    std::vector<std::string> refs;
    for (const Json& e : b["elements"]) {
        auto fragment = html::parseFragment(e.value("html", ""));
        for (html::Node* ref : fragment->querySelectorAll("[data-note]")) refs.push_back(ref->attrOr("data-note"));
    }
    return refs;
}

TEST(BoxSet, MergesBooksWithUniqueNoteIdsAndSeriesTitle) {
    auto volumeBook = [](std::string id, std::string title, std::string number) {
        Json b = book(id, title, Json::array({el("t", "title", "", ""), el("cp", "copyright", "", "<p>c</p>"),
                                              el("c1", "chapter", "", "<p>a<sup class=\"noteref\" data-note=\"n1\"></sup></p>"),
                                              el("ab", "about", "", "<p>bio</p>")}));
        b["seriesName"] = "Tides";
        b["seriesNumber"] = number;
        b["profileId"] = "pA";
        b["notes"] = {{"n1", {{"kind", "end"}, {"html", "<p>" + title + "</p>"}}}};
        return b;
    };
    // The second book is a duplicate of the first: same note id.
    std::vector<Json> books = {volumeBook("b1", "Dawn", "1"), volumeBook("b2", "Dusk", "2"), volumeBook("b3", "Noon", "3")};
    Json profiles = Json::array({{{"id", "pA"}, {"name", "Jane Quill"}}});
    // With an empty per-book list, every chapter keeps a reuse link to its own book. In the mixed
    // call below, false for the first book leaves its chapter unlinked.
    Json box = createBoxSet(books, {}, profiles);
    // A shared series name with numbers 1 and 3 gives the range "1–3" with an en dash.
    EXPECT_EQ(box["title"], "Tides: Books 1\u20133");
    EXPECT_EQ(box["seriesNumber"], "1\u20133");
    EXPECT_EQ(box["boxSet"], true);
    EXPECT_EQ(box["profileId"], "pA");
    EXPECT_EQ(box["endnotesAdded"], true);

    // There are three references and all are distinct: the shared n1 is renamed per volume, and in
    // volume order each id still leads to its own book's note text, the book's title.
    std::vector<std::string> refs = noteRefs(box);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(std::set<std::string>(refs.begin(), refs.end()).size(), 3u);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        ASSERT_TRUE(box["notes"].contains(refs[i]));
        EXPECT_EQ(box["notes"][refs[i]]["html"], "<p>" + books[i]["title"].get<std::string>() + "</p>");
    }
    std::vector<std::string> types;
    for (const Json& e : box["elements"]) types.push_back(e["type"]);
    // Front matter appears once and a contents page is added. Each book's chapter follows its own
    // volume divider, then come the gathered endnotes and one about page.
    EXPECT_EQ(types, (std::vector<std::string>{"title", "copyright", "toc", "volume", "chapter", "volume", "chapter",
                                               "volume", "chapter", "endnotes", "about"}));
    const Json& chapter = box["elements"][4];
    // A chapter's vol field holds the id of the volume divider before it.
    EXPECT_EQ(chapter["vol"], box["elements"][3]["id"]);
    EXPECT_EQ(chapter["reuse"]["book"], "b1");
    EXPECT_EQ(chapter["reuse"]["el"], "c1");
    EXPECT_EQ(box["elements"][10]["linked"]["pid"], "pA");

    // Changing the second book's series, author and profile makes the title fall back to "Box
    // Set". The first book's author stays the author, and the differing author becomes a
    // contributor with role "aut".
    books[1]["seriesName"] = "Other";
    books[1]["author"] = "Bo";
    books[1].erase("profileId");
    Json mixed = createBoxSet(books, {false, false, true}, profiles);
    EXPECT_EQ(mixed["title"], "Box Set");
    EXPECT_EQ(mixed["author"], "Jane Quill");
    EXPECT_EQ(mixed["contributors"], Json::array({{{"name", "Bo"}, {"role", "aut"}}}));
    EXPECT_FALSE(mixed["elements"][4].contains("reuse"));
    // The about page is no longer linked to a profile once one book lacks profileId.
    EXPECT_FALSE(mixed["elements"].back().contains("linked"));
}

}  // namespace
}  // namespace orvelle::publish
