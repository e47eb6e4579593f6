// The Codex over a whole book: mentions as whole words with literal names,
// near misses, renaming everywhere, the Glossary page, merging, removing and
// the series copies meeting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/aids/codex.h"
#include "core/commands/registry.h"

namespace orvelle::aids {
namespace {

using json::Json;

// Builds a chapter element with only the fields the Codex functions read here: id, type, title,
// and the html that storyTexts turns into plain text.
Json chapter(const std::string& id, const std::string& title, const std::string& html) {
    return Json{{"id", id}, {"type", "chapter"}, {"title", title}, {"html", html}};
}

// Builds a character entry. The aliases default to an empty list, so every entry made here carries
// an "aliases" array even when it has none.
Json entry(const std::string& id, const std::string& name, std::vector<std::string> aliases = {}) {
    return Json{{"id", id}, {"type", "character"}, {"name", name}, {"aliases", aliases}};
}

// Each case gives one entry, one text and the number of mentions expected in that text, covering
// word edges, case, aliases and pattern characters inside names.
TEST(CodexMentions, WholeWordsCaseAndLiteralNames) {
    struct Case {
        const char* what;
        Json entry;
        const char* text;
        std::size_t expect;
    };
    // In the first case "Tam" counts in "Tam" and "Tam’s" but not inside "Tamsin", giving 2. In
    // the second, a lower-case "tam" finds "Tam" and "tam" but not "TAM", while a capitalised
    // "Tamsin" finds only its exact form. "Lizzy Bennet" counts once, not also as "Lizzy", so the
    // three come from Elizabeth, Lizzy Bennet and the last Lizzy.
    const Case cases[] = {
        {"not inside a longer name", entry("c1", "Tam"), "Tam met Tamsin and Tam’s dog.", 2},
        {"lower-case name matches capitalised", entry("c1", "tam"), "Tam and tam, not TAM.", 2},
        {"case-sensitive", entry("c1", "Tamsin"), "tamsin TAMSIN Tamsin", 1},
        {"aliases count too, longest first", entry("c1", "Elizabeth", {"Lizzy", "Lizzy Bennet"}), "Elizabeth, Lizzy Bennet and Lizzy.", 3},
        {"regex characters are literal", entry("c1", "R2.D2"), "R2.D2 and R2xD2 and R2-D2.", 1},
        {"brackets and stars", entry("c1", "(Star*)"), "The (Star*) shone; Star did not.", 1},
        {"digits end a word", entry("c1", "Ada"), "Ada2 and 2Ada and Ada.", 1},
        {"empty names never match", entry("c1", "  ", {""}), "Anything at all", 0},
    };
    for (const Case& c : cases) {
        // The case's text is passed as the first and third of three texts, with an empty one
        // between. So per holds one count for each text, and the total must be twice the single
        // count.
        const Mentions m = charMentions(c.entry, {c.text, "", c.text});
        EXPECT_EQ(m.total, 2 * c.expect) << c.what;
        // This is an ASSERT so that the per[0] and per[1] reads below stay in range.
        ASSERT_EQ(m.per.size(), 3u);
        EXPECT_EQ(m.per[0], c.expect) << c.what;
        EXPECT_EQ(m.per[1], 0u) << c.what;
    }
}

// The book has a title element and one chapter. The chapter is titled "Tamsin Rises", and its html
// splits "Tam" and "sin" across two paragraphs.
TEST(CodexMentions, StoryTextsCarryTitlesAndEndBlocks) {
    Json book{{"title", "B"},
              {"elements", Json::array({Json{{"id", "t"}, {"type", "title"}}, chapter("a", "Tamsin Rises", "<p>Ends with Tam</p><p>sin here</p>")})}};
    // One text comes back for each of the two elements, and the title element's text is empty, so
    // indexes line up with the book's elements.
    const auto texts = storyTexts(book);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "");
    // Paragraphs never run together into a new word.
    EXPECT_EQ(charMentions(entry("c", "Tamsin"), texts).total, 1u);
    // "Tamsin" is found once, and that once can only be the chapter title, since the paragraphs
    // don't join. "Tam" is found once, at the end of the first paragraph, because "sin" starts a
    // separate word.
    EXPECT_EQ(charMentions(entry("c", "Tam"), texts).total, 1u);
}

// lev1 is true when two words differ by one edit: a letter changed, dropped or added, or two
// neighbours swapped (Tamzin, Tamsn, Tamsins, Tasmin). Equal words and words two or more edits
// apart give false.
TEST(CodexVariants, OneEditApart) {
    struct Case {
        const char* a;
        const char* b;
        bool expect;
    };
    // "Élodie" against "Elodie" is one edit even though "É" takes two bytes in UTF-8, so the
    // comparison goes by character.
    const Case cases[] = {
        {"Tamsin", "Tamzin", true},   {"Tamsin", "Tamsn", true},    {"Tamsin", "Tamsins", true},
        {"Tamsin", "Tasmin", true},   {"Tamsin", "Tamsin", false},  {"Tamsin", "Tomzin", false},
        {"Tamsin", "Tam", false},     {"Élodie", "Elodie", true},   {"Tamsin", "Tmasni", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lev1(c.a, c.b), c.expect) << c.a << " / " << c.b;
}

// Only words near the entry's own name are reported. Tamzin is one edit from Tamsin and Gray one
// from Grey, so each word of the two-word name is compared on its own.
TEST(CodexVariants, NearMissesOfTheEntryOnly) {
    const Json codex = Json::array({entry("c1", "Tamsin Grey"), entry("c2", "Tamara")});
    const std::vector<std::string> texts = {"Tamsin met Tamzin. Tamzin’s cat. Tamsin's hat.", "", "Then Tamzin and Grey and Gray and Tamara."};
    const auto v = charVariants(codex[0], codex, texts);
    // Tamara is itself a Codex name; Gray is one letter from Grey.
    ASSERT_EQ(v.size(), 2u);
    // Tamzin counts three times: "Tamzin" and "Tamzin’s" in the first text, then "Tamzin" in the
    // third. Its element is 0, where it first appears. Gray appears only in the third text, hence
    // element 2.
    EXPECT_EQ(v[0].word, "Tamzin");
    EXPECT_EQ(v[0].count, 3u);
    EXPECT_EQ(v[0].element, 0u);
    EXPECT_EQ(v[1].word, "Gray");
    EXPECT_EQ(v[1].element, 2u);
}

// Of the capitalised words repeated in the story, only Mirela is proposed. Tamsin already has an
// entry, Hollis is part of the author's name, and Monday is left out. Rook also appears in lower
// case as "a rook", and Brenna appears only on the acknowledgments page.
TEST(CodexDetect, CandidateNames) {
    Json book{{"author", "Jane Hollis"},
              {"codex", Json::array({entry("c1", "Tamsin")})},
              {"elements", Json::array({chapter("a", "", "<p>Mirela ran. Mirela laughed. Tamsin ran. The dog ran. Hollis came. Hollis went.</p>"
                                                           "<p>Monday came. Monday went. Rook flew; a rook sat. Rook again.</p>"),
                                        Json{{"id", "b"}, {"type", "acknowledgments"}, {"html", "<p>Thanks Brenna and Brenna.</p>"}}})}};
    const auto found = detectNames(book, storyTexts(book));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Mirela");
    EXPECT_EQ(found[0].count, 2u);
}

// A last word such as Guild, Family, Sword, Harbour or Abbey sets the type. "Tamsin Harbour" is
// still proposed although Tamsin has an entry, and "The Reyes family" comes back capitalised as
// "Reyes Family". Marrow, also seen as "marrow", is not proposed.
TEST(CodexDetect, PlacesItemsLoreAndGroups) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin")})},
              {"elements", Json::array({chapter("a", "", "<p>She sailed from the Port of Saint Elmo at dawn. The Port of Saint Elmo slept.</p>"
                                                           "<p>They rode to Kestrel. He left Kestrel. Then back to Kestrel's gate.</p>"
                                                           "<p>The Blackwood Guild met. He drew the Ash Sword. The Long Dark came; the Long Dark ended.</p>"
                                                           "<p>The Reyes family came. Tamsin Harbour was there. Rowan Abbey stood.</p>"
                                                           "<p>Saw Marrow once. Marrow (marrow) was a word.</p>")})}};
    // Results go into a map keyed by name, so the comparison doesn't depend on the order in which
    // detectCodexThings returns them.
    std::map<std::string, std::pair<std::string, std::size_t>> got;
    for (const auto& t : detectCodexThings(book, storyTexts(book))) got[t.name] = {t.type, t.count};
    const std::map<std::string, std::pair<std::string, std::size_t>> want = {
        {"Port of Saint Elmo", {"lore", 2}},  // its last word has no type; "the" before it decides
        {"Kestrel", {"place", 3}},            // after "to" and "left", with its 's
        {"Blackwood Guild", {"group", 1}},
        {"Ash Sword", {"item", 1}},
        {"Long Dark", {"lore", 2}},
        {"Reyes Family", {"group", 1}},
        {"Tamsin Harbour", {"place", 1}},
        {"Rowan Abbey", {"place", 1}},
    };
    EXPECT_EQ(got, want);
}

