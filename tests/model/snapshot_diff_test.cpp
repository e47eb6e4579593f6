// Comparing a chapter snapshot with the text now.
#include <gtest/gtest.h>

#include "core/model/snapshot_diff.h"

using namespace orvelle;

namespace {

// Wraps each text in a paragraph with no escaping, so the texts passed here must contain no
// markup.
std::string paras(std::initializer_list<std::string> texts) {
    std::string html;
    for (const std::string& t : texts) html += "<p>" + t + "</p>";
    return html;
}

}  // namespace

TEST(SnapParas, WhatCountsAsAParagraph) {
    struct Case {
        std::string html;
        std::vector<std::string> paras;
    } cases[] = {
        {"<p>One  two\n three</p><h2> Head </h2><p>   </p>", {"One two three", "Head"}},
        {"<ul><li><p>Inner</p></li><li>Plain item</li></ul>", {"Inner", "Plain item"}},
        {"<table><tr><th>H</th><td>D</td></tr></table><figure><figcaption>Cap</figcaption></figure><pre>a  b</pre>",
         {"H", "D", "Cap", "a b"}},
        {"<p>Kept<del class=\"tc\">gone</del> text<sup class=\"noteref\" data-note=\"n\">1</sup></p>", {"Kept text"}},
        {"<p><del>an ordinary deletion</del> stays</p>", {"an ordinary deletion stays"}},
        {"First line\n\n  Second line  \n", {"First line", "Second line"}},
        {"<div>No paragraphs</div>", {"No paragraphs"}},
        {"", {}},
    };
    // White space inside a paragraph collapses to one space and is trimmed, and a blank paragraph
    // is dropped. List items, table cells, captions and pre blocks each count as a paragraph. A
    // del of class tc and a noteref sup are removed, but an ordinary del keeps its text. Plain
    // text splits at blank lines, and a div with no paragraphs still yields its text.
    for (const Case& c : cases) EXPECT_EQ(model::snapParas(c.html), c.paras) << c.html;
}

TEST(SnapDiff, UnchangedTextShowsOnlyUnchangedParagraphs) {
    std::string text = paras({"It was a dark night.", "The end."});
    // Comparing a text with itself marks every paragraph as same and counts no words.
    model::SnapDiff diff = model::snapDiffHTML(text, text);
    EXPECT_EQ(diff.html, "<p class=\"same\">It was a dark night.</p><p class=\"same\">The end.</p>");
    EXPECT_EQ(diff.summary, "No changes since this snapshot.");
    EXPECT_EQ(diff.added + diff.removed, 0u);
    EXPECT_TRUE(diff.message.empty());
}

TEST(SnapDiff, OneChangedWordIsOneChangedParagraph) {
    // Only the middle paragraph differs, by one word, so it is shown as changed, with a word diff
    // inside it, rather than as a removal plus an addition.
    model::SnapDiff diff = model::snapDiffHTML(paras({"Start.", "It was a dark night.", "End."}),
                                               paras({"Start.", "It was a stormy night.", "End."}));
    EXPECT_EQ(diff.html,
              "<p class=\"same\">Start.</p>"
              "<p class=\"changed\">It was a <del>dark</del> <ins>stormy</ins> night.</p>"
              "<p class=\"same\">End.</p>");
    // The counts are words, not paragraphs: dark removed, stormy added.
    EXPECT_EQ(diff.added, 1u);
    EXPECT_EQ(diff.removed, 1u);
    // The summary uses a true minus sign, U+2212, before the removed count.
    EXPECT_EQ(diff.summary, "Since this snapshot: +1 words added, \u22121 removed.");
}

TEST(SnapDiff, RemovedAndAddedParagraphs) {
    // Old a. and New a. differ by one word and pair up as a change; Old b. two. has no partner and
    // is removed; the last new paragraph has no partner and is added.
    model::SnapDiff diff = model::snapDiffHTML(paras({"Keep one.", "Old a.", "Old b two.", "Keep two."}),
                                               paras({"Keep one.", "New a.", "Keep two.", "Brand new ending here."}));
    EXPECT_EQ(diff.html,
              "<p class=\"same\">Keep one.</p>"
              "<p class=\"changed\"><del>Old</del> <ins>New</ins> a.</p>"
              "<p class=\"removed\"><del>Old b two.</del></p>"
              "<p class=\"same\">Keep two.</p>"
              "<p class=\"added\"><ins>Brand new ending here.</ins></p>");
    // Removed counts Old from the changed paragraph plus the three words of the removed one; added
    // counts New plus the four new words.
    EXPECT_EQ(diff.removed, 1u + 3u);
    EXPECT_EQ(diff.added, 1u + 4u);
}

