// The import check over small books with planted manuscript problems: each
// finds exactly what was planted, each fix changes only those places, and
// typed text conversations become chat blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import/import_check.h"
#include "core/import/manuscript.h"

namespace orvelle::import {
namespace {

// One element of a test book: its type, its own title and its html body.
struct El {
    std::string type;
    std::string title;
    std::string html;
};

// Builds a book in the shape the import check reads. Elements get ids e0, e1, … in the order
// given; three elements become e0, e1 and e2. Later tests name elements by these ids, for example
// e2 after a page is removed.
Json bookOf(const std::vector<El>& els, std::string title = "Harbour Lights") {
    Json book{{"title", title}, {"language", "en"}, {"elements", Json::array()}};
    int n = 0;
    for (const El& e : els)
        book["elements"].push_back(Json{{"id", "e" + std::to_string(n++)}, {"type", e.type}, {"title", e.title}, {"html", e.html}});
    return book;
}

// Clean prose of about `words` words in paragraphs of ten.
std::string prose(int words) {
    std::string out;
    // One twelve-word paragraph per step of ten, rounding up, so the real count is above the
    // argument. prose(300) runs 30 times and gives 360 words. prose(8010) runs 802 times and gives
    // 9624 words.
    for (int i = 0; i < words; i += 10) out += "<p>The tide came in slowly over the grey stones of the harbour.</p>";
    return out;
}

// The finding texts in the order the check reports them, which is the order each expected list is
// written in.
std::vector<std::string> texts(const Json& result) {
    std::vector<std::string> out;
    for (const Json& f : result["findings"]) out.push_back(f["text"].get<std::string>());
    return out;
}

// Plants each problem in the expected list at least once. The blockquote repeats straight quotes,
// a spaced double hyphen and a double space, yet the counts below stay at one paragraph for quotes
// and hyphens and two double spaces. So quoted text is left out of those counts.
const std::string PLANTED =
    "<p>She said \"hello\" to him.</p>"
    "<p>It was  late.  Very late.</p>"
    "<p>*~*</p>"
    "<p>Wait--what?</p>"
    "<p>1. Eggs</p><p>2. Milk</p>"
    "<p>Chapter 7: The Turn</p>"
    "<p>An <span class=\"underline\">odd</span> word.</p>"
    "<figure class=\"image\"><img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"\"></figure>"
    "<p>Steph: r u serious</p><p>Me: yes</p><p>Steph: omg</p>"
    "<blockquote><p>Quoted \"straight\" -- and  spaced.</p></blockquote>";

TEST(ImportFindings, FindsExactlyThePlantedProblems) {
    // Element 0 is a title page with no text. The planted chapter is followed by two 300-word
    // chapters so that the whole-book checks (chapter count, chapter lengths) add nothing to the
    // planted list.
    Json book = bookOf({{"title", "", ""}, {"chapter", "", PLANTED}, {"chapter", "", prose(300)}, {"chapter", "", prose(300)}});
    Json result = importFindings(book, {.chatTool = true});
    const std::vector<std::string> expected = {
        "1 line that looks like a chapter title inside the text.",
        "2 paragraphs with typed list numbers or bullets.",
        "1 line of symbols that may be meant as scene breaks.",
        "2 double spaces between words or sentences.",
        "Straight or wrong-way quotes in 1 paragraph.",
        "Double hyphens (--) in 1 paragraph.",
        "Underlined text in 1 place.",
        "1 picture without a description.",
        "1 text conversation found.",
    };
    EXPECT_EQ(texts(result), expected) << result.dump(1);
    // Places point at the element and the paragraph's block.
    const Json& heading = result["findings"][0];
    ASSERT_EQ(heading["hits"].size(), 1u);
    // Paragraph 6 is "Chapter 7: The Turn", counting blocks of element 1 from 0: She said (0), It
    // was (1), *~* (2), Wait (3), Eggs (4), Milk (5). The figure and the chat lines come after it.
    EXPECT_EQ(heading["hits"][0], (Json{{"el", 1}, {"para", 6}}));
    EXPECT_EQ(heading["fix"]["label"], "Start Chapters There");
    // The conversation finding, index 8, offers an "act" whose label ends in an ellipsis. The
    // chapter-title finding at index 0 carries a "fix" instead.
    EXPECT_EQ(result["findings"][8]["act"]["label"], "Make Chat Bubbles\u2026");
    EXPECT_EQ(result["findings"][4]["more"], "Books use curly quotes: \u201C \u201D \u2018 \u2019 in this book\u2019s language.");
    // Element 0 is a title page, so only three elements count as chapters. The two prose(300)
    // chapters supply 720 of the 754 words; the planted chapter supplies the rest.
    EXPECT_EQ(result["head"], "3 chapters \u00B7 754 words \u00B7 1 picture");

    // Without the conversation tool the conversations are not mentioned.
    EXPECT_EQ(texts(importFindings(book)).size(), expected.size() - 1);
}

TEST(ImportFindings, WholeBookFindings) {
    struct Case {
        const char* name;
        std::vector<El> els;
        std::vector<std::string> expected;
    };
    const std::string stray = "<p>A heading by mistake.</p>";
    std::string manyBreaks;
    // Twenty-two one-line paragraphs, each followed by an hr, make a single chapter with
    // twenty-two scene breaks.
    for (int i = 0; i < 22; ++i) manyBreaks += "<p>One line of the story goes on here.</p><hr>";
    // Each case is a whole book run without the conversation tool. A chapter counts as very short
    // only beside long ones: the one-paragraph "Stray" is flagged between 1800-word chapters but
    // not between 120-word ones. prose(8010) as the only chapter gives "No chapter breaks were
    // found". A 10932-word chapter beside two 612-word ones is "much longer". A page whose text
    // matches the book title, whatever its case or punctuation, counts as a title page. A matching
    // line inside a long chapter, or in a short chapter with its own title, does not.
    const std::vector<Case> cases = {
        {"clean book", {{"chapter", "", prose(200)}, {"chapter", "", prose(200)}}, {}},
        {"one long chapter", {{"chapter", "", prose(8010)}}, {"No chapter breaks were found."}},
        {"one much longer chapter",
         {{"chapter", "", prose(9100)}, {"chapter", "", prose(500)}, {"chapter", "", prose(500)}},
         {"1 much longer than the rest."}},
        {"stray Heading 1",
         {{"chapter", "", prose(1500)}, {"chapter", "Stray", stray}, {"chapter", "", prose(1500)}},
         {"1 very short chapter."}},
        {"short chapters in a short book are fine",
         {{"chapter", "", prose(100)}, {"chapter", "Stray", stray}, {"chapter", "", prose(100)}},
         {}},
        {"own title page",
         {{"title", "", ""}, {"uncategorized", "", "<p>HARBOUR LIGHTS</p><p>by Ann Lee</p>"}, {"chapter", "", prose(200)}},
         {"A second title page."}},
        {"two title pages",
         {{"chapter", "", "<p>Harbour Lights.</p>"}, {"halftitle", "", "<p>Harbour-Lights</p>"}, {"chapter", "", prose(200)}},
         {"2 extra title pages."}},
        {"the title inside a real chapter is not a title page",
         {{"chapter", "", "<p>Harbour lights shone.</p>" + prose(200)}, {"chapter", "", prose(200)}},
         {}},
        {"nor in a short chapter with a title of its own",
         {{"chapter", "Arrival", "<p>The harbour lights shone.</p>"}, {"chapter", "", "<p>Harbour Lights</p>"}, {"chapter", "", prose(200)}},
         {}},
        {"too many scene breaks", {{"chapter", "", manyBreaks}}, {"22 scene breaks: far more than usual."}},
        {"curly quotes facing the wrong way",
         {{"chapter", "", "<p>\u201DWrong,\u201D she said.</p><p>\u201CRight,\u201D he said.</p>"}},
         {"Straight or wrong-way quotes in 1 paragraph."}},
        {"list marks need two in a row",
         {{"chapter", "", "<p>A. Smith came in.</p><p>e.g. this.</p><p>\u2022 one</p><p>- two</p><p>Text.</p><p>3) three</p>"}},
         {"2 paragraphs with typed list numbers or bullets."}},
        {"symbol lines",
         {{"chapter", "",
           "<p>o0o</p><p>XXX</p><p>ooo</p><p>...</p><p>?!</p><p># # #</p><p>Go.</p><p>oo</p><p>@@@@@@@@@@@@@@@</p>"}},
         {"4 lines of symbols that may be meant as scene breaks."}},
        {"hyphens that are dashes",
         {{"chapter", "", "<p>well -- then</p><p>a-b</p><p>x --y</p><p>--lead</p>"}},
         {"Double hyphens (--) in 1 paragraph."}},
        {"double spaces and quotes",
         {{"chapter", "", prose(100)}, {"chapter", "", "<p>It  was \"so\".</p>"}},
         {"1 double space between words or sentences.", "Straight or wrong-way quotes in 1 paragraph."}},
    };
    // bookOf gives each case the default title "Harbour Lights", which the title-page cases match
    // against.
    for (const Case& c : cases) {
        Json book = bookOf(c.els);
        EXPECT_EQ(texts(importFindings(book)), c.expected) << c.name;
    }
    // A reused copy of another book's page is not checked.
    Json book = bookOf({{"chapter", "", prose(100)}, {"chapter", "", "<p>It  was \"so\".</p>"}});
    // Marking element 1 as a reused page from book b1 drops its double-space and quote findings,
    // leaving the book with none.
    book["elements"][1]["reuse"] = Json{{"book", "b1"}};
    EXPECT_TRUE(importFindings(book)["findings"].empty());
}

TEST(ImportFindings, ScrivenerAdvice) {
    // The layout of the "stray Heading 1" case: a one-paragraph chapter between two 1800-word
    // chapters.
    Json book = bookOf({{"chapter", "", prose(1500)}, {"chapter", "Stray", "<p>A short folder.</p>"}, {"chapter", "", prose(1500)}});
    book["importSource"] = Json{{"ext", "scriv"}};
    Json result = importFindings(book);
    ASSERT_EQ(result["findings"].size(), 1u);
    // rfind starting at 0 can only match at position 0, so this is a starts-with check on the
    // finding's advice. With importSource ext "scriv", that advice speaks of Scrivener's Draft
    // folders.
    EXPECT_EQ(result["findings"][0]["more"].get<std::string>().rfind("Each folder in Scrivener\u2019s Draft", 0), 0u);
}

TEST(ImportFixes, EachFixChangesOnlyWhatWasFound) {
    struct Case {
        const char* action;
        std::string html;
        std::string expected;
        std::string message;
    };
    // double-spaces: a no-break space after a full stop counts as a space, and a space on both
    // sides of a closing tag keeps only the one before it. Leading spaces and code blocks are
    // untouched. curly-quotes: a wrong-way opening mark is turned round, and the blockquote is
    // left as it was. em-dashes: a spaced or unspaced double hyphen becomes an unspaced em dash,
    // while a lone spaced hyphen stays. underline: both span.underline and u become em, keeping
    // inner markup. scene-breaks: both symbol lines become hr, and the message counts them.
    const std::vector<Case> cases = {
        {"double-spaces", "<p>It was  late.&nbsp; Very <em>late. </em> Yes.</p><p>  lead</p><pre class=\"code\">a  b</pre>",
         "<p>It was late. Very <em>late. </em>Yes.</p><p>  lead</p><pre class=\"code\">a  b</pre>",
         "Removed the double spaces"},
        {"curly-quotes", "<p>She said \"hi\" and 'bye'.</p><p>\u201DOdd.\u201D</p><blockquote><p>\"q\"</p></blockquote>",
         "<p>She said \u201Chi\u201D and \u2018bye\u2019.</p><p>\u201COdd.\u201D</p><blockquote><p>\"q\"</p></blockquote>",
         "Changed straight quotes to curly ones"},
        {"em-dashes", "<p>well -- then</p><p>x--y and a - b</p>", "<p>well\u2014then</p><p>x\u2014y and a - b</p>",
         "Changed -- to em dashes"},
        {"underline-italic", "<p>An <span class=\"underline\">odd <strong>bold</strong></span> and <u>u</u>.</p>",
         "<p>An <em>odd <strong>bold</strong></em> and <em>u</em>.</p>", "Changed underlining to italics"},
        {"scene-breaks", "<p>Before.</p><p>*~*</p><p>After.</p><p>o0o</p>", "<p>Before.</p><hr><p>After.</p><hr>",
         "Made 2 scene breaks"},
    };
    for (const Case& c : cases) {
        Json book = bookOf({{"copyright", "", "<p>\"Kept\"  as  is</p>"}, {"chapter", "", c.html}});
        auto message = applyImportFix(book, c.action);
        ASSERT_TRUE(message) << c.action;
        EXPECT_EQ(*message, c.message) << c.action;
        EXPECT_EQ(book["elements"][1]["html"], c.expected) << c.action;
    }
    Json book = bookOf({{"chapter", "", "<p>x</p>"}});
    // An action name the fixes do not know gives an empty result instead of a message.
    EXPECT_FALSE(applyImportFix(book, "burn-it-all"));
}

TEST(ImportFixes, FrenchQuotesUseTheLanguagesMarks) {
    Json book = bookOf({{"chapter", "", "<p>Il dit \"oui\".</p>"}});
    book["language"] = "fr";
    ASSERT_TRUE(applyImportFix(book, "curly-quotes"));
    // In French the fix uses guillemets with a narrow no-break space (U+202F) inside each mark,
    // taken from the book's language.
    EXPECT_EQ(book["elements"][0]["html"], "<p>Il dit \u00AB\u202Foui\u202F\u00BB.</p>");
}

TEST(ImportFixes, RemoveTitlePages) {
    Json book = bookOf({{"title", "", ""}, {"uncategorized", "", "<p>Harbour Lights</p>"}, {"chapter", "", prose(100)}});
    // Only the uncategorized page repeating the title goes. The title element stays, and the
    // chapter, e2, moves to index 1.
    auto message = applyImportFix(book, "remove-title-pages");
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "Removed the second title page.");
    ASSERT_EQ(book["elements"].size(), 2u);
    EXPECT_EQ(book["elements"][1]["id"], "e2");
}

TEST(ImportFixes, StartChaptersAtHeadingLines) {
    // Two heading lines inside chapter "One" should each start a new element, and the lines
    // themselves leave the html. "Chapter 2: The Turn" becomes a chapter titled with the text
    // after the colon. "Epilogue" becomes an element of type epilogue. The following chapter keeps
    // its own title "Three". Afterwards the check finds nothing, so the heading-line finding is
    // gone.
    Json book = bookOf({{"chapter", "One", "<p>First.</p><p>Chapter 2: The Turn</p><p>Second.</p><p>Epilogue</p><p>End.</p>"},
                        {"chapter", "Three", "<p>Third.</p>"}});
    auto message = applyImportFix(book, "split-at-lines");
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "Started 2 chapters");
    const Json& els = book["elements"];
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(els[0]["html"], "<p>First.</p>");
    EXPECT_EQ(els[1]["type"], "chapter");
    EXPECT_EQ(els[1]["title"], "The Turn");
    EXPECT_EQ(els[1]["html"], "<p>Second.</p>");
    EXPECT_EQ(els[2]["type"], "epilogue");
    EXPECT_EQ(els[2]["title"], "Epilogue");
    EXPECT_EQ(els[2]["html"], "<p>End.</p>");
    EXPECT_EQ(els[3]["title"], "Three");
    EXPECT_TRUE(importFindings(book)["findings"].empty()) << importFindings(book).dump(1);
}

