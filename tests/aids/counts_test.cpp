// Word counts of element HTML and of elements with the notes they cite.
#include <gtest/gtest.h>

#include <string>

#include "core/aids/counts.h"

namespace orvelle::aids {
namespace {

using json::Json;

TEST(WordsOfHTML, BreaksBetweenWords) {
    struct Case {
        const char* html;
        std::size_t words;
    };
    const Case cases[] = {
        {"<p>one two</p><p>three</p>", 3},
        // A line break parts words as a paragraph end does.
        {"<p>I am, sir,<br>Yours respectfully,<br/>M. W.</p>", 7},
        {"<p>end<br>start</p>", 2},
        {"<table><tr><td>cell</td><td>other</td></tr></table>", 2},
        {"<ul><li>item<ul><li>nested</li></ul></li></ul>", 2},
        {"<pre>line\nnext</pre><hr><p>after</p>", 3},
        {"<figure><img src=\"x.png\"><figcaption>A caption</figcaption></figure><p>text</p>", 3},
        // Inline markup does not part a word.
        {"<p>un<em>broken</em></p>", 1},
        // Deleted text and note markers are not words.
        {"<p>kept <del class=\"tc\">gone</del><sup class=\"noteref\" data-note=\"n1\">1</sup></p>", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(wordsOfHTML(c.html), c.words) << c.html;
}

TEST(WordsOfElement, NotesCountWithTheElementThatCitesThem) {
    Json notes = {{"n1", {{"kind", "foot"}, {"html", "<p>A note of five words.</p>"}}},
                  {"n2", {{"kind", "end"}, {"html", "<p>Two words</p>"}}},
                  {"n3", {{"kind", "foot"}, {"html", "<p>never cited here</p>"}}}};
    Json chapter = {{"type", "chapter"},
                    {"html", "<p>Text<sup class=\"noteref\" data-note=\"n1\"></sup> and more"
                             "<sup class=\"noteref\" data-note=\"n2\"></sup>, again"
                             "<sup class=\"noteref\" data-note=\"n1\"></sup>.</p>"}};
    EXPECT_EQ(wordsOfElement(chapter), 4u);
    // Each cited note once; a note not cited here counts elsewhere.
    EXPECT_EQ(wordsOfElement(chapter, &notes), 4u + 5u + 2u);
    // A reference to a note the book doesn't have adds nothing.
    Json missing = {{"type", "chapter"}, {"html", "<p>x<sup class=\"noteref\" data-note=\"zz\"></sup></p>"}};
    EXPECT_EQ(wordsOfElement(missing, &notes), 1u);
    // Generated pages have no words of their own.
    EXPECT_EQ(wordsOfElement(Json{{"type", "toc"}, {"html", "<p>Contents</p>"}}, &notes), 0u);
}

}  // namespace
}  // namespace orvelle::aids
