// Find and replace: the query is literal text, whole words and case, what is
// never found, and Replace All with and without tracked changes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/aids/find.h"
#include "core/commands/registry.h"

namespace orvelle::aids {
namespace {

using json::Json;
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Each case gives text, query, the case and whole-word flags, and the expected start and end
// offsets. The emoji takes two UTF-16 units, so "Élan" starts at 3 and "élan" at 8. "цветок" is
// six units plus a space, so "цвет" as a whole word is only 7 to 11.
TEST(FindInText, LiteralWholeWordsAndCase) {
    struct Case {
        const char* text;
        const char* query;
        bool matchCase, whole;
        Spans expect;
    };
    // In "a.b axb a.b" the dot matches only a dot, so "axb" is skipped. "aaa" against "aa" gives a
    // single span because the search resumes after each match. In "art2 art_ art" the digit keeps
    // art2 from being a whole word, but the underscore does not.
    const Case cases[] = {
        // Pattern characters are only themselves.
        {"a.b axb a.b", "a.b", false, false, {{0, 3}, {8, 11}}},
        {"f(x) = (x)", "(x)", false, false, {{1, 4}, {7, 10}}},
        {"cost $& more $1", "$&", false, false, {{5, 7}}},
        {"a\\d 12", "\\d", false, false, {{1, 3}}},
        {"x* x", "x*", false, false, {{0, 2}}},
        // Whole words: art, not party or artist; case only when asked.
        {"Art party artist art.", "art", false, true, {{0, 3}, {17, 20}}},
        {"Art party artist art.", "art", true, true, {{17, 20}}},
        {"Art party", "art", false, false, {{0, 3}, {5, 8}}},
        {"цветок цвет", "цвет", false, true, {{7, 11}}},
        {"art2 art_ art", "art", false, true, {{5, 8}, {10, 13}}},
        // Offsets in UTF-16 units, case folded one character at a time.
        {"😀 Élan élan", "ÉLAN", false, false, {{3, 7}, {8, 12}}},
        {"aaa", "aa", false, false, {{0, 2}}},
        {"anything", "", false, false, {}},
    };
    for (const Case& c : cases) {
        // The fields are query, matchCase, whole words and a list of alternatives, left empty
        // here.
        FindQuery q{c.query, c.matchCase, c.whole, {}};
        EXPECT_EQ(findInText(c.text, q), c.expect) << c.text << " / " << c.query;
    }
}

// At each place the longest alternative is tried first, so "Lizzy Bennet" is one span from 0 to 12
// rather than "Lizzy" from 0 to 5. Eliza and the last Lizzy follow at 17 to 22 and 27 to 32.
TEST(FindInText, AlternativesLongestFirst) {
    FindQuery q{"Lizzy", false, true, {"Lizzy", "Lizzy Bennet", "Eliza"}};
    EXPECT_EQ(findInText("Lizzy Bennet met Eliza and Lizzy.", q), (Spans{{0, 12}, {17, 22}, {27, 32}}));
}

// Element 0 has a title, inline markup, a deleted name and a note reference to n1. Element 1 is a
// generated contents page. Element 2 has a lower-case name and dollar signs, one written with the
// "&amp;" entity. Note n2 is never cited.
Json sampleBook() {
    Json els = Json::array();
    els.push_back({{"type", "chapter"},
                   {"title", "Elizabeth at Home"},
                   {"html", "<p>Elizabeth <em>smiled</em>. <del class=\"tc\">Elizabeth</del> "
                            "Elizabeth<sup class=\"noteref\" data-note=\"n1\"></sup></p>"}});
    els.push_back({{"type", "toc"}, {"html", "<p>Elizabeth</p>"}});
    els.push_back({{"type", "chapter"}, {"html", "<p>Dear elizabeth, $1 and $&amp;</p>"}});
    return Json{{"title", "Pride"},
                {"elements", els},
                {"notes",
                 {{"n1", {{"kind", "foot"}, {"html", "Elizabeth’s note"}}}, {"n2", {{"kind", "foot"}, {"html", "Elizabeth uncited"}}}}}};
}

// Element 0's deleted name and the contents page give no hits, and the cited note is not among
// them either, leaving three.
TEST(FindInBook, HitsInBookOrderSkippingDeletionsMarkersAndGeneratedPages) {
    const Json book = sampleBook();
    FindQuery q{"elizabeth", false, false, {}};
    const auto hits = findInBook(book, q);
    ASSERT_EQ(hits.size(), 3u);
    // Text nodes: "Elizabeth ", "smiled", ". ", deleted, " Elizabeth".
    EXPECT_EQ(hits[0].element, 0u);
    EXPECT_EQ(hits[0].node, 0u);
    EXPECT_EQ(hits[0].start, 0u);
    EXPECT_EQ(hits[0].end, 9u);
    // The deleted text still takes a node index, so " Elizabeth" is node 4, and its leading space
    // puts the start at 1.
    EXPECT_EQ(hits[1].node, 4u);
    EXPECT_EQ(hits[1].start, 1u);
    EXPECT_EQ(hits[2].element, 2u);
    // In element 2, "Dear " is five units, so the lower-case match starts at 5.
    EXPECT_EQ(hits[2].start, 5u);

    q.matchCase = true;
    q.query = "Elizabeth";
    // Matching case drops element 2's "elizabeth", leaving two. The third argument limits the
    // search to one element, so element 2 gives none with case and one without.
    EXPECT_EQ(findInBook(book, q).size(), 2u);
    EXPECT_EQ(findInBook(book, q, 2).size(), 0u);
    EXPECT_EQ(findInBook(book, FindQuery{"elizabeth", false, false, {}}, 2).size(), 1u);
}

// After the replacement come the element to limit to (-1 for the whole book), whether to track
// changes, and a time. The query "$1" is found once, in element 2. The replacement goes in as
// literal text, with "<", ">" and "&" escaped and "$&" and "$1" left as written.
TEST(ReplaceAll, ReplacementIsLiteralAndEscaped) {
    Json book = sampleBook();
    FindQuery q{"$1", false, false, {}};
    ReplaceOutcome r = replaceAllInBook(book, q, "<b>$&</b> & $1", -1, false, 0);
    EXPECT_EQ(r.total, 1u);
    EXPECT_EQ(book["elements"][2]["html"], "<p>Dear elizabeth, &lt;b&gt;$&amp;&lt;/b&gt; &amp; $1 and $&amp;</p>");
    EXPECT_EQ(r.message, "Replaced 1 match in the whole book.");
}

// The whole-word replace changes element 0's two visible names, element 2's lower-case one and the
// note n1 that element 0 cites, 4 in all. The deleted word, the contents page, the uncited n2 and
// the title stay as they were.
TEST(ReplaceAll, WholeBookWithCitedNotesAndTitlesNamed) {
    Json book = sampleBook();
    ReplaceOutcome r = replaceAllInBook(book, FindQuery{"Elizabeth", false, true, {}}, "Eliza", -1, false, 0);
    EXPECT_EQ(book["elements"][0]["html"],
              "<p>Eliza <em>smiled</em>. <del class=\"tc\">Elizabeth</del> Eliza<sup class=\"noteref\" data-note=\"n1\"></sup></p>");
    EXPECT_EQ(book["elements"][1]["html"], "<p>Elizabeth</p>");
    EXPECT_EQ(book["elements"][2]["html"], "<p>Dear Eliza, $1 and $&amp;</p>");
    EXPECT_EQ(book["notes"]["n1"]["html"], "Eliza’s note");
    EXPECT_EQ(book["notes"]["n2"]["html"], "Elizabeth uncited");
    EXPECT_EQ(book["elements"][0]["title"], "Elizabeth at Home");
    EXPECT_EQ(r.total, 4u);
    // changed lists the indexes of the elements whose html was edited, here 0 and 2.
    EXPECT_EQ(r.changed, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(r.message, "Replaced 4 matches in the whole book. Titles aren’t changed: “Elizabeth at Home” still has it.");

    // A second run finds nothing left, and its message no longer mentions titles.
    r = replaceAllInBook(book, FindQuery{"Elizabeth", false, true, {}}, "Eliza", -1, false, 0);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.message, "No matches to replace");
}

// Limited to element 0 and matching case, "elizabeth" finds nothing, since element 0 has only
// "Elizabeth"; limited to element 2, it finds one. The book's subtitle counts as a title, so the
// message names it and counts element 0's title as one more.
TEST(ReplaceAll, OneChapterMatchCaseAndSeveralTitles) {
    Json book = sampleBook();
    book["subtitle"] = "elizabeth";
    ReplaceOutcome r = replaceAllInBook(book, FindQuery{"elizabeth", true, false, {}}, "Eliza", 0, false, 0);
    EXPECT_EQ(r.total, 0u);
    r = replaceAllInBook(book, FindQuery{"elizabeth", false, false, {}}, "Eliza", 2, false, 0);
    EXPECT_EQ(r.total, 1u);
    EXPECT_EQ(book["elements"][2]["html"], "<p>Dear Eliza, $1 and $&amp;</p>");
    EXPECT_EQ(r.message,
              "Replaced 1 match in this chapter. Titles aren’t changed: “elizabeth” and 1 more still have it.");
}

// With tracking on, each match becomes a deletion of the old text followed by an insertion of the
// new. Both carry a mark id and the given time as data-at.
TEST(ReplaceAll, TrackedChangesKeepEachMatchAsADeletion) {
    Json book = {{"elements", Json::array({{{"type", "chapter"}, {"html", "<p class=\"picked\">a cat, a cat</p>"}}})}};
    ReplaceOutcome r = replaceAllInBook(book, FindQuery{"cat", false, false, {}}, "dog", -1, true, 1700000000000);
    EXPECT_EQ(r.total, 2u);
    EXPECT_EQ(r.message, "Replaced 2 matches in the whole book as tracked changes.");
    auto html = book["elements"][0]["html"].get<std::string>();
    // Ids are fresh for every mark; compare the rest.
    std::string shape;
    // Each data-tc id begins with "t". The loop writes ID in its place and jumps to the id's
    // closing quote, which the loop's increment then passes.
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html.compare(i, 10, "data-tc=\"t") == 0) {
            shape += "data-tc=\"ID\"";
            i = html.find('"', i + 9);
            continue;
        }
        shape += html[i];
    }
    const std::string del = "<del class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">cat</del>";
    const std::string ins = "<ins class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">dog</ins>";
    EXPECT_EQ(shape, "<p>a " + del + ins + ", a " + del + ins + "</p>");