// Renaming reaches chapter titles, html text, synopses and notes. It leaves attribute values,
// longer words such as Tamsina, MacTamsin and Tamsin2, the all-capitals subtitle, and elements
// marked reuse or linked as they were.
TEST(CodexRename, EverywhereAsWholeWordsOnly) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin", {"Tam"})})},
              {"notes", Json{{"n1", Json{{"html", "<p>Tamsin’s note, not Tamsina.</p>"}}}}},
              {"elements", Json::array({
                               chapter("a", "Tamsin Alone", "<p>Tamsin met <em>Tamsin</em>. TAMSIN! Tamsina and MacTamsin stay.</p>"
                                                            "<p class=\"Tamsin\"><a href=\"#Tamsin\">x</a> Tamsin2</p>"),
                               Json{{"id", "b"}, {"type", "chapter"}, {"html", "<p>Tamsin</p>"}, {"synopsis", "Tamsin sails"}, {"subtitle", "TAMSIN"}},
                               Json{{"id", "r"}, {"type", "chapter"}, {"html", "<p>Tamsin reused</p>"}, {"reuse", Json{{"book", "x"}}}},
                               Json{{"id", "l"}, {"type", "about"}, {"html", "<p>Tamsin linked</p>"}, {"linked", Json{{"pid", "p"}}}},
                           })}};
    // The last argument is the time stamp written into the entry's updatedAt.
    const RenameOutcome out = renameCharacter(book, "c1", "Tamsin", "Tamara", 42);
    ASSERT_TRUE(out.ok);
    const Json& els = book["elements"];
    EXPECT_EQ(els[0]["title"], "Tamara Alone");
    // The all-capitals "TAMSIN" in the html becomes "TAMARA", keeping its case. class="Tamsin" and
    // href="#Tamsin" stay, because attribute values are not treated as text.
    EXPECT_EQ(els[0]["html"], "<p>Tamara met <em>Tamara</em>. TAMARA! Tamsina and MacTamsin stay.</p>"
                              "<p class=\"Tamsin\"><a href=\"#Tamsin\">x</a> Tamsin2</p>");
    EXPECT_EQ(els[1]["html"], "<p>Tamara</p>");
    EXPECT_EQ(els[1]["synopsis"], "Tamara sails");
    EXPECT_EQ(els[1]["subtitle"], "TAMSIN");  // titles take the exact name only
    EXPECT_EQ(els[2]["html"], "<p>Tamsin reused</p>");
    EXPECT_EQ(els[3]["html"], "<p>Tamsin linked</p>");
    EXPECT_EQ(book["notes"]["n1"]["html"], "<p>Tamara’s note, not Tamsina.</p>");
    // The seven are the chapter title, three in the first chapter's html, then the second
    // chapter's html, its synopsis and the note.
    EXPECT_EQ(out.count, 7u);
    EXPECT_EQ(out.message, "Renamed 7 mentions of “Tamsin” to “Tamara”. Version history has the book from before.");
    EXPECT_EQ(book["codex"][0]["name"], "Tamara");
    EXPECT_EQ(book["codex"][0]["aliases"], Json::array({"Tam"}));
    EXPECT_EQ(book["codex"][0]["updatedAt"], 42);
}