TEST(Chats, SenderOf) {
    struct Case {
        const char* line;
        const char* sender;  // nullptr: not a chat line
    };
    // From these cases, a sender: has one to three words of letters, so digits ("Step 2", "Agent
    // 47") and four words fail. It starts with a capital, so "she said" fails, and is more than
    // one letter, so "A" fails. It is not a label such as NOTE, P.S. or Time. Spaces before the
    // colon are trimmed, and a capitals name may stand alone with nothing after it.
    const std::vector<Case> cases = {
        {"Steph: r u serious", "Steph"},
        {"STEPH:", "STEPH"},
        {"Dr. Watson: come at once", "Dr. Watson"},
        {"Anna de Vries : hi", "Anna de Vries"},
        {"J\u00F6rg: ja", "J\u00F6rg"},
        {"NOTE: the door was open", nullptr},
        {"P.S.: bring wine", nullptr},
        {"Step 2: mix", nullptr},
        {"Agent 47: go", nullptr},
        {"she said: hello", nullptr},
        {"Mary Ann Lee Smith: too many words", nullptr},
        {"A very long name that goes on: x", nullptr},
        {"No colon here", nullptr},
        {": starts with colon", nullptr},
        {"Time: 9 pm", nullptr},
        {"A: the answer", nullptr},
    };
    for (const Case& c : cases) {
        auto got = senderOf(c.line);
        if (c.sender) {
            ASSERT_TRUE(got) << c.line;
            EXPECT_EQ(*got, c.sender) << c.line;
        } else {
            EXPECT_FALSE(got) << c.line << " gave " << got.value_or("");
        }
    }
}

