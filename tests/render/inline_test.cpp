/*
 * Checks that inlineHTML reduces a parsed HTML fragment to the small set of inline markup the
 * renderer keeps. It also checks the escaping, unescaping and link-address helpers. Most tests
 * pass named input and expected-output pairs through reduce, and expectReduced reports a failure
 * under the pair's name. The review-marks test shows one input reduced three ways, depending on
 * InlineOptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/render/blocks.h"

namespace orvelle::render {
namespace {

using json::Json;

// Default options mean plain reduction, with no review marks and no comment list. The parsed root
// is dereferenced without a check.
std::string reduce(const std::string& html, const InlineOptions& options = {}) {
    return inlineHTML(*html::parseFragment(html), options);
}

// out is compared as an exact string, so its spacing and attribute order matter.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

void expectReduced(const std::vector<Case>& cases, const InlineOptions& options = {}) {
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the case name to failures in this iteration. EXPECT_EQ does not
        // stop the loop, so later pairs still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reduce(c.in, options), c.out);
    }
}

// Raw quotes come back as &quot; and &#39;. &#x81; is hex 81 and is written back in decimal as
// &#129;. White space collapses to one space, even across markup that is removed.
TEST(InlineHTML, TextAndEscaping) {
    expectReduced({
        {"the five characters are escaped", "Tom &amp; \"Jerry\" 'x' &lt;3 &gt;",
         "Tom &amp; &quot;Jerry&quot; &#39;x&#39; &lt;3 &gt;"},
        {"characters that cannot stand raw are written as references", "a&#1;b&#x81;c&#xFDD0;dé",
         "a&#1;b&#129;c&#64976;dé"},
        {"runs of spaces, tabs and line breaks collapse", "a \n\t  b\r\nc", "a b c"},
        {"spaces meet where markup goes away", "a <span> b</span> <img src=\"x\"> c", "a b c"},
        {"spaces inside kept markup stay", "a <em> b</em>", "a <em> b</em>"},
        {"no-break spaces stay", "a&nbsp;&nbsp;b", "a\u00A0\u00A0b"},
        {"line breaks are written closed", "a<br>b<br/>", "a<br/>b<br/>"},
        {"pictures, scripts, styles and comments go", "a<img src=\"x\"><script>s()</script><style>p{}</style><!--c-->b",
         "ab"},
    });
}

// Each look gets its own wrapper, with the element's own tag innermost: an i with weight 700 gives
// strong around em. Classes nest in the order listed with the first innermost, so "mono sans
// nohyph" puts nohyph outermost.
TEST(InlineHTML, Formatting) {
    expectReduced({
        {"b around i gives strong around em", "<b><i>x</i></b>", "<strong><em>x</em></strong>"},
        {"weight 600 is bold", "<span style=\"font-weight: 600\">x</span>", "<strong>x</strong>"},
        {"weight 400 is not", "<span style=\"font-weight:400\">x</span>", "x"},
        {"weight bold with importance", "<span style=\"FONT-WEIGHT: Bold !important\">x</span>", "<strong>x</strong>"},
        {"italic style", "<span style=\"color:red; font-style: italic\">x</span>", "<em>x</em>"},
        {"one element standing for several looks, innermost first", "<i style=\"font-weight:700\">x</i>",
         "<strong><em>x</em></strong>"},
        {"underline three ways",
         "<u>a</u><span class=\"underline\">b</span><span style=\"text-decoration: underline dotted\">c</span>",
         "<span class=\"underline\">a</span><span class=\"underline\">b</span><span class=\"underline\">c</span>"},
        {"strike-through four ways",
         "<s>a</s><strike>b</strike><del>c</del><span style=\"text-decoration:line-through\">d</span>",
         "<span class=\"strike\">a</span><span class=\"strike\">b</span><span class=\"strike\">c</span>"
         "<span class=\"strike\">d</span>"},
        {"small capitals by class or style",
         "<span class=\"smallcaps\">a</span><span style=\"font-variant: small-caps\">b</span>",
         "<span class=\"smallcaps\">a</span><span class=\"smallcaps\">b</span>"},
        {"faces and no hyphenation", "<span class=\"mono sans nohyph\">x</span>",
         "<span class=\"nohyph\"><span class=\"sans\"><span class=\"mono\">x</span></span></span>"},
        {"superscript and subscript", "H<sub>2</sub>O x<sup>2</sup>", "H<sub>2</sub>O x<sup>2</sup>"},
        {"other tags unwrap", "<font face=\"Arial\"><span class=\"x\" id=\"y\">a</span><div>b</div></font>", "ab"},
        {"an element left empty is dropped", "<em></em><strong><img src=\"x\"></strong>x", "x"},
        {"a space in an element is content", "a<em> </em>b", "a<em> </em>b"},
    });
}

// The marker is not kept; only the class and data-note survive, and an anchor without data-note
// leaves nothing.
TEST(InlineHTML, NoteAnchors) {
    expectReduced({
        {"an anchor is emptied and keeps only its note", "x<sup class=\"noteref\" data-note=\"n1\" id=\"r\">3</sup>",
         "x<sup class=\"noteref\" data-note=\"n1\"></sup>"},
        {"an anchor without a note is dropped", "x<sup class=\"noteref\">3</sup>", "x"},
    });
}

// Only http, https and mailto survive, matched after trimming and without regard to case. White
// space, a quote or an angle bracket inside the address drops the link but keeps its text. A
// nested link gives only its text, and the table around it unwraps.
TEST(InlineHTML, Links) {
    expectReduced({
        {"an internal link keeps only its target",
         "<a class=\"internal-link\" data-target=\"e1\" href=\"#x\" style=\"color:red\">go</a>",
         "<a class=\"internal-link\" data-target=\"e1\">go</a>"},
        {"a web link keeps its address and print mode",
         "<a href=\"https://x.io/a?b=1&amp;c=2\" target=\"_blank\" data-print=\"qr\" title=\"t\">x</a>",
         "<a href=\"https://x.io/a?b=1&amp;c=2\" data-print=\"qr\">x</a>"},
        {"an unknown print mode is dropped", "<a href=\"http://x.io\" data-print=\"poster\">x</a>",
         "<a href=\"http://x.io\">x</a>"},
        {"a mail link", "<a href=\"mailto:me@x.io\">me</a>", "<a href=\"mailto:me@x.io\">me</a>"},
        {"the scheme test trims and ignores case", "<a href=\"  HTTPS://X.io \">x</a>",
         "<a href=\"HTTPS://X.io\">x</a>"},
        {"a script address keeps only the text", "<a href=\"javascript:alert(1)\">click</a>", "click"},
        {"a script address in disguise", "<a href=\" jAvAsCrIpT:alert(1)\">click</a>", "click"},
        {"an address with white space inside", "<a href=\"http://x.io/a b\">x</a>", "x"},
        {"an address with a quote inside", "<a href='http://x.io/\"onmouseover=\"1'>x</a>", "x"},
        {"an address with an angle bracket inside", "<a href=\"http://x.io/<b>\">x</a>", "x"},
        {"other schemes and fragments", "<a href=\"ftp://x.io\">a</a><a href=\"#top\">b</a><a>c</a>", "abc"},
        {"an empty link is dropped", "<a href=\"http://x.io\"></a>", ""},
        {"a link inside a link gives its text",
         "<a href=\"http://x.io\">a<table><tr><td><a href=\"http://y.io\">b</a></td></tr></table></a>c",
         "<a href=\"http://x.io\">ab</a>c"},
    });
}

// data-ids is parsed and written back as compact, escaped JSON, and anything unreadable or not a
// record becomes {}. A custom address is kept, trimmed, only if it passes the link-address test.
// Otherwise, even when it is a number, that store keeps an empty record.
TEST(InlineHTML, StoreLinks) {
    expectReduced({
        {"the ids are read and written back",
         "<a class=\"store-link\" data-ids='{ \"kindle\" : {\"id\":\"B01\",\"aa\":\"tag=x\"} }' "
         "href=\"http://x\">Book</a>",
         "<a class=\"store-link\" data-ids=\"{&quot;kindle&quot;:{&quot;id&quot;:&quot;B01&quot;,&quot;aa&quot;:"
         "&quot;tag=x&quot;}}\">Book</a>"},
        {"unreadable ids become an empty record", "<a class=\"store-link\" data-ids=\"{kindle\">Book</a>",
         "<a class=\"store-link\" data-ids=\"{}\">Book</a>"},
        {"ids that are not a record become an empty record", "<a class=\"store-link\" data-ids=\"[1]\">Book</a>",
         "<a class=\"store-link\" data-ids=\"{}\">Book</a>"},
        {"a custom address must be a link address",
         "<a class=\"store-link\" data-ids='{\"apple\":{\"custom\":\"javascript:alert(1)\"},"
         "\"kobo\":{\"custom\":\" https://kobo.com/b \"},\"nook\":{\"custom\":\"https://x.io/\\\"x\"},"
         "\"google\":{\"custom\":7}}'>B</a>",
         "<a class=\"store-link\" data-ids=\"{&quot;apple&quot;:{},&quot;kobo&quot;:{&quot;custom&quot;:"
         "&quot;https://kobo.com/b&quot;},&quot;nook&quot;:{},&quot;google&quot;:{}}\">B</a>"},
    });
}

TEST(InlineHTML, ReviewMarks) {
    const std::string html =
        "a<del class=\"tc\" data-tc=\"t1\" data-at=\"5\" title=\"x\">b</del><ins class=\"tc\" data-tc=\"t2\">c</ins>"
        "<span class=\"cmt\" data-cmt=\"m1\" style=\"color:red\">d</span><span class=\"cmt\" data-cmt=\"m2\">e</span>";
    // Outside review mode a tracked deletion is gone and an insertion is plain text.
    EXPECT_EQ(reduce(html), "acde");

    // With reviewPreserving set, tracked changes and comment spans stay but keep only class,
    // data-tc, data-at and data-cmt. Title and style still go.
    InlineOptions review;
    review.reviewPreserving = true;
    EXPECT_EQ(reduce(html, review),
              "a<del class=\"tc\" data-tc=\"t1\" data-at=\"5\">b</del><ins class=\"tc\" data-tc=\"t2\">c</ins>"
              "<span class=\"cmt\" data-cmt=\"m1\">d</span><span class=\"cmt\" data-cmt=\"m2\">e</span>");

    // Keeping comments keeps only anchors whose comment still exists.
    Json comments = Json::parse(R"({"m1":{"text":"Why?"}})");
    // keptComments points at the local record, which must outlive these calls. m2 is not in it, so
    // its span unwraps, and the tracked deletion is still removed.
    InlineOptions keep;
    keep.keptComments = &comments;
    EXPECT_EQ(reduce(html, keep), "ac<span class=\"cmt\" data-cmt=\"m1\">d</span>e");
}

TEST(UnescapeHTML, ReadsWhatEscapingWrites) {
    const std::string text = "Tom & \"Jerry\" 'x' <3 \x01\xEF\xB7\x90 \u00A0\u00e9\U0001F600";
    EXPECT_EQ(unescapeHTML(escapeHTML(text)), text);
    // &#0; and a surrogate value both become U+FFFD. An unknown entity, a bare ampersand and &amp
    // without a semicolon stay as written.
    EXPECT_EQ(unescapeHTML("&#x41;&#66;&nbsp;&#0;&#xD800;&bogus; & &amp"), "AB\u00A0\uFFFD\uFFFD&bogus; & &amp");
}

TEST(IsLinkAddress, Schemes) {
    EXPECT_TRUE(isLinkAddress("https://x.io"));
    // Trimming covers a trailing newline, and the scheme is matched without regard to case.
    EXPECT_TRUE(isLinkAddress(" Mailto:me@x.io\n"));
    EXPECT_FALSE(isLinkAddress("data:text/html,x"));
    // A no-break space, backtick or backslash inside the address rejects it, and so does a scheme
    // name alone.
    EXPECT_FALSE(isLinkAddress("https://x.io/a\u00A0b"));
    EXPECT_FALSE(isLinkAddress("https://x.io/`"));
    EXPECT_FALSE(isLinkAddress("https://x.io/\\"));
    EXPECT_FALSE(isLinkAddress("http"));
}

}  // namespace
}  // namespace orvelle::render