// Renaming an alias replaces only that alias in the text, so "Tamsin Grey" stays. Yet the changed
// word Grey is also changed in the entry's main name, giving "Tamsin Black", while the other alias
// "Miss Grey" keeps it.
TEST(CodexRename, AliasAndItsWordsInTheMainName) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin Grey", {"Tam Grey", "Miss Grey"})})},
              {"elements", Json::array({chapter("a", "", "<p>Tam Grey came; Tamsin Grey stayed.</p>")})}};
    const RenameOutcome out = renameCharacter(book, "c1", "Tam Grey", "Tam Black", 1);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(book["elements"][0]["html"], "<p>Tam Black came; Tamsin Grey stayed.</p>");
    EXPECT_EQ(book["codex"][0]["aliases"], Json::array({"Tam Black", "Miss Grey"}));
    EXPECT_EQ(book["codex"][0]["name"], "Tamsin Black");
}

// Three refusals: an id with no entry, a name ("Tam") that is neither the entry's name nor one of
// its aliases, and a new name made only of spaces.
TEST(CodexRename, RefusesWhatIsNotTheEntrys) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin")})}, {"elements", Json::array({chapter("a", "", "<p>Tamsin</p>")})}};
    const Json before = book;
    EXPECT_FALSE(renameCharacter(book, "c9", "Tamsin", "X", 1).ok);
    EXPECT_FALSE(renameCharacter(book, "c1", "Tam", "X", 1).ok);
    EXPECT_FALSE(renameCharacter(book, "c1", "Tamsin", "  ", 1).ok);
    // Each refusal must leave the book exactly as copied before, so none of them edits part way.
    EXPECT_EQ(book, before);
}