TEST(Chats, DetectRuns) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::pair<int, int>> runs;  // first, last block positions
    };
    // Positions are block indexes inside the element. A single "Name: text" line is prose, but a
    // capitals name alone is enough. A name-only line takes the next block as its message. A lone
    // "STEPH:" before ordinary chat lines is left out of the run, giving 1 to 2. An hr splits one
    // conversation into two runs. A 420-character message turns the lines into prose.
    const std::vector<Case> cases = {
        {"three lines", "<p>Intro.</p><p>Steph: hi</p><p>Me: yes</p><p>Steph: omg</p><p>Later.</p>", {{1, 3}}},
        {"a single line is not a chat", "<p>Steph: hi</p><p>Later.</p>", {}},
        {"a capitals name alone is", "<p>STEPH: hi</p><p>Later.</p>", {{0, 0}}},
        {"name on its own line", "<p>STEPH:</p><p>where r u</p><p>ME:</p><p>home</p>", {{0, 3}}},
        {"name line followed by another chat line", "<p>STEPH:</p><p>Me: x</p><p>Me: y</p>", {{1, 2}}},
        {"a block ends the run", "<p>Al: one</p><p>Bo: two</p><hr><p>Al: three</p><p>Bo: four</p>", {{0, 1}, {3, 4}}},
        {"long paragraphs are prose", "<p>Steph: " + std::string(420, 'a') + "</p><p>Me: b</p>", {}},
    };
    for (const Case& c : cases) {
        Json book = bookOf({{"chapter", "", c.html}});
        // Each run carries its first and last block positions, which are compared with the
        // expected pairs.
        auto runs = detectChats(book);
        std::vector<std::pair<int, int>> got;
        for (const ChatRun& r : runs) got.push_back({r.first, r.last});
        EXPECT_EQ(got, c.runs) << c.name;
    }
}

