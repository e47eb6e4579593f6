// safeHTML: the content rules and the DOMPurify behaviour they sit on. The
// corpus test compares a few hundred inputs with the real library; these
// cases pin the rules themselves, so they hold without node installed.
#include <gtest/gtest.h>

#include <string>

#include "core/render/sanitize.h"
#include "tests/render/sanitize_inert.h"

namespace orvelle::render {
namespace {

// One safeHTML case; name labels the failure message.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Each output is compared with the expected text and also passed to the independent inertness
// check, so an expected string that is itself unsafe still fails.
void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string got = safeHTML(c.input);
        EXPECT_EQ(got, c.expected) << c.name << "\ninput: " << c.input;
        EXPECT_EQ(testing::inertProblem(got), "") << c.name;
    }
}

const std::string PNG = "data:image/png;base64,iVBORw0KGgo=";

// Text without "<" comes back byte for byte, entities included; once a "<" appears the input is
// parsed and written out, so a bare "<" and "&" become entities, and a cut-off UTF-8 lead byte
// becomes U+FFFD.
TEST(SafeHtml, EmptyAndPlainText) {
    expectAll({
        {"empty", "", ""},
        {"no markup is returned as it is", "Tom & Jerry &lt;b&gt;", "Tom & Jerry &lt;b&gt;"},
        {"a less-than makes it markup", "a < b & c", "a &lt; b &amp; c"},
        {"invalid UTF-8 becomes U+FFFD", "caf\xC3", "caf\uFFFD"},
    });
}

// src survives only on img, and only as a data address of a listed picture type. href keeps http,
// https, mailto and "#" forms after trimming, and an entity-spelled tab inside "javascript" is
// still caught once decoded. In data-ids a non-string field and a non-object entry are dropped,
// markup characters are stripped from ids, and a bad custom address empties its entry to {}.
TEST(SafeHtml, ContentRulesForAttributes) {
    expectAll({
        {"data picture kept", "<img src=\"" + PNG + "\" alt=\"a\">", "<img src=\"" + PNG + "\" alt=\"a\">"},
        {"web picture dropped", "<img src=\"https://x.example/a.png\" alt=\"a\">", "<img alt=\"a\">"},
        {"picture type not on the list", "<img src=\"data:image/tiff;base64,AA\">", "<img>"},
        {"src only on img", "<p src=\"" + PNG + "\">x</p>", "<p>x</p>"},
        {"web, mail and fragment links kept",
         "<a href=\"https://x.example\">a</a><a href=\"mailto:a@b.c\">b</a><a href=\"#n\">c</a>",
         "<a href=\"https://x.example\">a</a><a href=\"mailto:a@b.c\">b</a><a href=\"#n\">c</a>"},
        {"other links lose their address",
         "<a href=\"javascript:alert(1)\">a</a><a href=\"/page\">b</a><a href=\"tel:1\">c</a>",
         "<a>a</a><a>b</a><a>c</a>"},
        {"addresses are trimmed", "<a href=\"  https://x.example  \">a</a>", "<a href=\"https://x.example\">a</a>"},
        {"entity-spelled script scheme", "<a href=\"jav&#x09;ascript:alert(1)\">a</a>", "<a>a</a>"},
        {"store ids rewritten",
         R"h(<a class="store-link" data-ids='{"kindle":{"id":"B0<x>(1)","n":5},"apple":"x"}'>b</a>)h",
         "<a class=\"store-link\" data-ids=\"{&quot;kindle&quot;:{&quot;id&quot;:&quot;B0x1&quot;}}\">b</a>"},
        {"store custom address must be a web address",
         R"h(<a data-ids='{"direct":{"custom":"https://shop.example/b"},"ream":{"custom":"javascript:x"}}'>b</a>)h",
         "<a data-ids=\"{&quot;direct&quot;:{&quot;custom&quot;:&quot;https://shop.example/b&quot;},"
         "&quot;ream&quot;:{}}\">b</a>"},
        {"unreadable store ids become {}", "<a data-ids=\"{oops\">b</a><a data-ids=\"[1]\">c</a>",
         "<a data-ids=\"{}\">b</a><a data-ids=\"{}\">c</a>"},
        {"data attributes with markup characters dropped",
         "<p data-a=\"x;y\" data-b=\"f(x)\" data-c='\"' data-keep=\"1\">x</p>", "<p data-keep=\"1\">x</p>"},
        {"safe style kept", "<p style=\"color:red\">x</p>", "<p style=\"color:red\">x</p>"},
        {"fetching style dropped", "<p style=\"background:u\\72l(x.png)\">x</p>", "<p>x</p>"},
        {"event handlers dropped", "<p onclick=\"x()\" ONMOUSEOVER=\"y()\">x</p>", "<p>x</p>"},
        {"forbidden attributes dropped",
         "<a href=\"https://x.example\" target=\"_blank\" ping=\"https://t.example\">a</a>",
         "<a href=\"https://x.example\">a</a>"},
        {"extra attributes kept",
         "<figure contenteditable=\"false\"><figcaption contenteditable=\"true\">c</figcaption></figure>",
         "<figure contenteditable=\"false\"><figcaption contenteditable=\"true\">c</figcaption></figure>"},
    });
}

