/*
 * Checks the plain-text import's heading rules: headingLine classifies one line and splits off its
 * title, knownHeading maps a whole heading to a fixed key, promoteChapterLines turns chapter-like
 * paragraphs into h1 only in HTML that has no headings, and textToHTML and convertText build
 * escaped paragraph HTML from text. Each table row streams its input into its failure message, so
 * a failing row names itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/import/convert.h"
#include "core/import/convert_util.h"

namespace orvelle::import {
namespace {

// A title may follow a colon, an em dash or a space, yet "Chapter 7 He walked into the room." is
// refused while "Chapter 7 The Storm" is taken. The lines "Chapter IIII" and "Chapter 7b" fail,
// and so do a plural label and a label that is not at the start.
TEST(HeadingLine, ReadsChapterLines) {
    struct Case {
        const char* text;
        bool matches;
        const char* kind;
        const char* title;
    };
    const Case cases[] = {
        {"Chapter Seven: The Storm", true, "chapter", "The Storm"},
        {"CHAPTER 7.", true, "chapter", ""},
        {"Chapter 7 He walked into the room.", false, "", ""},
        {"Chapter 7 The Storm", true, "chapter", "The Storm"},
        {"Chapter twenty-one", true, "chapter", ""},
        {"Chapter XIV \u2014 Home", true, "chapter", "Home"},
        {"Chapter IIII", false, "", ""},
        {"Chapter 7b", false, "", ""},
        {"Kapitel 3", true, "chapter", ""},
        {"Capítulo dos", true, "chapter", ""},
        {"Part One", true, "part", ""},
        {"Book 2: Winter", true, "book", "Winter"},
        {"Prologue", true, "alone", ""},
        {"Prologues of old", false, "", ""},
        {"Epilogue: Ten Years Later", true, "alone", "Ten Years Later"},
        {"Chapters of my life", false, "", ""},
        {"The chapter 3", false, "", ""},
    };
    for (const Case& c : cases) {
        HeadingLine line;
        EXPECT_EQ(headingLine(c.text, &line), c.matches) << c.text;
        // kind and title are compared only for rows expected to match, so the empty strings on the
        // other rows are never read.
        if (!c.matches) continue;
        EXPECT_EQ(line.kind, c.kind) << c.text;
        EXPECT_EQ(line.title, c.title) << c.text;
    }
    // A 90-letter title after "Chapter 1" is too long to be a heading. The HeadingLine argument
    // can be left off when only the yes or no answer is wanted.
    EXPECT_FALSE(headingLine("Chapter 1 " + std::string(90, 'a')));
}

// Spaces are trimmed and collapsed before matching, and only whole texts match, so "About the
// weather" gives the empty string.
TEST(KnownHeading, MapsWholeTextHeadings) {
    EXPECT_EQ(knownHeading("Acknowledgements"), "acknowledgments");
    EXPECT_EQ(knownHeading("  About   the Author "), "about");
    EXPECT_EQ(knownHeading("Also by Jane Doe"), "alsoby");
    EXPECT_EQ(knownHeading("Table of Contents"), "toc");
    EXPECT_EQ(knownHeading("Notes"), "endnotes");
    EXPECT_EQ(knownHeading("About the weather"), "");
}

// A known heading is promoted only when the whole paragraph is bold. In a centred block the
// heading moves out in front of the block, and a block left empty is dropped.
TEST(PromoteChapterLines, PromotesParagraphsAndCentredBlocks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<p>Chapter 1</p><p>Text.</p>", "<h1>Chapter 1</h1><p>Text.</p>"},
        {"<p>IV.</p><p>Text.</p>", "<h1>IV.</h1><p>Text.</p>"},
        {"<p>12</p>", "<h1>12</h1>"},
        {"<p><strong>Acknowledgments</strong></p>", "<h1><strong>Acknowledgments</strong></h1>"},
        {"<p>Acknowledgments</p>", "<p>Acknowledgments</p>"},
        {"<div class=\"center\"><p>Chapter 2</p><p>The Road</p></div>",
         "<h1>Chapter 2</h1><div class=\"center\"><p>The Road</p></div>"},
        {"<div class=\"center\"><p>Prologue</p></div>", "<h1>Prologue</h1>"},
        // A document that has headings keeps them as they are.
        {"<h1>One</h1><p>Chapter 2</p>", "<h1>One</h1><p>Chapter 2</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(promoteChapterLines(c.in), c.out) << c.in;
}

TEST(TextToHtml, LineShapes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Lines near seventy characters read as hard-wrapped and are joined with spaces, taking a
    // paragraph's short last line with them. In such text one blank line only parts paragraphs,
    // and two blank lines give one empty paragraph.
    std::string wrapped =
        "It was a dark and stormy night and the rain fell in torrents, except at\n"
        "occasional intervals, when it was checked by a violent gust of wind.\n"
        "\n"
        "The lamps struggled against the darkness all along the streets of the\n"
        "town, and the last of the carriages rattled home over the cobbles.\n"
        "Short line.\n"
        "\n"
        "* * *\n"
        "\n"
        "A third paragraph that is long enough to count as wrapped at seventy.\n"
        "\n"
        "\n"
        "After two blank lines.\n";
    // Lines that are not wrapped stay one paragraph each, and a blank line among them becomes an
    // empty paragraph.
    const Case cases[] = {
        {"one line per paragraph", "\xEF\xBB\xBFOne.\r\nTwo & three.\r\n\r\nFour.\n",
         "<p>One.</p><p>Two &amp; three.</p><p></p><p>Four.</p>"},
        {"break lines", "One.\n-----\nTwo.\n", "<p>One.</p><hr><p>Two.</p>"},
        {"chapter line", "Chapter Seven: The Storm\nIt rained.\n", "<h1>Chapter Seven: The Storm</h1><p>It rained.</p>"},
        {"hard wrapped",
         wrapped,
         "<p>It was a dark and stormy night and the rain fell in torrents, except at occasional intervals, when it "
         "was checked by a violent gust of wind.</p><p>The lamps struggled against the darkness all along the "
         "streets of the town, and the last of the carriages rattled home over the cobbles. Short line.</p><hr>"
         "<p>A third paragraph that is long enough to count as wrapped at seventy.</p><p></p><p>After two blank "
         "lines.</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(textToHTML(c.in), c.out) << c.name;
}

// Markup in plain text is escaped, never parsed.
TEST(ConvertText, OutputIsSanitised) {
    auto result = convertText("<script>alert(1)</script>\n");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->html, "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>");
}

}  // namespace
}  // namespace orvelle::import
