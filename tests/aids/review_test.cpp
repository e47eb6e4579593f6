// Review of tracked changes and comments: one change decided everywhere its
// pieces are, all changes of a chapter or of the book (notes included), and
// the life of a comment (reply, resolve, reopen, delete).
#include <gtest/gtest.h>

#include <string>

#include "core/aids/review.h"
#include "core/base/json.h"
#include "core/commands/registry.h"

namespace orvelle::aids {
namespace {

using json::Json;

// Elements get ids e0, e1 and so on in the order given; every book starts with an empty comments
// map.
Json bookOf(std::initializer_list<const char*> htmls, Json notes = Json::object()) {
    Json els = Json::array();
    int n = 0;
    for (const char* h : htmls) els.push_back(Json{{"id", "e" + std::to_string(n++)}, {"type", "chapter"}, {"html", h}});
    return Json{{"elements", els}, {"notes", notes}, {"comments", Json::object()}};
}

// Returns the html of element i as a string.
std::string html(const Json& book, std::size_t i) { return book["elements"][i]["html"].get<std::string>(); }

TEST(ReviewDecide, OneChangeByIdEverywhere) {
    // The pieces field is the count decideChange must return: how many marked pieces carried that
    // id.
    struct Case {
        const char* name;
        const char* html;
        const char* id;
        bool accept;
        const char* expect;
        std::size_t pieces;
    };
    // Deciding a change removes only its markup and, where the decision drops it, its text; the
    // surrounding text is kept, so "a  b" keeps both spaces.
    const Case cases[] = {
        {"accept insertion keeps text", "<p>a <ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">new</ins> b</p>", "t1", true, "<p>a new b</p>", 1},
        {"reject insertion drops text", "<p>a <ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">new</ins> b</p>", "t1", false, "<p>a  b</p>", 1},
        {"accept deletion drops text", "<p>a <del class=\"tc\" data-tc=\"t1\" data-at=\"5\">old</del> b</p>", "t1", true, "<p>a  b</p>", 1},
        {"reject deletion keeps text", "<p>a <del class=\"tc\" data-tc=\"t1\" data-at=\"5\">old</del> b</p>", "t1", false, "<p>a old b</p>", 1},
        // An insertion split over two formatted runs goes as one.
        {"split insertion rejected whole",
         "<p><ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">plain</ins><em><ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">it</ins></em>x</p>", "t1",
         false, "<p><em></em>x</p>", 2},
        // Other changes stay untouched.
        {"only the named change",
         "<p><ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">a</ins><del class=\"tc\" data-tc=\"t2\" data-at=\"5\">b</del></p>", "t1", true,
         "<p>a<del class=\"tc\" data-tc=\"t2\" data-at=\"5\">b</del></p>", 1},
        {"unknown id changes nothing", "<p><ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">a</ins></p>", "t9", true,
         "<p><ins class=\"tc\" data-tc=\"t1\" data-at=\"5\">a</ins></p>", 0},
        // A plain <ins> without the class is authored markup, not a change.
        {"untracked ins left alone", "<p><ins data-tc=\"t1\">a</ins></p>", "t1", true, "<p><ins data-tc=\"t1\">a</ins></p>", 0},
    };
    // Each case runs on a fresh book holding a single element.
    for (const Case& c : cases) {
        Json book = bookOf({c.html});
        EXPECT_EQ(decideChange(book, c.id, c.accept), c.pieces) << c.name;
        EXPECT_EQ(html(book, 0), c.expect) << c.name;
    }
}

// The note holding t7 is found by its change id; the chapter that cites it is not given.
TEST(ReviewDecide, ChangeInANoteIsFoundByItsId) {
    Json book = bookOf({"<p>x<sup class=\"noteref\" data-note=\"n1\">1</sup></p>"},
                       Json{{"n1", {{"html", "<p>see <del class=\"tc\" data-tc=\"t7\" data-at=\"1\">page</del> 4</p>"}}}});
    // Rejecting a deletion keeps its text and removes only the mark.
    EXPECT_EQ(decideChange(book, "t7", false), 1u);
    EXPECT_EQ(book["notes"]["n1"]["html"], "<p>see page 4</p>");
}

// A session's worth of marks in two chapters, a cited note and a note nobody
// cites; a picture page (not a text element) is never touched.
Json sessionBook() {
    // Six changes: t1 and t2 in the first chapter, t3 and t4 in the second, t5 in the note n1 that
    // the first chapter cites, and t6 in the note n2 that nothing cites.
    Json book = bookOf(
        {"<p>It was <del class=\"tc\" data-tc=\"t1\" data-at=\"1\">dark</del><ins class=\"tc\" data-tc=\"t2\" data-at=\"1\">stormy</ins>.<sup "
         "class=\"noteref\" data-note=\"n1\">1</sup></p>",
         "<p>Then <ins class=\"tc\" data-tc=\"t3\" data-at=\"2\">she</ins> left<del class=\"tc\" data-tc=\"t4\" data-at=\"2\"> slowly</del>.</p>"},
        Json{{"n1", {{"html", "<p>A <ins class=\"tc\" data-tc=\"t5\" data-at=\"3\">real</ins> storm.</p>"}}},
             {"n2", {{"html", "<p><del class=\"tc\" data-tc=\"t6\" data-at=\"3\">Stray</del> note.</p>"}}}});
    return book;
}

// The book is stringified to JSON, where the quotes of an attribute are escaped, so the search is
// for class=\"tc\"; it catches a tracked mark anywhere, notes included.
bool hasMark(const Json& book) {
    const std::string text = json::stringify(book);
    return text.find("class=\\\"tc\\\"") != std::string::npos;
}

TEST(ReviewDecide, AcceptAndRejectAllCoverElementsAndNotes) {
    Json accepted = sessionBook();
    // All six changes are counted, including t6 in the note nobody cites.
    EXPECT_EQ(decideAll(accepted, true), 6u);
    EXPECT_FALSE(hasMark(accepted));
    EXPECT_EQ(html(accepted, 0), "<p>It was stormy.<sup class=\"noteref\" data-note=\"n1\">1</sup></p>");
    EXPECT_EQ(html(accepted, 1), "<p>Then she left.</p>");
    EXPECT_EQ(accepted["notes"]["n1"]["html"], "<p>A real storm.</p>");
    // Accepting the deletion of "Stray" leaves the space that followed it.
    EXPECT_EQ(accepted["notes"]["n2"]["html"], "<p> note.</p>");

    Json rejected = sessionBook();
    EXPECT_EQ(decideAll(rejected, false), 6u);
    EXPECT_FALSE(hasMark(rejected));
    EXPECT_EQ(html(rejected, 0), "<p>It was dark.<sup class=\"noteref\" data-note=\"n1\">1</sup></p>");
    // Rejecting the insertion "she" leaves both spaces around it.
    EXPECT_EQ(html(rejected, 1), "<p>Then  left slowly.</p>");
    EXPECT_EQ(rejected["notes"]["n1"]["html"], "<p>A  storm.</p>");
    EXPECT_EQ(rejected["notes"]["n2"]["html"], "<p>Stray note.</p>");

    // Nothing left to do the second time.
    EXPECT_EQ(decideAll(rejected, true), 0u);
}

TEST(ReviewDecide, OneChapterTakesItsOwnNotesOnly) {
    Json book = sessionBook();
    // Passing element 0 limits the pass to that chapter and the notes it cites; t3, t4 and t6
    // stay.
    EXPECT_EQ(decideAll(book, true, 0), 3u);  // t1, t2 and t5 in its note
    EXPECT_EQ(book["notes"]["n1"]["html"], "<p>A real storm.</p>");
    EXPECT_NE(html(book, 1).find("data-tc=\"t3\""), std::string::npos);
    EXPECT_NE(json::stringify(book["notes"]["n2"]).find("t6"), std::string::npos);
}

TEST(ReviewItems, ChangesInBookOrderWithNotesAfterTheirChapter) {
    Json book = sessionBook();
    // A fullimage element holding a tracked mark is added; it appears neither in the list nor in
    // the count.
    book["elements"].push_back(Json{{"id", "pic"}, {"type", "fullimage"}, {"html", "<p><ins class=\"tc\" data-tc=\"t8\">x</ins></p>"}});
    const ReviewItems items = reviewItems(book);
    std::vector<std::string> ids;
    for (const auto& c : items.changes) ids.push_back(c.id);
    // Each chapter's changes are followed by those of the notes it cites, and notes nobody cites
    // come last.
    EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t5", "t3", "t4", "t6"}));
    // t1 is a deletion, and its text is the deleted word.
    EXPECT_FALSE(items.changes[0].insertion);
    EXPECT_EQ(items.changes[0].text, "dark");
    // t5 is tagged with its note and with the index of the chapter that cites it; t6, in the note
    // nobody cites, has element -1.
    EXPECT_EQ(items.changes[2].note, "n1");
    EXPECT_EQ(items.changes[2].element, 0);
    EXPECT_EQ(items.changes[5].element, -1);
    // countChanges agrees with the number of items listed.
    EXPECT_EQ(countChanges(book), 6u);
}

TEST(ReviewItems, SplitChangeJoinsItsText) {
    // The two pieces share the id t1 across a bold run.
    Json book = bookOf({"<p><ins class=\"tc\" data-tc=\"t1\">so</ins><b><ins class=\"tc\" data-tc=\"t1\">me</ins></b></p>"});
    const ReviewItems items = reviewItems(book);
    ASSERT_EQ(items.changes.size(), 1u);
    // The two pieces give one item whose text joins them in order.
    EXPECT_EQ(items.changes[0].text, "some");
}

Json commentedBook() {
    Json book = bookOf({"<p>The <span class=\"cmt\" data-cmt=\"m1\">old house</span> stood <span class=\"cmt\" "
                        "data-cmt=\"m2\">alone</span>.</p>"});
    // m1 and m2 have spans in the chapter; m3's quote is not there and it has no span.
    book["comments"] = Json{{"m1", {{"text", "Which house?"}, {"at", 10}, {"quote", "old house"}, {"el", "e0"}}},
                            {"m2", {{"text", "Nice"}, {"at", 20}, {"quote", "alone"}, {"el", "e0"}}},
                            {"m3", {{"text", "Orphan"}, {"at", 30}, {"quote", "gone"}, {"el", "e0"}}}};
    return book;
}

TEST(ReviewComments, ListedOpenAndResolved) {
    Json book = commentedBook();
    ReviewItems items = reviewItems(book);
    // Comments whose span is in the text are listed as open; m3 has no anchor, so it counts as
    // resolved without ever having a resolved time.
    EXPECT_EQ(items.open, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(items.resolved, (std::vector<std::string>{"m3"}));  // no anchor left

    // A reply is appended to the comment's replies with its text and time.
    ASSERT_TRUE(replyToComment(book, "m1", "The one on the hill", 40));
    EXPECT_EQ(book["comments"]["m1"]["replies"][0]["text"], "The one on the hill");
    EXPECT_EQ(book["comments"]["m1"]["replies"][0]["at"], 40);

    // Resolving removes the span but keeps its words, and stores the time under "resolved".
    ASSERT_TRUE(resolveComment(book, "m1", 50));
    EXPECT_EQ(html(book, 0), "<p>The old house stood <span class=\"cmt\" data-cmt=\"m2\">alone</span>.</p>");
    EXPECT_EQ(book["comments"]["m1"]["resolved"], 50);
    items = reviewItems(book);
    EXPECT_EQ(items.open, (std::vector<std::string>{"m2"}));
    // m1, resolved at time 50, comes before m3, which has no resolved time at all.
    EXPECT_EQ(items.resolved, (std::vector<std::string>{"m1", "m3"}));  // newest first

    // Reopening wraps the quoted words in the comment's span again and drops the resolved time.
    const ReopenOutcome back = reopenComment(book, "m1");
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.message, "Comment reopened");
    EXPECT_FALSE(book["comments"]["m1"].contains("resolved"));
    EXPECT_EQ(html(book, 0), "<p>The <span class=\"cmt\" data-cmt=\"m1\">old house</span> stood <span class=\"cmt\" data-cmt=\"m2\">alone</span>.</p>");

    // Deleting removes both the entry and its span, so "m2" no longer appears anywhere in the
    // chapter's html.
    ASSERT_TRUE(deleteComment(book, "m2"));
    EXPECT_FALSE(book["comments"].contains("m2"));
    EXPECT_EQ(html(book, 0).find("m2"), std::string::npos);

    // For an unknown id, replying, resolving and deleting all return false.
    EXPECT_FALSE(replyToComment(book, "m9", "x", 1));
    EXPECT_FALSE(resolveComment(book, "m9", 1));
    EXPECT_FALSE(deleteComment(book, "m9"));
}

TEST(ReviewComments, ReopenFailsWhenTheWordsAreGone) {
    struct Case {
        const char* name;
        const char* el;
        const char* html;
        const char* quote;
        const char* message;
    };
    // Words that exist only inside a tracked deletion do not count as present; a quote longer than
    // 40 characters is cut to its first 40 in the message (26 letters plus 14); an element id
    // missing from the book gets its own message.
    const Case cases[] = {
        {"quote edited away", "e0", "<p>The new house.</p>", "old house", "“old house” isn’t in the chapter any more, so the comment stays resolved."},
        {"quote only inside a deletion", "e0", "<p>The <del class=\"tc\" data-tc=\"t1\">old house</del>.</p>", "old house",
         "“old house” isn’t in the chapter any more, so the comment stays resolved."},
        {"long quote cut to 40", "e0", "<p>x</p>", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
         "“abcdefghijklmnopqrstuvwxyzabcdefghijklmn” isn’t in the chapter any more, so the comment stays resolved."},
        {"chapter removed", "gone", "<p>The old house.</p>", "old house", "The chapter this comment was on isn’t in the book any more."},
    };
    for (const Case& c : cases) {
        Json book = bookOf({c.html});
        // Each comment starts resolved at time 5, on whichever element the case names.
        book["comments"] = Json{{"m1", {{"text", "?"}, {"at", 1}, {"quote", c.quote}, {"el", c.el}, {"resolved", 5}}}};
        const std::string before = html(book, 0);
        const ReopenOutcome out = reopenComment(book, "m1");
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_EQ(out.message, c.message) << c.name;
        // A failed reopen keeps the resolved time and leaves the html exactly as it was.
        EXPECT_EQ(book["comments"]["m1"]["resolved"], 5) << c.name;
        EXPECT_EQ(html(book, 0), before) << c.name;
    }
}

TEST(ReviewCommands, AcceptAllAnswersTheBookAndACount) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request request;
    // The command takes the book and the decision, and answers the book together with a count and
    // a message.
    request.args = Json{{"book", sessionBook()}, {"accept", true}};
    auto reply = registry.call("ov_review_all", request);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& data = std::get<Json>(*reply);
    EXPECT_EQ(data["count"], 6);
    EXPECT_EQ(data["message"], "Accepted 6 changes.");
    EXPECT_FALSE(hasMark(data["book"]));

    // An id found nowhere makes the command fail with a message rather than answer a count of
    // zero.
    request.args = Json{{"book", sessionBook()}, {"id", "t404"}, {"accept", true}};
    auto missing = registry.call("ov_review_change", request);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "That change isn’t in the book any more.");
}

}  // namespace
}  // namespace orvelle::aids