// Some elements go with everything inside them, such as script, style, svg, math, template and
// video. Others are unwrapped so their text and allowed children remain, such as forms, buttons,
// unknown or prefixed names and picture. The last two cases show the document parse moving head
// elements out, or letting a frameset replace the body, so nothing is left.
TEST(SafeHtml, ElementsDroppedOrUnwrapped) {
    expectAll({
        {"script and style go with their content", "a<script>alert(1)</script><style>p{}</style>b", "ab"},
        {"svg and math go with their content", "a<svg><text>t</text></svg><math><mi>x</mi></math>b", "ab"},
        {"forbidden form controls keep their words", "<form><button>Go</button>text</form>", "Gotext"},
        {"textarea keeps its text as text", "<textarea><b>x</b></textarea>", "&lt;b&gt;x&lt;/b&gt;"},
        {"unknown and custom elements are unwrapped", "<o:p>a</o:p><my-el class=\"c\">b</my-el>", "ab"},
        {"template and video go with their content", "<template><p>t</p></template><video>v</video>x", "x"},
        {"picture unwrapped, its img kept", "<picture><source><img src=\"" + PNG + "\"></picture>",
         "<img src=\"" + PNG + "\">"},
        {"comments removed", "a<!-- note -->b<!--[if gte mso 9]><xml></xml><![endif]-->c", "abc"},
        {"noscript in the head: its content lands in the body", "<noscript><img src=x onerror=alert(1)></noscript>",
         "<img>"},
        {"title and meta at the start go to the head", "<title>T</title><meta charset=\"utf-8\"><p>x</p>", "<p>x</p>"},
        {"a frameset replaces the body", "<p><frameset><frame></frameset>", ""},
    });
}

// What DOMPurify does against markup smuggled past the walk.
TEST(SafeHtml, SmuggledMarkup) {
    // Text that spells markup is dropped along with its element when the element also holds a
    // comment. An attribute is dropped when its value would end a comment, a raw-text element or
    // CDATA once it is written out.
    expectAll({
        {"escaped markup with a comment drops the element", "<p>&lt;img src=x&gt;<!--c--></p><p>kept</p>",
         "<p>kept</p>"},
        {"escaped markup alone is kept as text", "<p>&lt;img src=x&gt;</p>", "<p>&lt;img src=x&gt;</p>"},
        {"attribute that would close a comment", "<p title=\"--&gt;&lt;img&gt;\" class=\"c\">x</p>",
         "<p class=\"c\">x</p>"},
        {"attribute that would close a raw-text element", "<p title=\"&lt;/STYLE&gt;\">x</p>", "<p>x</p>"},
        {"attribute that would close CDATA", "<p title=\"]]&gt;\">x</p>", "<p>x</p>"},
    });
}