TEST(Chats, ApplyMakesOneBlockWithContactsAndSides) {
    Json book = bookOf({{"chapter", "", "<p>Intro.</p><p><strong>Steph:</strong> r u <em>serious</em></p><p>Me: yes</p>"
                                        "<p>Steph: omg</p><p>Later.</p>"}});
    auto runs = detectChats(book);
    ASSERT_EQ(runs.size(), 1u);
    // The bold sender label is stripped from the message, but emphasis inside it stays.
    EXPECT_EQ(runs[0].messages[0].html, "r u <em>serious</em>");
    // Senders are listed in order of first appearance with their message counts: Steph twice, Me
    // once.
    EXPECT_EQ(chatSenders(runs), Json::parse(R"([{"name":"Steph","count":2},{"name":"Me","count":1}])"));
    // Converts run 0 with "me" as the reader's own name. It also matches the sender "Me", whose
    // message gets class "me", while every other sender's gets "them". Each message is preceded by
    // a contact line naming its sender, and the whole run becomes one div.texts in place of its
    // paragraphs.
    EXPECT_EQ(applyChats(book, {0}, "me"), 1);
    EXPECT_EQ(book["elements"][0]["html"],
              "<p>Intro.</p><div class=\"texts\"><p class=\"contact\">Steph</p><p class=\"them\">r u <em>serious</em></p>"
              "<p class=\"contact\">Me</p><p class=\"me\">yes</p><p class=\"contact\">Steph</p><p class=\"them\">omg</p>"
              "</div><p>Later.</p>");
    EXPECT_EQ(book["chatMe"], "me");
    EXPECT_EQ(chatsMessage(1), "Formatted 1 conversation as chat bubbles");
    // A conversation already in a chat block is not found again.
    EXPECT_TRUE(detectChats(book).empty());
}