// Entry c4 isn't marked and c5 has an empty name, so three entries reach the glossary.
TEST(CodexGlossary, EveryMarkedEntrySortedAndEscaped) {
    Json e1 = entry("c1", "Zephyr");
    e1["glossary"] = true;
    e1["glossaryText"] = "The west wind <gentle>";
    Json e2 = entry("c2", "Ébène");
    e2["glossary"] = true;
    e2["say"] = "ay-BEN";
    Json e3 = entry("c3", "apple");
    e3["glossary"] = true;
    e3["glossaryText"] = "A fruit & more";
    e3["say"] = "AP-ul";
    Json e4 = entry("c4", "Unlisted");
    Json e5 = entry("c5", "");
    e5["glossary"] = true;
    Json book{{"codex", Json::array({e1, e2, e3, e4, e5})},
              {"elements", Json::array({chapter("a", "One", "<p>x</p>"), Json{{"id", "ab"}, {"type", "about"}, {"html", ""}}})}};
    // The order is apple, Ébène, Zephyr, which byte order would not give, since "a" and "É" sort
    // after "Z" by byte. Each line has the name in bold and the say text in italics within
    // brackets. It adds ": " and the glossaryText only when there is one, with "<", ">" and "&"
    // escaped.
    EXPECT_EQ(glossaryHTML(book), "<p><strong>apple</strong> <em>(AP-ul)</em>: A fruit &amp; more</p>"
                                  "<p><strong>Ébène</strong> <em>(ay-BEN)</em></p>"
                                  "<p><strong>Zephyr</strong>: The west wind &lt;gentle&gt;</p>");
    GlossaryOutcome made = makeGlossaryPage(book);
    EXPECT_EQ(made.message, "Made the Glossary page with 3 entries.");
    // The new page goes in at index 1, after the chapter and before the about page, which moves to
    // index 2.
    ASSERT_EQ(made.index, 1);
    const Json& g = book["elements"][1];
    EXPECT_EQ(g["type"], "glossary");
    EXPECT_TRUE(g["fromCodex"].get<bool>());
    EXPECT_EQ(g["html"], glossaryHTML(book));
    EXPECT_EQ(book["elements"][2]["type"], "about");
    // A second time updates the same page.
    book["codex"][3]["glossary"] = true;
    // With c4 now marked, the same page at index 1 is rewritten rather than a second one added.
    // The book keeps three elements and the message says four entries.
    GlossaryOutcome again = makeGlossaryPage(book);
    EXPECT_EQ(again.message, "Updated the Glossary page with 4 entries.");
    EXPECT_EQ(again.index, 1);
    EXPECT_EQ(book["elements"].size(), 3u);
}

// With no entry marked, the index is -1, the message mentions the glossary, and the book is left
// exactly as it was.
TEST(CodexGlossary, NothingMarkedChangesNothing) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin")})}, {"elements", Json::array({chapter("a", "", "<p>x</p>")})}};
    const Json before = book;
    const GlossaryOutcome out = makeGlossaryPage(book);
    EXPECT_EQ(out.index, -1);
    EXPECT_NE(out.message.find("glossary"), std::string::npos);
    EXPECT_EQ(book, before);
}

