// Markup read straight into a tree must give the very tree gumbo builds, and
// must be left to gumbo wherever the parser would mend or treat it specially.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/base/html.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "core/render/sanitize.h"

namespace orvelle::html {
namespace {

// Every node with its boundaries visible: two text nodes side by side read
// differently from one.
std::string dump(const Node& node) {
    // Text and comment nodes return at once, so only elements and the fragment root reach the
    // child loop below; out holds an element's opening tag.
    std::string out;
    switch (node.type) {
        case NodeType::Text: return "[" + node.text + "]";
        case NodeType::Comment: return "<!--" + node.text + "-->";
        case NodeType::Element:
            // Any element outside the HTML namespace carries "(foreign)". Two trees whose names
            // match but whose namespaces differ then still dump differently. Attributes are
            // written in stored order and left unescaped, so <p class=x> dumps as <p class="x">.
            out = "<" + node.name + (node.ns == Namespace::Html ? "" : "(foreign)");
            for (const Attribute& a : node.attrs) out += " " + a.name + "=\"" + a.value + "\"";
            out += ">";
            break;
        case NodeType::Fragment: break;
    }
    // A fragment writes only its children. For example, a fragment holding text "a" and <b> around
    // "c" dumps as "[a]<b>[c]</b>".
    for (const auto& child : node.children) out += dump(*child);
    if (node.isElement()) out += "</" + node.name + ">";
    return out;
}

// Fails at once if the plain reader refuses the markup. ASSERT_TRUE returns from this helper only,
// and the calling loop goes on. It then compares the plain tree with gumbo's fragment tree, and
// the public document parse with gumbo's document parse.
void expectSameTreeAsGumbo(std::string_view html) {
    auto plain = detail::parsePlain(html);
    ASSERT_TRUE(plain) << html;
    EXPECT_EQ(dump(*plain), dump(*detail::parseFragmentWithGumbo(html)));
    EXPECT_EQ(dump(*parseDocument(html)), dump(*detail::parseDocumentWithGumbo(html)));
}

// Each case says whether parsePlain must accept the markup (true) or refuse it (false). The second
// group covers recovery rules, references the reader leaves to gumbo, raw-text elements, foreign
// content, CR, NUL and bytes that are not valid UTF-8.
TEST(PlainMarkup, BuildsTheParsersTreeOrLeavesTheMarkupToIt) {
    using namespace std::literals;
    struct Case {
        std::string_view html;
        bool plain;
    };
    const Case cases[] = {
        {"<p>one two</p><p>three</p>", true},
        {"", true},
        {"plain text, no tags at all", true},
        {"  \n<p>white space before and after</p>\n ", true},
        {"&#32;\t&#32;", true},
        {" &#32; text after referenced white space", true},
        {"<p class=\"first\" data-x='a>b' title=unquoted/ hidden>quoted &gt; signs</p>", true},
        {"<p>it&#8217;s &#x2014;&nbsp;done &amp; dusted &lt;3 &quot;&apos;</p>", true},
        {"<a href=\"?a=1&amp;b=2& c\" title='&quot;x&#39;'>link</a>", true},
        {"<h2 class=\"chapter\">Chapter 1</h2><p>A <em>truth</em> <strong>uni<b>ver</b>sally</strong></p>", true},
        {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><blockquote><p>q</p></blockquote>", true},
        {"<dl><dt>term</dt><dd>meaning</dd></dl><ol><li><p>para in item</p></li></ol>", true},
        {"<P CLASS=x>Upper<BR>case<br/>and <IMG SRC=a.png ALT=\"\"> more</P>", true},
        {"<p>kept <del class=\"tc\">gone</del><ins class=\"tc\">new</ins><sup class=\"noteref\" data-note=n1></sup></p>",
         true},
        {"<p>a < b and c <3 and 5 & 6 &; done</p>", true},
        {"<p>unclosed <em>at the end", true},
        {"<p>caf\u00E9 \u201Cquoted\u201D \U0001F600</p>", true},
        {"<div><span/>a self-closing span holds what follows</span></div>", true},
        {"<figure><img src=\"x.png\"><figcaption>A caption</figcaption></figure><hr><p>after</p>", true},
        {"<pre>line one\nline two</pre><custom-element a-b=\"1\">x</custom-element>", true},
        {"<b><b>twice</b></b><section><h1>t</h1><p>x</p></section>", true},
        // The parser mends or treats these in ways of its own.
        {"<p>one<p>two", false},
        {"<p>para<div>block</div></p>", false},
        {"<li>one<li>two", false},
        {"<dl><dt>term<dd>meaning</dl>", false},
        {"<b><i>misnested</b></i> words", false},
        {"<p>end</span> tag</p>", false},
        {"<h1>one<h2>two</h2></h1>", false},
        {"<a href=x>one<a href=y>two</a></a>", false},
        {"<table><tr><td>cell</td></tr></table>", false},
        {"<p>a<!-- a comment -->b</p>", false},
        {"<!DOCTYPE html><p>x</p>", false},
        {"<p>&copy; &notit; &ampx</p>", false},
        {"<p>&#0;&#128;&#xD800;&#x110000;&#9;</p>", false},
        {"<p>x</br>y</p>", false},
        {"<svg><p>foreign</p></svg>", false},
        {"<math><mi>x</mi></math>", false},
        {"<script>var x = '<p>';</script>", false},
        {"<textarea><p>raw</p></textarea>", false},
        {"<title>t</title><p>x</p>", false},
        {"<body class=x><p>x</p>", false},
        {"<pre>\nleading line feed</pre>", false},
        {"<p>cut off <b", false},
        {"<p>carriage\r\nreturn</p>", false},
        {"<p>nul \0 byte</p>"sv, false},
        {"<p title=\"a\0b\" lang=\"en\r\">nul and carriage return in attributes</p>"sv, false},
        {"<p>bad \xFF byte</p>", false},
        {"<p class=a class=b>repeated</p>", false},
        {"<p a\"b=1>odd name</p>", false},
        {"<image src=x>", false},
        {"</>stray", false},
        {"<b>\vi>6</b>", false},
        {"<p>del \x7F c1 \u0085 nonchar \uFDD0 \U0001FFFE</p>", false},
        {"<p>&#xFFFE; &#x85;</p>", false},
    };
    // The checks run in order: the accept-or-refuse answer must match the case, an accepted tree
    // must be gumbo's, and the public parses must match gumbo whatever parsePlain answered.
    for (const Case& c : cases) {
        std::string_view html = c.html;
        SCOPED_TRACE(std::string(html));
        auto plain = detail::parsePlain(html);
        // parsePlain signals a refusal with a null result, so non-null means it read the markup
        // itself.
        EXPECT_EQ(plain != nullptr, c.plain);
        if (plain) expectSameTreeAsGumbo(html);
        // Either way the public parses give gumbo's tree.
        EXPECT_EQ(dump(*parseFragment(html)), dump(*detail::parseFragmentWithGumbo(html)));
        EXPECT_EQ(dump(*parseDocument(html)), dump(*detail::parseDocumentWithGumbo(html)));
    }
}

// What our own pipeline writes is read without gumbo: every element of both
// corpus books as imported, and each book's web page once cleaned.
TEST(PlainMarkup, TheCorpusAsWeWriteItIsPlain) {
    // The corpus is found through ORVELLE_SOURCE_DIR, one directory above the project, in
    // shared/corpus.
    const std::string corpus = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/";
    // Reads the whole file in binary so the .docx bytes pass through untouched; a file that cannot
    // be opened reads as an empty string.
    auto read = [&](const std::string& name) {
        std::ifstream in(corpus + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Only the .docx is checked for existence; the other corpus files are assumed to be beside it
    // when it is.
    if (!std::ifstream(corpus + "pride-and-prejudice.docx")) GTEST_SKIP() << "the corpus isn't beside the project";
    for (const char* name : {"pride-and-prejudice.docx", "vindication-of-the-rights-of-woman.md"}) {
        SCOPED_TRACE(name);
        // Imports from the name and the bytes, with a null third argument. Only the first imported
        // book is checked, through the "html" string of each entry in its "elements" array.
        auto books = import::importFile(name, read(name), nullptr);
        ASSERT_TRUE(books && !books->empty());
        for (const json::Json& el : books->front().book["elements"]) {
            const std::string& html = model::str(el, "html");
            // Elements with no html are skipped, since the helper would otherwise check an empty
            // string.
            if (!html.empty()) expectSameTreeAsGumbo(html);
        }
    }
    for (const char* name : {"pride-and-prejudice.html", "vindication-of-the-rights-of-woman.html"}) {
        SCOPED_TRACE(name);
        // The web page goes through safeHTML first, so this checks the cleaned output and not the
        // raw file.
        expectSameTreeAsGumbo(render::safeHTML(read(name)));
    }
}

}  // namespace
}  // namespace orvelle::html