TEST(WordDiff, SpacesAndEscaping) {
    struct Case {
        std::string oldText, newText, html;
        std::size_t added, removed;
    } cases[] = {
        // Added words after a removed one that ends without a space get one.
        {"a b", "a c", "a <del>b</del> <ins>c</ins>", 1, 1},
        // The white space after a removed or added word goes with it.
        {"one two three", "one three", "one <del>two </del>three", 0, 1},
        {"one three", "one two three", "one <ins>two </ins>three", 1, 0},
        // Punctuation alone is shown plain, not marked.
        {"x <y> & z", "x <y> & w", "x &lt;y&gt; &amp; <del>z</del> <ins>w</ins>", 1, 1},
        {"well-known fact", "fact", "<del>well-known </del>fact", 0, 2},
        {"", "all new", "<ins>all new</ins>", 2, 0},
    };
    // The cases check where spaces go. A removed word followed by an added one gets a space
    // between the two marks, and the space after a dropped or inserted word goes inside its mark.
    // <, > and & are escaped, a hyphenated word counts as two removed, and an empty old text makes
    // the whole new text one insertion.
    for (const Case& c : cases) {
        model::WordDiff diff = model::wordDiff(c.oldText, c.newText);
        EXPECT_EQ(diff.html, c.html) << c.oldText << " -> " << c.newText;
        EXPECT_EQ(diff.added, c.added) << c.oldText << " -> " << c.newText;
        EXPECT_EQ(diff.removed, c.removed) << c.oldText << " -> " << c.newText;
    }
}

TEST(LcsPairs, ALongestCommonRunWalkedFromTheStart) {
    // The longest common subsequence of these two has length 4, for example B C B A, found at
    // indices 1, 2, 3, 5 of a and 0, 2, 4, 5 of b.
    std::vector<std::string_view> a = {"A", "B", "C", "B", "D", "A", "B"};
    std::vector<std::string_view> b = {"B", "D", "C", "A", "B", "A"};
    auto pairs = model::lcsPairs(a, b);
    ASSERT_EQ(pairs.size(), 4u);
    // Several pairings of that length exist, so the test checks only that each pair matches and
    // that both indices strictly rise.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(a[pairs[k].first], b[pairs[k].second]);
        if (k) {
            EXPECT_TRUE(pairs[k].first > pairs[k - 1].first && pairs[k].second > pairs[k - 1].second);
        }
    }
    // An empty side gives no pairs.
    EXPECT_TRUE(model::lcsPairs({}, b).empty());
}

TEST(SnapDiff, EmptyAndTooLong) {
    // A paragraph holding only a space counts as empty, so both sides are empty and only a message
    // comes back.
    model::SnapDiff empty = model::snapDiffHTML("<p> </p>", "");
    EXPECT_EQ(empty.message, "Both are empty.");
    EXPECT_TRUE(empty.html.empty());

    // 2001 x 2001 paragraphs is past the cell cap.
    std::string many;
    // 2001 paragraphs against 2002 make over four million cells, which is expected to be refused
    // with a message and no html.
    for (int i = 0; i < 2001; ++i) many += "<p>Paragraph " + std::to_string(i) + "</p>";
    model::SnapDiff tooLong = model::snapDiffHTML(many, many + "<p>one more</p>");
    EXPECT_EQ(tooLong.message, "This element is too long to compare paragraph by paragraph.");
    EXPECT_TRUE(tooLong.html.empty());

    // One very long paragraph each side: marked whole rather than word by word.
    std::string before, after;
    // Each side is 1200 distinct words, with no word in common.
    for (int i = 0; i < 1200; ++i) {
        before += "old" + std::to_string(i) + " ";
        after += "new" + std::to_string(i) + " ";
    }
    model::WordDiff whole = model::wordDiff(before, after);
    EXPECT_EQ(whole.removed, 1200u);
    EXPECT_EQ(whole.added, 1200u);
    // The html starts with <del> and holds no other, so the whole old text is one removal instead
    // of 1200 marks; the counts still include every word.
    EXPECT_EQ(whole.html.rfind("<del>", 0), 0u);
    EXPECT_EQ(whole.html.find("<del>", 1), std::string::npos);
}
