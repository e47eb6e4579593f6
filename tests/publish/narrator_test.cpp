// The narrator script.
#include <gtest/gtest.h>

#include "core/base/zip.h"
#include "core/publish/narrator.h"

namespace orvelle::publish {
namespace {

// Builds a chapter element. Tests pass an empty title to get a bare numbered heading such as
// "Chapter One", or a title to get "Chapter Two: Pictures".
Json chapter(std::string id, std::string title, std::string html) {
    return Json{{"id", id}, {"type", "chapter"}, {"title", title}, {"html", html}};
}

// Makes one paragraph of n copies of "word ", so words(3) is "<p>word word word </p>" and words(0)
// is "<p></p>". Tests use it to control the word count exactly.
std::string words(int n) {
    std::string out = "<p>";
    for (int i = 0; i < n; ++i) out += "word ";
    return out + "</p>";
}

// The script's elements as "title | html".
std::vector<std::string> lines(const Json& script) {
    std::vector<std::string> out;
    // value() with an empty default lets elements that have no title or html still give a line.
    // For example, a dedication prints as " | <p>For you</p>".
    for (const Json& el : script["elements"]) out.push_back(el.value("title", "") + " | " + el.value("html", ""));
    return out;
}

// The cases trace the rate of 9300 words per finished hour. 4650 words is half an hour, so "30
// min". 13950 is 1.5 hours, so "1 h 30 min". Zero words gives "0 min". Counts print with thousands
// commas.
TEST(NarratorEstimate, CountsStoryWordsAtNinetyThreeHundredAnHour) {
    struct Case {
        int words;
        const char* want;
    } cases[] = {
        {4650, "4,650 words in the story: about 30 min of finished audio (narrators often quote per finished hour)."},
        {9300 + 4650, "13,950 words in the story: about 1 h 30 min of finished audio (narrators often quote per finished hour)."},
        {0, "0 words in the story: about 0 min of finished audio (narrators often quote per finished hour)."},
    };
    for (const Case& c : cases) {
        // Each book also carries a 50-word about page. The expected text never includes those
        // words, so only the chapter counts toward the story.
        Json book = {{"elements", Json::array({chapter("c", "", words(c.words)),
                                               {{"id", "a"}, {"type", "about"}, {"html", words(50)}}})}};
        EXPECT_EQ(narratorEstimate(book), c.want);
    }
}

TEST(NarratorBook, TurnsBreaksPicturesAndNotesIntoCues) {
    Json book = {{"title", "Tide"}, {"author", "Jane"}, {"language", "en"},
                 {"notes", {{"n1", {{"kind", "foot"}, {"html", "<p>A   long\n note.</p>"}}}}},
                 {"elements",
                  Json::array({{{"id", "t"}, {"type", "title"}, {"html", ""}},
                               {{"id", "d"}, {"type", "dedication"}, {"html", "<p>For you</p>"}},
                               chapter("c1", "", "<p>One</p><hr><p><br></p><p>Two<sup class=\"noteref\" data-note=\"n1\"></sup>"
                                                 "<del class=\"tc\">gone</del></p><p><br></p><p>Three</p>"),
                               chapter("c2", "Pictures", "<figure class=\"image\"><img src=\"data:image/png;base64,AA\" alt=\"\">"
                                                         "<figcaption>A map</figcaption></figure>"),
                               chapter("c3", "", "<p><br></p>"),
                               {{"id", "f"}, {"type", "fullimage"}, {"image", "data:image/png;base64,AA"}, {"alt", ""}},
                               {{"id", "p"}, {"type", "part"}, {"title", "Book Two"}, {"html", ""}},
                               {{"id", "ab"}, {"type", "about"}, {"html", "<p>Bio</p>"}}})}};
    // With these options the script has seven lines. Indexes 2 to 6 hold the three chapters with
    // content, the full-page picture, the part and the closing credits. The chapter holding only
    // an empty paragraph produces nothing in that range.
    Json script = narratorBook(book, {"", false, false, 2030});
    std::vector<std::string> got = lines(script);
    ASSERT_EQ(got.size(), 7u);
    // The <hr> and the empty paragraph after it become one [Pause]. The later lone empty paragraph
    // gives another. The footnote is read inline with its whitespace collapsed, and the text
    // inside <del class="tc"> is dropped.
    EXPECT_EQ(got[2], "Chapter One | <p>One</p><p>[Pause]</p><p>Two [Note: A long note.]</p><p>[Pause]</p><p>Three</p>");
    EXPECT_EQ(got[3], "Chapter Two: Pictures | <p>[Picture: A map]</p>");
    // A full-page image with an empty alt gets an instruction instead of a description. Its
    // heading is hidden, as the showHeading check below confirms.
    EXPECT_EQ(got[4], " | <p>[Full-page picture with no description: ask the author what it shows]</p>");
    EXPECT_EQ(got[5], "Part One: Book Two | <p>[Pause]</p>");
    EXPECT_EQ(got[6], "Closing Credits | <p>The End.</p><p>Tide was written by Jane and narrated by [narrator’s name].</p>"
                      "<p>Copyright 2030 by Jane.</p><p>Production copyright 2030 by Jane.</p>");
    EXPECT_EQ(script["title"], "Tide: Narrator Script");
    // Notes are written into the text as [Note: …], so the script keeps no separate notes.
    EXPECT_TRUE(script["notes"].empty());
    EXPECT_EQ(script["elements"][4]["showHeading"], false);

    // A narrator name and both flags set. This call yields an opening credit naming Ann and puts
    // the dedication at index 2.
    Json withFront = narratorBook(book, {"Ann", true, true, 2030});
    std::vector<std::string> all = lines(withFront);
    EXPECT_EQ(all[2], " | <p>For you</p>");  // a dedication has no heading
    EXPECT_EQ(all[1], "Opening Credits | <p>Tide.</p><p>Written by Jane.</p><p>Narrated by Ann.</p>");
}

// Index 4 is the third chapter because the notes line and the opening credits come first. German
// numbers the heading with a digit ("Kapitel 3"), while English spells the number out ("Chapter
// Three").
TEST(NarratorBook, SpeaksHeadingsInTheBooksLanguage) {
    Json book = {{"language", "de"},
                 {"elements", Json::array({chapter("a", "", "<p>x</p>"), chapter("b", "", "<p>x</p>"),
                                           chapter("c", "Der Sturm", "<p>x</p>")})}};
    EXPECT_EQ(lines(narratorBook(book, {}))[4], "Kapitel 3: Der Sturm | <p>x</p>");
    book["language"] = "en";
    EXPECT_EQ(lines(narratorBook(book, {}))[4], "Chapter Three: Der Sturm | <p>x</p>");
}

// The expected guide lists only codex entries that have a "say" value, so Saltmouth is missing. It
// keeps only the first line of the notes. A missing author reads as "the author". Twenty words
// still report about 1 minute.
TEST(NarratorBook, NotesForTheNarratorListTheCodex) {
    Json book = {{"title", "Tide"}, {"seriesName", "Tides"}, {"seriesNumber", "2"}, {"subtitle", "A Tale"},
                 {"codex", Json::array({{{"name", "Aoife"}, {"type", "character"}, {"aliases", {"Eefa", "A."}},
                                         {"say", "EE-fa"}, {"notes", "The keeper.\nSecond line"}},
                                        {{"name", "Saltmouth"}, {"type", "place"}},
                                        {{"name", "Qx"}, {"type", "thing"}, {"say", "kwix"}}})},
                 {"elements", Json::array({chapter("a", "", words(20))})}};
    std::vector<std::string> got = lines(narratorBook(book, {}));
    EXPECT_EQ(got[0],
              "Notes for the Narrator (not for recording) | <p>Tide by the author. 20 words in the story, about 1 finished "
              "minute.</p><p>Scene breaks are marked [Pause]. Pictures and notes are written out in [square brackets]: read "
              "them or leave them out as agreed with the author. Words in italics are in italics in the book.</p>"
              "<p><strong>Pronunciation guide</strong></p><ul><li><strong>Aoife</strong> (also Eefa, A.): say it like "
              "<em>EE-fa</em>. The keeper.</li><li><strong>Qx</strong>: say it like <em>kwix</em>.</li></ul>");
    EXPECT_EQ(got[1], "Opening Credits | <p>Tide: A Tale.</p><p>Tides, Book 2.</p><p>Written by the author.</p>"
                      "<p>Narrated by [narrator’s name].</p>");
    // The file name comes from the title, with "Untitled" when the book has none.
    EXPECT_EQ(narratorFileName(book), "Tide-Narrator-Script.docx");
    EXPECT_EQ(narratorFileName(Json{{"elements", Json::array()}}), "Untitled-Narrator-Script.docx");
}

TEST(NarratorDocx, IsAWordPackage) {
    Json book = {{"title", "Tide"}, {"elements", Json::array({chapter("a", "", "<p>Hello there</p>")})}};
    // Only the narrator name is given. The document part of the zip must contain both the chapter
    // text and the opening credit built from that name.
    auto bytes = narratorDocx(book, {"Ann"});
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto reader = zip::Reader::open(*bytes);
    ASSERT_TRUE(reader.ok());
    auto document = reader->read("word/document.xml");
    ASSERT_TRUE(document.ok());
    EXPECT_NE(document->find("Hello there"), std::string::npos);
    EXPECT_NE(document->find("Narrated by Ann."), std::string::npos);
}

}  // namespace
}  // namespace orvelle::publish