// Merging c2 into c1 joins list fields without repeats and joins the notes. It takes fields the
// kept entry lacks from the other entry and moves references from c2 to c1.
TEST(CodexMerge, JoinsFieldsAndMovesPointOfView) {
    Json kept = entry("c1", "Tamsin", {"Tam"});
    kept["notes"] = "Brave.";
    Json other = entry("c2", "Tamzin", {"Tam", "T"});
    other["notes"] = "Red hair.";
    other["say"] = "TAM-zin";
    other["role"] = "main";
    other["glossary"] = true;
    Json book{{"codex", Json::array({kept, other})},
              {"elements", Json::array({Json{{"id", "a"}, {"type", "chapter"}, {"pov", "c2"}}})}};
    ASSERT_TRUE(codexMerge(book, "c1", {"c2"}, 5));
    ASSERT_EQ(book["codex"].size(), 1u);
    const Json& e = book["codex"][0];
    // The kept aliases come first, then the other entry's name, then its aliases. The second "Tam"
    // is dropped, giving Tam, Tamzin, T.
    EXPECT_EQ(e["aliases"], Json::array({"Tam", "Tamzin", "T"}));
    EXPECT_EQ(e["notes"], "Brave.\n\nRed hair.");
    EXPECT_EQ(e["say"], "TAM-zin");
    EXPECT_EQ(e["role"], "main");
    EXPECT_TRUE(e["glossary"].get<bool>());
    // codexMerged maps the merged id to the kept one and codexDeleted lists it. The chapter whose
    // pov was c2 now points at c1.
    EXPECT_EQ(book["codexMerged"]["c2"], "c1");
    EXPECT_EQ(book["codexDeleted"], Json::array({"c2"}));
    EXPECT_EQ(book["elements"][0]["pov"], "c1");
}

// Removing an entry records its id in codexDeleted and deletes the pov key that named it. It
// leaves the book's text, including mentions of the name, alone.
TEST(CodexRemove, RecordsTheIdAndClearsPointOfView) {
    Json book{{"codex", Json::array({entry("c1", "Tamsin")})},
              {"elements", Json::array({Json{{"id", "a"}, {"type", "chapter"}, {"pov", "c1"}, {"html", "<p>Tamsin</p>"}}})}};
    ASSERT_TRUE(codexRemove(book, "c1"));
    EXPECT_TRUE(book["codex"].empty());
    EXPECT_EQ(book["codexDeleted"], Json::array({"c1"}));
    EXPECT_FALSE(book["elements"][0].contains("pov"));
    EXPECT_EQ(book["elements"][0]["html"], "<p>Tamsin</p>");
    // A second removal of the same id returns false, because no entry has it any more.
    EXPECT_FALSE(codexRemove(book, "c1"));
}

// The key is "codex:", then the owner (the profileId when there is one, otherwise the author),
// then "|" and the series name, both trimmed and lower-cased. A blank series name gives an empty
// key.
TEST(CodexSeries, KeyAndMembership) {
    const Json a{{"seriesName", " Harbour Bakes "}, {"author", "Ann Lee"}};
    // " Harbour Bakes " trims and lowers to "harbour bakes" and "Ann Lee" to "ann lee", giving
    // "codex:ann lee|harbour bakes".
    EXPECT_EQ(codexSeriesKey(a), "codex:ann lee|harbour bakes");
    EXPECT_EQ(codexSeriesKey(Json{{"seriesName", "S"}, {"profileId", "p1"}, {"author", "A"}}), "codex:p1|s");
    EXPECT_EQ(codexSeriesKey(Json{{"seriesName", "  "}}), "");
    // sameSeries holds when the keys match after trimming and lower-casing. It fails for a
    // different author or profileId, and for books with no series name even by the same author.
    EXPECT_TRUE(sameSeries(a, Json{{"seriesName", "harbour bakes"}, {"author", "ann lee "}}));
    EXPECT_FALSE(sameSeries(a, Json{{"seriesName", "harbour bakes"}, {"author", "Bo Lee"}}));
    EXPECT_FALSE(sameSeries(Json{{"seriesName", "S"}, {"profileId", "p1"}}, Json{{"seriesName", "S"}, {"profileId", "p2"}}));
    EXPECT_FALSE(sameSeries(Json{{"author", "A"}}, Json{{"author", "A"}}));
}