TEST(Chats, UntickedRunsStayAndNameLinesJoinTheirMessage) {
    Json book = bookOf({{"chapter", "", "<p>Al: one</p><p>Bo: two</p><hr><p>MOM:</p><p>call me</p>"}});
    ASSERT_EQ(detectChats(book).size(), 2u);
    // Index 1 picks the second run. Index 7 matches no run, so only one conversation is made and
    // the first run stays as plain paragraphs. The name-only line "MOM:" and "call me" join as one
    // message, and since MOM is not Bo it is "them".
    EXPECT_EQ(applyChats(book, {1, 7}, "Bo"), 1);
    EXPECT_EQ(book["elements"][0]["html"],
              "<p>Al: one</p><p>Bo: two</p><hr><div class=\"texts\"><p class=\"contact\">MOM</p><p class=\"them\">call me</p></div>");
}

TEST(ImportedComments, LinkedWithTheirWords) {
    // Comment c1 spans two elements. Its first part holds a run of spaces and a deleted tracked
    // change.
    Json book = bookOf({{"chapter", "", "<p>Say <span class=\"cmt\" data-cmt=\"c1\">the   <del class=\"tc\">old</del>word</span></p>"},
                        {"chapter", "", "<p>and <span class=\"cmt\" data-cmt=\"c1\">more</span></p>"}});
    book["comments"] = Json{{"c0", {{"text", "kept"}}}};
    std::map<std::string, Json> comments{{"c0", Json{{"text", "from file"}}}, {"c1", Json{{"text", "Check this"}}}};
    // Only c1 is linked. The book already has c0, so the file's c0 does not replace the book's
    // "kept" text.
    EXPECT_EQ(linkImportedComments(book, comments), 1);
    EXPECT_EQ(book["comments"]["c0"]["text"], "kept");
    EXPECT_EQ(book["comments"]["c1"]["el"], "e0");
    // The quote joins both elements' spans with one space, drops the deleted "old" and collapses
    // the run of spaces. The element recorded is the first one, e0.
    EXPECT_EQ(book["comments"]["c1"]["quote"], "the word more");
}

}  // namespace
}  // namespace orvelle::import
