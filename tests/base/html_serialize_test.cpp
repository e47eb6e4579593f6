// Parsing and writing back: parity with a browser's innerHTML (jsdom as the
// oracle), fixed expectations for the rules that matter most, and XHTML.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::html {
namespace {

// Parses as a fragment and writes the root's children back, which is what the innerHTML getter of
// a container gives.
std::string roundTrip(std::string_view html) { return innerHTML(*parseFragment(html)); }

using namespace std::string_view_literals;

// One entry per input. The name labels failures, and html is a string_view so NUL bytes inside sv
// literals are kept.
struct ParityCase {
    const char* name;
    std::string_view html;
    // Set when our parser (gumbo 0.10) or the oracle (jsdom) is known to part
    // from what browsers do on this input; says which and why.
    const char* knownDifference = nullptr;
    // When the oracle is the one at fault: what browsers write, which we must.
    const char* browser = nullptr;
};

// Shared by the two table cases whose browser output differs from jsdom's; both also carry a
// browser string.
constexpr const char* JSDOM_FOSTER_TEXT =
    "jsdom 25 puts foster-parented text after the table instead of before it (jsdom issue 3317)";

// Sent to jsdom in this order, so entry i matches oracle output i. Entries built from plain quoted
// literals end at their first NUL, so the NUL cases use sv literals. A case with knownDifference
// but no browser string is still sent, but not checked.
const ParityCase PARITY_CASES[] = {
    {"entities", "a &amp; b &lt; c &gt; d &quot; &nbsp; &copy; &#x1F600; &notit; &amp"},
    {"nested formatting", "<b>bold <i>both</i> bold</b> <em><strong>x</strong></em>"},
    {"misnested inline", "<b><i>x</b>y</i>"},
    {"formatting across a block", "<a href=x><p>one</a>two</p>"},
    {"formatting reopened in paragraphs", "<b>1<p>2</p>3</b>"},
    {"stray text in a table", "<table>stray<tr><td>cell</td></tr>text</table>", JSDOM_FOSTER_TEXT,
     "straytext<table><tbody><tr><td>cell</td></tr></tbody></table>"},
    {"table without tbody", "<table><tr><td>1<td>2</table>"},
    {"table caption and cells", "<table><caption>c<td>x</table>"},
    {"table after text in a paragraph", "<p>a<table><tr><td>b</table>c"},
    {"paragraph in paragraph", "<p>one<p>two"},
    {"block in paragraph", "<p><div>block</div></p>"},
    {"stray end p", "a</p>b"},
    {"unclosed list items", "<ul><li>a<li>b</ul><li>c<li>d"},
    {"definition list", "<dl><dt>t<dd>d<dt>t2</dl>"},
    {"list item closes across div", "<div><ul><li>a</div>b"},
    {"headings do not nest", "<h1>a<h2>b</h2></h1>"},
    {"nested forms", "<form><form>x</form></form>",
     "gumbo 0.10 puts the text after a nested <form> tag outside the form; browsers ignore the inner tag and "
     "keep the text inside"},
    {"nested links", "<a href=1>x<a href=2>y</a>"},
    {"font across paragraph", "<font color=red><p>x</font>y</p>"},
    {"svg with viewBox and foreignObject",
     "<svg viewBox=\"0 0 10 10\" preserveAspectRatio=none><foreignObject><p>x</p></foreignObject>"
     "<clipPath id=c></clipPath><path d=\"M0 0\"/><linearGradient gradientUnits=x></linearGradient></svg>"},
    {"svg xlink attributes",
     "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" XML:LANG=en><a xlink:href=y xlink:title=t>l</a></svg>"},
    {"svg breakout", "<svg><p>out</p></svg>"},
    {"svg title holds html", "<svg><title><b>t</b></title><desc>d</desc></svg>"},
    {"math", "<math><mi>x</mi><mo>=</mo><mfrac><mn>1</mn><mn>2</mn></mfrac></math>"},
    {"math attributes", "<math definitionURL=x><mi mathvariant=bold>x</mi></math>"},
    {"math text holds html", "<math><mtext><b>x</b></mtext></math>"},
    {"comments", "<!-- note -->x<!---->y<!--a--!>b<!-- - -- -->"},
    {"template", "<template><p>in</p><td>cell</td></template>after"},
    {"attribute quotes ampersands nbsp",
     "<p title='say \"hi\" & bye' data-x=\"a&nbsp;b\" CLASS=up data-lt=\"<>\">q</p>"},
    {"duplicate attributes", "<p a=1 a=2 A=3 b>x</p><x a='' a/='>y</x><p a b a c>z</p>"},
    {"duplicate attributes on foreign elements",
     "<svg viewbox='0 0 1 1' viewbox preserveaspectratio=none><path d=1 d fill=red/></svg>"
     "<math><mi mathvariant=bold mathvariant definitionurl=x>y</mi></math>"},
    {"pre with leading newlines", "<pre>\n\nx</pre><textarea>\nt</textarea><listing>\n\nl</listing>"},
    {"void end tags", "a</br>b<br/>c<img src=x.png alt=\"\"><hr></hr><input type=text></input>"},
    {"every void element",
     "<area><base><basefont><bgsound><col><embed><frame><keygen><link><meta><param><source><track><wbr>"},
    {"raw text elements", "<style>p > a { content: \"&amp;\" }</style><script>if (a < b && c) {}</script>"},
    {"xmp and iframe", "<xmp><b>&amp;</b></xmp><iframe><b>x</b></iframe><noembed>a&b</noembed>"},
    {"noscript", "<noscript><p>no &amp; js &lt;b&gt;</p></noscript>"},
    {"plaintext", "<plaintext><b>x</b> & y"},
    {"unknown elements", "<custom-el Foo=Bar>x</custom-el><FOO>y</FOO><x:y>z</x:y>"},
    {"head elements in body", "<title>T &amp; t</title><meta charset=utf-8><link rel=x>"},
    {"body tag in body", "<body class=x><p>b</p></body>"},
    {"html head body tags", "<html lang=en><head><title>t</title></head><body>x</body></html>"},
    {"line breaks", "a\r\nb\rc"},
    {"nul characters", "a\0b<p \0x=1 y\0=2>c</p>"sv,
     "gumbo 0.10 drops a NUL in an attribute name where browsers write U+FFFD"},
    {"attribute named by a nul", "<p \0>c</p>"sv},
    {"white space only", "  \n  "},
    {"select", "<select><option>a<option>b</select>"},
    {"image becomes img", "<image src=x>"},
    {"unicode text", "caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9Cquotes\xE2\x80\x9D \xF0\x9F\x98\x80"},
    {"ruby", "<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby>"},
    {"frameset ignored", "<frameset><frame></frameset>x"},
    {"trailing unclosed", "<table><td>x</td></table><b>"},
    {"cdata outside foreign content", "<![CDATA[x]]>y"},
    {"cdata in svg", "<svg><![CDATA[a<b]]></svg>"},
    {"invalid utf8", "a\xFF b\xC3("},
    {"empty", ""},
    {"byte order mark is text in a fragment", "\xEF\xBB\xBFx"},
    {"content after end body", "a</body>b</html>c"},
    {"comment after end body", "a</body><!--c-->b",
     "fragments are parsed as a document body, where a comment after </body> falls outside it; we keep it at "
     "the end of the fragment instead of in place"},
    {"svg breakout hiding markup in a comment", "<svg><p><style><!--</style><img src=x onerror=alert(1)>-->"},
    {"math breakout", "<math><mi><svg><p>x</p></svg></mi><mo><b>y</b></mo></math>"},
    {"svg font with attributes breaks out", "<svg><font color=red>x</font><font>y</font></svg>"},
    {"annotation-xml holds html", "<math><annotation-xml encoding=\"text/html\"><p>x</p></annotation-xml></math>"},
    {"svg desc holds html", "<svg><desc><p>x</p></desc><foreignObject><svg><p>y</p></svg></foreignObject></svg>"},
    {"noscript attribute holding its end tag", "<noscript><p title=\"</noscript><img src=x>\"></p></noscript>"},
    {"table in svg", "<table><tr><td><svg><td>x</td></svg></td></tr></table>"},
    {"style and script in svg", "<svg><style>a<b</style><script>1&amp;2</script></svg>"},
    {"heading in heading", "<h1><h2>x</h1>y"},
    {"button in button", "<button>a<button>b</button>"},
    {"nobr", "<nobr>a<nobr>b</nobr>"},
    {"deep adoption", "<b><b><b><b><p>x</b>y</p>"},
    {"td outside table", "<td>x</td><tr>y</tr><tbody>z"},
    {"caption outside table", "<caption>c</caption><col><colgroup>"},
    {"option outside select", "<option>a<optgroup>b<option>c"},
    {"table cell with stray table tags", "<table><td><tbody>x</table>", JSDOM_FOSTER_TEXT,
     "x<table><tbody><tr><td></td></tr></tbody><tbody></tbody></table>"},
    {"isindex", "<isindex prompt=p>", "gumbo 0.10 still expands the retired <isindex> into a form"},
    {"menuitem", "<menu><menuitem>a</menu>", "gumbo 0.10 reads <menuitem> as a void element, as an old draft did"},
    {"search element", "<search><p>s</p></search>"},
    {"dialog and details", "<details open><summary>s</summary>d</details><dialog>x</dialog>"},
    {"uppercase entity forms", "&AMP; &LT; &Copy; &#X41; &#65 &#x110000; &#0; &#128;"},
    {"ampersands in attributes", "<a href=\"?a=1&b=2&amp;c=3&copy=4\">l</a>"},
    {"attribute without value and odd names", "<p data-a data-b= \"\" ,x=1 @y=2 \"z=3>x</p>"},
    {"tag name oddities", "<p/x=1>a</p><p\ty>b</p><a<b>c</a<b>"},
    {"bogus comments", "<?php echo 1 ?>x<!x>y</ z>"},
    {"math in svg", "<svg><math><mi>x</mi></math></svg>"},
    {"unknown tag after ignored end tags", "</></><x-y a=1>z</x-y><x\0y>w</x\0y>"sv},
};

// Both must hold: the jsdom package under node_modules in the source tree, and a node on the path
// that answers --version. Otherwise the parity test is skipped.
bool haveJsdom() {
    std::filesystem::path jsdom = std::filesystem::path(ORVELLE_SOURCE_DIR) / "node_modules" / "jsdom";
    return std::filesystem::exists(jsdom) && std::system("node --version > /dev/null 2>&1") == 0;
}

// Serialises every fragment through jsdom in one node run. A browser decodes
// bytes before parsing, turning invalid UTF-8 into U+FFFD; so does the oracle's
// input.
std::vector<std::string> jsdomInnerHTML(const std::vector<std::string>& fragments) {
    // Each fragment becomes valid UTF-8 before it goes to the oracle, while our own parser still
    // gets the raw bytes.
    nlohmann::json decoded = nlohmann::json::array();
    for (const std::string& f : fragments) decoded.push_back(text::toValidUtf8(f));
    // The process id in the file name keeps test runs that overlap in time from sharing one input
    // file.
    std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("orvelle-html-parity-" + std::to_string(getpid()) + ".json");
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // node reads the file.
    std::ofstream(input) << decoded.dump();
    std::string command = "node " + std::string(ORVELLE_SOURCE_DIR) + "/tests/base/html_cases/oracle.mjs " +
                          input.string();
    std::string output;
    // Collects all of the script's standard output in 4096-byte reads. If popen fails, output
    // stays empty and the JSON parse below throws, which fails the test.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    // The input file is removed before the output is parsed, so a parse failure leaves no file
    // behind.
    std::filesystem::remove(input);
    // The oracle must print a JSON array of strings, one per fragment, in input order.
    return nlohmann::json::parse(output).get<std::vector<std::string>>();
}

TEST(HtmlParity, InnerHTMLMatchesBrowserSerialisation) {
    if (!haveJsdom()) GTEST_SKIP() << "node or node_modules/jsdom is missing (run npm install)";
    std::vector<std::string> fragments;
    for (const ParityCase& c : PARITY_CASES) fragments.emplace_back(c.html);
    std::vector<std::string> expected = jsdomInnerHTML(fragments);
    // Pairing by index only works if the oracle answered every fragment exactly once.
    ASSERT_EQ(expected.size(), fragments.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const ParityCase& c = PARITY_CASES[i];
        // A browser string takes precedence over the oracle. An entry with only knownDifference is
        // not compared at all.
        if (c.browser) {
            EXPECT_EQ(roundTrip(fragments[i]), c.browser) << c.name;
        } else if (!c.knownDifference) {
            EXPECT_EQ(roundTrip(fragments[i]), expected[i]) << c.name;
        }
    }
}

// The rules that matter most, pinned without the oracle so they hold on a
// machine without node.
TEST(HtmlSerialise, WritesWhatTheInnerHTMLGetterWrites) {
    // Each written string is the expected innerHTML. Quotes stay raw in text but become &quot; in
    // attributes, while < and > stay raw in attributes. U+00A0 is written &nbsp;, void end tags
    // vanish, and one leading newline after pre or textarea is dropped.
    struct Case {
        const char* html;
        const char* written;
    } cases[] = {
        {"a &amp; b &lt; c &gt; &quot;d&quot; e&nbsp;f", "a &amp; b &lt; c &gt; \"d\" e&nbsp;f"},
        {"<p title='say \"hi\" & <bye>' data-x=\"a&nbsp;b\">q</p>",
         "<p title=\"say &quot;hi&quot; &amp; <bye>\" data-x=\"a&nbsp;b\">q</p>"},
        {"a</br>b<br/>c<img src=x><hr></hr>", "a<br>b<br>c<img src=\"x\"><hr>"},
        {"<pre>\n\nx</pre><textarea>\nt</textarea>", "<pre>\nx</pre><textarea>t</textarea>"},
        {"<style>a > b { content: '&amp;' }</style><script>1 < 2 && 3</script>",
         "<style>a > b { content: '&amp;' }</style><script>1 < 2 && 3</script>"},
        {"<noscript>&lt;b&gt; &amp;</noscript>", "<noscript>&lt;b&gt; &amp;</noscript>"},
        {"<svg viewBox=\"0 0 1 1\"><clippath></clippath><foreignobject><p>x</p></foreignobject></svg>",
         "<svg viewBox=\"0 0 1 1\"><clipPath></clipPath><foreignObject><p>x</p></foreignObject></svg>"},
        {"<svg><use xlink:href=\"#a\" xml:lang=en xmlns:xlink=\"http://www.w3.org/1999/xlink\"/></svg>",
         "<svg><use xlink:href=\"#a\" xml:lang=\"en\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></use></svg>"},
        {"<svg><p>out</p></svg>", "<svg></svg><p>out</p>"},
        {"<!--a-->b<!---->", "<!--a-->b<!---->"},
        {"<template><td>x</td></template>", "<template><td>x</td></template>"},
        {"<Custom-El Foo=1>x</Custom-El>", "<custom-el foo=\"1\">x</custom-el>"},
        {"<p a b a c>x</p>", "<p a=\"\" b=\"\" c=\"\">x</p>"},
        {"</></><x-y>z</x-y>", "<x-y>z</x-y>"},
        {"<table>x<tr><td>y</table>", "x<table><tbody><tr><td>y</td></tr></tbody></table>"},
    };
    for (const Case& c : cases) EXPECT_EQ(roundTrip(c.html), c.written) << c.html;
}

// Built by hand, with no parser in between. The P element and its Title attribute come out in
// lower case, style text under an HTML style stays raw, and the same text under an SVG style is
// escaped.
TEST(HtmlSerialise, WritesBuiltTreesByTheSameRules) {
    auto root = Node::fragment();
    Node* style = root->appendChild(Node::element("style"));
    style->appendChild(Node::textNode("a > b { }"));
    Node* br = root->appendChild(Node::element("br"));
    br->appendChild(Node::textNode("lost"));  // a void element's content is never written
    Node* p = root->appendChild(Node::element("P"));
    p->setAttr("Title", "\xC2\xA0\"<&>");
    p->appendChild(Node::textNode("\xC2\xA0<&>\""));
    p->appendChild(Node::comment("c"));
    Node* svgStyle = root->appendChild(Node::element("svg", Namespace::Svg))
                         ->appendChild(Node::element("style", Namespace::Svg));
    svgStyle->appendChild(Node::textNode("a<b"));

    // The attribute escapes & and the quote but keeps < and >. The text escapes & < > and keeps
    // the quote, and both write U+00A0 as &nbsp;.
    EXPECT_EQ(innerHTML(*root),
              "<style>a > b { }</style><br><p title=\"&nbsp;&quot;<&amp;>\">&nbsp;&lt;&amp;&gt;\"<!--c--></p>"
              "<svg><style>a&lt;b</style></svg>");
    // A void element's inner form is empty, and its outer form is the start tag alone.
    EXPECT_EQ(innerHTML(*br), "");
    EXPECT_EQ(outerHTML(*br), "<br>");
    // A text node on its own is written as escaped text, by the same rules as inside its parent.
    EXPECT_EQ(outerHTML(*p->children[0]), "&nbsp;&lt;&amp;&gt;\"");
    // This text node still comes out raw because its parent is the HTML style element.
    EXPECT_EQ(outerHTML(*style->children[0]), "a > b { }");
    EXPECT_EQ(outerHTML(*p->children[1]), "<!--c-->");
    // A text node has no inner form, so it writes nothing.
    EXPECT_EQ(innerHTML(*p->children[0]), "");
}

// What we write must read back as the tree it came from, or an author's text
// changes a little with every save. Each case once changed between the first
// and the second save.
TEST(HtmlSerialise, SavedTextReadsBackTheSame) {
    // html is a std::string so the NUL case can give its length. The 18 bytes are "<p ", NUL, "=1
    // ", the three bytes of U+FFFD, "=2>" and "x</p>".
    struct Case {
        const char* name;
        std::string html;
        const char* written;
    } cases[] = {
        // </p> inside SVG leaves it, as in a browser; the <p> is HTML after it.
        {"end tag leaving svg", "<svg></p><textarea><f&#1>", "<svg></svg><p></p><textarea>&lt;f&gt;&lt;/f&gt;</textarea>"},
        {"html straight inside svg", "<svg><g></p><b>x</b></g></svg>", "<svg><g></g></svg><p></p><b>x</b>"},
        // A CR from a reference (Word-made HTML) stays a CR; a raw one would read
        // back as LF.
        {"carriage return", "a&#13;b<p title=\"x&#13;y\">z</p>", "a&#13;b<p title=\"x&#13;y\">z</p>"},
        // Characters a reader gives back as U+FFFD are left out, not written raw.
        {"controls", "a&#1;b&#x7f;c&#x81;d&#xFFFE;e&#11;f", "abcdef"},
        {"raw text and comments", "<style>a&#13;</style><!--b&#13;c-->", "<style>a&#13;</style><!--b&#13;c-->"},
        // Two attribute names that are the same once NULs read as U+FFFD: the
        // first one stays.
        {"attributes equal after NULs", std::string("<p \0=1 \xEF\xBF\xBD=2>x</p>", 18),
         "<p \xEF\xBF\xBD=\"1\">x</p>"},
        // A reference past the last code point reads as U+FFFD.
        {"reference out of range", "a&#18446744073709551614;b", "a\xEF\xBF\xBD" "b"},
    };
    // Three checks per case: the first save must give the written form, and saving that again must
    // change nothing. The XHTML writer must also leave no U+0001 byte in its output.
    for (const Case& c : cases) {
        std::string once = roundTrip(c.html);
        EXPECT_EQ(once, c.written) << c.name;
        EXPECT_EQ(roundTrip(once), once) << c.name << ": the second save changed it";
        // The ebook form holds what the HTML form holds.
        std::string xhtml = innerXHTML(*parseFragment(c.html));
        // The "controls" input holds &#1;, so this checks that the XHTML writer drops that control
        // just as the HTML writer does.
        EXPECT_EQ(xhtml.find('\x01'), std::string::npos) << c.name;
    }
}

// Text and attribute escaping differ only in < > and the double quote. The apostrophe is left
// alone by both, and U+00A0 becomes &nbsp; in both.
TEST(HtmlSerialise, EscapeHelpers) {
    EXPECT_EQ(escapeText("a&b<c>d\"e'\xC2\xA0" "f"), "a&amp;b&lt;c&gt;d\"e'&nbsp;f");
    EXPECT_EQ(escapeAttr("a&b<c>d\"e'\xC2\xA0" "f"), "a&amp;b<c>d&quot;e'&nbsp;f");
    // U+00A0 is found by its two bytes, not by the lead byte alone; a lead
    // byte alone is no UTF-8 and is written as the U+FFFD a reader makes of it.
    EXPECT_EQ(escapeText("\xC2\xA9\xC2"), "\xC2\xA9\xEF\xBF\xBD");
    EXPECT_EQ(escapeText(""), "");
}

// The doctype is not kept as a node, so the document has two children: the comment before html,
// and html with its lang.
TEST(HtmlParse, DocumentKeepsHeadBodyAndRootAttributes) {
    auto doc = parseDocument(
        "<!DOCTYPE html><!--before--><html lang=fr><head><title>T</title></head><body><p>x</p></body></html>");
    ASSERT_EQ(doc->children.size(), 2u);
    EXPECT_EQ(doc->children[0]->type, NodeType::Comment);
    Node* html = doc->children[1].get();
    EXPECT_TRUE(html->is("html"));
    EXPECT_EQ(html->attrOr("lang"), "fr");
    EXPECT_EQ(innerHTML(*html), "<head><title>T</title></head><body><p>x</p></body>");
    EXPECT_EQ(doc->querySelector("head title")->textContent(), "T");

    // At the start of a document the byte order mark is dropped, unlike in a fragment, where it
    // stays as text.
    auto marked = parseDocument("\xEF\xBB\xBF<html><head><title>T</title></head><body>x</body></html>");
    EXPECT_EQ(innerHTML(*marked), "<html><head><title>T</title></head><body>x</body></html>");

    // Bare text gets html, head and body built around it.
    auto bare = parseDocument("just text");
    EXPECT_EQ(innerHTML(*bare), "<html><head></head><body>just text</body></html>");
}

// Children are the joined text "ab", the table and the svg. The td is four levels below the
// fragment: td, tr, the implied tbody, then the table.
TEST(HtmlParse, FragmentTreeShape) {
    auto frag = parseFragment("<table>a<tr><td>x</td></tr>b</table><svg><clipPath/></svg>");
    // Foster-parented runs of text join into one node, as in the DOM.
    ASSERT_EQ(frag->children.size(), 3u);
    EXPECT_EQ(frag->children[0]->text, "ab");
    // The self-closing clipPath is found by its mixed-case name and lies in the SVG namespace,
    // directly under svg.
    Node* clip = frag->querySelector("clipPath");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->ns, Namespace::Svg);
    EXPECT_EQ(clip->parent->name, "svg");
    EXPECT_EQ(frag->querySelector("td")->parent->parent->parent->parent, frag.get());
}

// XHTML for ebooks: the same tree, written as well-formed XML.
TEST(HtmlXhtml, WritesWellFormedMarkup) {
    // Void elements self-close, and named references become characters. Raw text is escaped, and a
    // run of hyphens in a comment is split. SVG, MathML and HTML inside foreignObject get their
    // namespace declarations. An xlink declaration goes on each use unless the svg already has
    // one. Attributes and elements with names XML cannot hold are dropped, keeping element text,
    // and a wrong xmlns on an HTML element is left out.
    struct Case {
        const char* html;
        const char* xhtml;
    } cases[] = {
        {"a<br>b<img src=x alt=\"\"><hr>", "a<br/>b<img src=\"x\" alt=\"\"/><hr/>"},
        {"<p></p><div><span></span></div>", "<p></p><div><span></span></div>"},
        {"x&nbsp;y &amp; &lt;z&gt; \"q\"", "x\xC2\xA0y &amp; &lt;z&gt; \"q\""},
        {"<p title='a \"b\" &amp; <c>\xC2\xA0'>t</p>", "<p title=\"a &quot;b&quot; &amp; &lt;c&gt;\xC2\xA0\">t</p>"},
        {"<style>a > b { content: \"&\" }</style><script>1 < 2</script>",
         "<style>a &gt; b { content: \"&amp;\" }</style><script>1 &lt; 2</script>"},
        {"<!-- a -- b --->", "<!-- a - - b - -->"},
        {"<!--x-->", "<!--x-->"},
        {"<svg viewBox=\"0 0 1 1\"><path d=\"M0\"/></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><path d=\"M0\"></path></svg>"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><g></g></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></g></svg>"},
        {"<svg><use xlink:href=\"#a\"/><use xlink:href=\"#b\"/></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><use xlink:href=\"#a\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "</use><use xlink:href=\"#b\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></use></svg>"},
        {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><use xlink:href=\"#a\"/></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<use xlink:href=\"#a\"></use></svg>"},
        {"<svg><foreignObject><p>x<br></p></foreignObject></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><foreignObject><p xmlns=\"http://www.w3.org/1999/xhtml\">x<br/>"
         "</p></foreignObject></svg>"},
        {"<math><mi>x</mi></math>", "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>"},
        {"<p xmlns=\"urn:wrong\" xml:lang=fr>x</p>", "<p xml:lang=\"fr\">x</p>"},
        {"<p a=1 \"b=2 c<d=3 e:=4 f:g=5 =h epub:type=chapter xml:lang=en>x</p>",
         "<p a=\"1\" epub:type=\"chapter\" xml:lang=\"en\">x</p>"},
        {"<a<b>x</a<b>y<o:p>z</o:p>", "xyz"},
        {"<pre>\n\nx</pre>", "<pre>\nx</pre>"},
        {"a&#13;b&#1;c<p title=\"t&#9;a&#10;b&#13;\">x</p>", "a&#13;bc<p title=\"t&#9;a&#10;b&#13;\">x</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(innerXHTML(*parseFragment(c.html)), c.xhtml) << c.html;
}

// Built by hand. The eight text bytes are "a", NUL, "b", U+0001, the three bytes of U+FFFE and a
// lone 0xFF. NUL, U+0001 and U+FFFE are dropped, and 0xFF is written as U+FFFD.
TEST(HtmlXhtml, BuiltTreesAndOuterForm) {
    auto root = Node::fragment();
    Node* p = root->appendChild(Node::element("p"));
    p->attrs.push_back({"id", "x"});
    p->attrs.push_back({"id", "y"});  // only possible by hand: written once
    p->appendChild(Node::textNode(std::string("a\0b\x01\xEF\xBF\xBE\xFF", 8)));
    p->appendChild(Node::comment("-"));
    // A comment whose text is "-" is written with a space after it, so the text never runs into
    // the closing "-->".
    EXPECT_EQ(outerXHTML(*p), "<p id=\"x\">ab\xEF\xBF\xBD<!--- --></p>");
    // The root holds only p at this point, so its inner form is p's outer form.
    EXPECT_EQ(innerXHTML(*root), outerXHTML(*p));

    Node* svg = root->appendChild(Node::element("svg", Namespace::Svg));
    Node* g = svg->appendChild(Node::element("g", Namespace::Svg));
    EXPECT_EQ(outerXHTML(*g), "<g></g>");  // inside its svg parent, no declaration is due
    // An svg written alone declares its namespace; its inner form below only writes the children,
    // so no declaration appears there.
    EXPECT_EQ(outerXHTML(*svg), "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></g></svg>");
    EXPECT_EQ(innerXHTML(*svg), "<g></g>");
}

}  // namespace
}  // namespace orvelle::html