// The book's codex meets the series store and two other books. The store's newer c1 replaces this
// book's, c3 goes because the store lists it as deleted, and c4 goes because another book deleted
// it. c9 is joined into c1 as the same name, and c7 is taken from a book's "characters" list.
TEST(CodexSeries, NewestWinsDeletedStayDeletedDuplicatesJoin) {
    Json mine = entry("c1", "Tamsin");
    mine["updatedAt"] = 10;
    Json gone = entry("c3", "Old");
    Json book{{"id", "b1"}, {"seriesName", "S"}, {"author", "A"},
              {"codex", Json::array({mine, gone})},
              {"elements", Json::array({Json{{"id", "a"}, {"type", "chapter"}, {"pov", "c9"}}})}};
    Json theirs = entry("c1", "Tamsin Grey");
    theirs["updatedAt"] = 20;
    Json twin = entry("c9", "tamsin grey ");  // the same name, made in another book
    twin["updatedAt"] = 5;
    twin["notes"] = "<script>x</script>";
    twin["bogus"] = Json{{"deep", 1}};
    Json stale = entry("c4", "Stale");
    Json store{{"entries", Json::array({theirs, twin})}, {"deleted", Json::array({"c3"})}};
    Json others = Json::array({Json{{"codex", Json::array({stale})}, {"codexDeleted", Json::array({"c4"})}},
                                Json{{"characters", Json::array({Json{{"id", "c7"}, {"name", "Rook"}}})}}});
    // The return value is the new store record: the merged entries and the combined deleted list.
    const Json record = mergeSeriesCodex(book, store, others);
    const Json& codex = book["codex"];
    ASSERT_EQ(codex.size(), 2u);
    EXPECT_EQ(codex[0]["id"], "c1");
    EXPECT_EQ(codex[0]["name"], "Tamsin Grey");
    // The store's c1 (updatedAt 20) beats this book's (10). After c9 is joined into it, the stamp
    // ends at 21, past both.
    EXPECT_EQ(codex[0]["updatedAt"], 21.0);
    EXPECT_EQ(codex[0]["notes"], "<script>x</script>");  // plain text, shown as text
    EXPECT_EQ(codex[1]["id"], "c7");
    // c7 came from a "characters" list without a type and comes out typed as a character.
    EXPECT_EQ(codex[1]["type"], "character");
    EXPECT_EQ(book["codexMerged"]["c9"], "c1");
    EXPECT_EQ(book["elements"][0]["pov"], "c1");
    // The deleted list ends with c3 from the store, c4 from the other book and c9 from the join,
    // in that order.
    EXPECT_EQ(book["codexDeleted"], Json::array({"c3", "c4", "c9"}));
    EXPECT_EQ(record["entries"], codex);
    EXPECT_EQ(record["deleted"], book["codexDeleted"]);
    // Met again, nothing comes back and nothing changes.
    const Json again = mergeSeriesCodex(book, record, others);
    // Feeding the record back in changes nothing, so a deleted or joined entry is not brought back
    // by meeting the store again.
    EXPECT_EQ(book["codex"], codex);
    EXPECT_EQ(again["entries"], codex);
}

// With a series name, entries scoped to another book (home b2) and ids listed in codexHidden are
// left out. An entry scoped to this book's own id stays, as does the unscoped one.
TEST(CodexSeries, ListLeavesOutOtherBooksOwnAndHidden) {
    Json own = entry("c1", "Mine");
    own["scope"] = "book";
    own["home"] = "b1";
    Json theirs = entry("c2", "Theirs");
    theirs["scope"] = "book";
    theirs["home"] = "b2";
    Json book{{"id", "b1"}, {"seriesName", "S"}, {"codex", Json::array({own, theirs, entry("c3", "Shared"), entry("c4", "Hidden")})}, {"codexHidden", Json::array({"c4"})}};
    const Json list = codexList(book);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "c1");
    EXPECT_EQ(list[1]["id"], "c3");
    // Without a series name, the list is the whole codex, all four entries.
    book.erase("seriesName");
    EXPECT_EQ(codexList(book).size(), 4u);
}

// The ov_codex_rename command takes the book, the entry id and the old and new names as arguments.
// It replies with the count and the edited book.
TEST(CodexCommands, RenameThroughTheTable) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request request;
    request.args = Json{{"book", Json{{"codex", Json::array({entry("c1", "Tamsin")})}, {"elements", Json::array({chapter("a", "", "<p>Tamsin</p>")})}}},
                        {"id", "c1"}, {"from", "Tamsin"}, {"to", "Tamara"}};
    auto out = registry.call("ov_codex_rename", request);
    ASSERT_TRUE(out);
    const Json& reply = std::get<Json>(*out);
    EXPECT_EQ(reply["count"], 1);
    EXPECT_EQ(reply["book"]["elements"][0]["html"], "<p>Tamara</p>");
    request.args["from"] = "Nobody";
    auto refused = registry.call("ov_codex_rename", request);
    ASSERT_FALSE(refused);
    // A name that isn't the entry's is refused with an error rather than answered with a count of
    // zero.
    EXPECT_EQ(refused.error(), "“Nobody” isn’t a name of this entry.");
}

}  // namespace
}  // namespace orvelle::aids