    // Deleted text is not matched again.
    EXPECT_EQ(replaceAllInBook(book, FindQuery{"cat", false, false, {}}, "x", -1, true, 1).total, 0u);

    // An empty replacement leaves only the deletion.
    Json other = {{"elements", Json::array({{{"type", "chapter"}, {"html", "<p>a cat</p>"}}})}};
    // With an empty replacement only the deletion is written, stamped with time 5, and no ins
    // follows it.
    r = replaceAllInBook(other, FindQuery{"cat", false, false, {}}, "", -1, true, 5);
    EXPECT_EQ(r.total, 1u);
    html = other["elements"][0]["html"].get<std::string>();
    EXPECT_EQ(html.rfind("<p>a <del class=\"tc\" data-tc=\"t", 0), 0u) << html;
    EXPECT_NE(html.find("data-at=\"5\">cat</del></p>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<ins"), std::string::npos);
}

TEST(FindCommands, FindAndReplaceAllThroughTheCommandTable) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    // Builds a Request carrying only the given args and calls the named command.
    auto run = [&](const char* name, Json args) {
        commands::Request r;
        r.args = std::move(args);
        return registry.call(name, r);
    };
    // ov_find returns each hit as [element, node, start, end]. Limited to element 2, "elizabeth"
    // is found at 5 to 14.
    auto found = run("ov_find", Json{{"book", sampleBook()}, {"query", "elizabeth"}, {"wholeWords", true}, {"only", 2}});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(std::get<Json>(*found), (Json{{"hits", Json::array({Json::array({2, 0, 5, 14})})}}));

    // A Replace All with no matches still replies with the book, all three elements intact, and
    // the message.
    auto replaced = run("ov_replace_all", Json{{"book", sampleBook()}, {"query", "(x)"}, {"replacement", "y"}});
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(std::get<Json>(*replaced)["message"], "No matches to replace");
    EXPECT_EQ(std::get<Json>(*replaced)["book"]["elements"].size(), 3u);

    // Without the book argument, the command is refused with an error naming the missing argument.
    auto bad = run("ov_replace_all", Json{{"query", "x"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "The command needs the argument “book”.");
}

}  // namespace
}  // namespace orvelle::aids