// Name checks are case-sensitive: "cookie" is dropped but "Cookie" stays. for survives only on
// label and output, is keeps its name with an empty value, value alone is not trimmed, and lang
// loses a value with a colon while title here keeps one. A data or aria name with a colon is
// dropped, while a dot is allowed.
TEST(SafeHtml, DomPurifyAttributeRules) {
    expectAll({
        {"id or name equal to a document or form property",
         "<p id=\"cookie\">a</p><p id=\"Cookie\">b</p><a name=\"submit\">c</a><p id=\"ch-1\">d</p>",
         "<p>a</p><p id=\"Cookie\">b</p><a>c</a><p id=\"ch-1\">d</p>"},
        {"for only on label and output", "<label for=\"x\">a</label><p for=\"x\">b</p>",
         "<label for=\"x\">a</label><p>b</p>"},
        {"is comes back empty", "<p is=\"x-y\" class=\"c\">a</p>", "<p class=\"c\" is=\"\">a</p>"},
        {"values are trimmed except value", "<li value=\" 3 \" title=\" t \">a</li>",
         "<li value=\" 3 \" title=\"t\">a</li>"},
        {"non-address attributes must not hold a scheme", "<p title=\"a:b\" lang=\"x:y\" dir=\"ltr\">a</p>",
         "<p title=\"a:b\" dir=\"ltr\">a</p>"},
        {"cite with a script scheme", "<q cite=\"javascript:x\">q</q><q cite=\"https://x.example\">r</q>",
         "<q>q</q><q cite=\"https://x.example\">r</q>"},
        {"data and aria names", "<p data-x.y=\"1\" data-x:y=\"2\" aria-label=\"l\" aria-x:y=\"3\">a</p>",
         "<p data-x.y=\"1\" aria-label=\"l\">a</p>"},
    });
}

TEST(SafeHtml, LeadingWhiteSpaceSurvivesTheDocumentParse) {
    // Spaces and line feeds before the first tag are kept; in the second case the form feed and
    // the space after it do not survive.
    EXPECT_EQ(safeHTML("  \n<b>x</b>"), "  \n<b>x</b>");
    EXPECT_EQ(safeHTML(" \f <b>x</b>"), " <b>x</b>");
}

// Serialised markup that reads back differently is cleaned again, so the
// result is a fixed point.
TEST(SafeHtml, ResultIsStableWhenCleanedAgain) {
    // Each of these reads back differently after one round: a link inside a table inside a link, a
    // pre's leading line breaks, misnested b and p, and text inside a table. One more safeHTML
    // call must change nothing.
    for (const char* input : {"<a href=\"https://x.example\"><table><a href=\"https://y.example\">y</a></table></a>",
                              "<pre>\n\ny</pre>", "<b>1<p>2</b>3</p>", "<table>a<tr><td>b</td></tr>c</table>"}) {
        const std::string once = safeHTML(input);
        EXPECT_EQ(safeHTML(once), once) << input;
    }
    // Each parse eats one leading line break of a pre, and cleaning repeats until the output stops
    // changing, so ten breaks end up as none.
    EXPECT_EQ(safeHTML("<pre>\n\n\n\n\n\n\n\n\n\ny</pre>"), "<pre>y</pre>");
    // A CR from a reference (Word-made HTML) is kept, written so that it
    // reads back as a CR.
    EXPECT_EQ(safeHTML("<p>a&#13;b</p>"), "<p>a&#13;b</p>");
}

// The parser's repair of a link nested deep inside a link takes one more
// round with every parse; written out as it stands it would not settle for a
// dozen rounds. The inner link is unwrapped instead.
TEST(SafeHtml, LinkInsideLinkIsUnwrapped) {
    // The inner link sits a hundred div levels inside the outer one.
    std::string nested = "<a href=\"https://x.example\">";
    for (int i = 0; i < 100; ++i) nested += "<div>";
    nested += "<a href=\"https://y.example\">inner</a>";
    for (int i = 0; i < 100; ++i) nested += "</div>";
    nested += "</a>";
    const std::string once = safeHTML(nested);
    EXPECT_EQ(safeHTML(once), once);
    // The inner link's text must survive its unwrapping.
    EXPECT_NE(once.find("inner"), std::string::npos);
    // Table repair moves the inner link in front of the table, still inside the outer one.
    EXPECT_EQ(safeHTML("<a href=\"https://x.example\"><table><a href=\"https://y.example\">y</a></table></a>"),
              "<a href=\"https://x.example\">y<table></table></a>");
}

// A hundred thousand open spans must neither crash the sanitiser nor let the handler through; the
// img itself stays, stripped to a bare tag.
TEST(SafeHtml, DeepNestingDoesNotExhaustTheStack) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<span>";
    deep += "<img src=x onerror=alert(1)>";
    const std::string out = safeHTML(deep);
    EXPECT_EQ(out.find("onerror"), std::string::npos);
    EXPECT_NE(out.find("<img>"), std::string::npos);
}

}  // namespace
}  // namespace orvelle::render
