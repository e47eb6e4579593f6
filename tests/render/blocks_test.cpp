/*
 * Checks how editor markup turns into a flat list of JSON block records and how those records are
 * written back as markup. Most cases are table-driven: expectBlocks runs each HTML snippet through
 * toBlocks and compares the result with the expected JSON text after a dump and reparse, so key
 * order doesn't matter. The round-trip tests require that written markup reads back as the same
 * blocks and that writing again gives identical markup. Smaller tests cover tidying of empty
 * lines, plain-text import, break-mark detection, per-target include lists and very deep nesting.
 */
#include "core/render/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/include_targets.h"
#include "core/render/qr.h"

namespace orvelle::render {
namespace {

using json::Json;

// A data: address is used because toBlocks keeps only pictures with data addresses and drops
// pictures from the web.
const std::string PIC = "data:image/png;base64,iVBORw0KGgo=";

// Records compare by content; the order of their keys is not part of the contract.
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

struct BlocksCase {
    const char* name;
    std::string html;
    // Expected JSON is written as raw string text so that each case reads like the block list it
    // describes.
    std::string expected;  // JSON text of the block list
};

// SCOPED_TRACE names the failing case, and on a mismatch the actual block list is printed as JSON
// for comparison.
void expectBlocks(const std::vector<BlocksCase>& cases) {
    for (const BlocksCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unordered(toBlocks(c.html)), nlohmann::json::parse(c.expected)) << toBlocks(c.html).dump();
    }
}

// b and i become strong and em, and spans with a bold weight become strong. Scene-break marks,
// empty lines and rules become break, space and pagebreak blocks, with empties at the start and
// end dropped. Loose inline text is gathered into a paragraph that ends at the next block.
TEST(ToBlocks, ParagraphsBreaksAndEmptyLines) {
    expectBlocks({
        {"a paragraph with formatting", "<p>Hello <b>world</b></p>",
         R"([{"type":"p","html":"Hello <strong>world</strong>"}])"},
        {"loose inline content becomes a paragraph before the next block",
         "  Loose <i>text</i>\n<p>Para</p>tail",
         R"([{"type":"p","html":"Loose <em>text</em>"},{"type":"p","html":"Para"},{"type":"p","html":"tail"}])"},
        {"three spaced asterisks are a scene break", "<p>a</p><p>* * *</p><p>b</p>",
         R"([{"type":"p","html":"a"},{"type":"break"},{"type":"p","html":"b"}])"},
        {"a lone asterism is a scene break", "<p>a</p><p> \u2042 </p><p>b</p>",
         R"([{"type":"p","html":"a"},{"type":"break"},{"type":"p","html":"b"}])"},
        {"six asterisks are text", "<p>******</p>", R"([{"type":"p","html":"******"}])"},
        {"empty lines and a rule at the start give one break",
         "<p><br></p><p></p><hr><p><br></p><p>Text</p>",
         R"([{"type":"break"},{"type":"p","html":"Text"}])"},
        {"an empty line between paragraphs stays, a trailing one goes",
         "<p>a</p><p>&nbsp;</p><p>b</p><p><br></p>",
         R"([{"type":"p","html":"a"},{"type":"space"},{"type":"p","html":"b"}])"},
        {"a paragraph holding only a note anchor keeps it",
         "<p>a</p><p><sup class=\"noteref\" data-note=\"n1\">4</sup></p><p>b</p>",
         R"([{"type":"p","html":"a"},{"type":"p","html":"<sup class=\"noteref\" data-note=\"n1\"></sup>"},)"
         R"({"type":"p","html":"b"}])"},
        {"an empty line before a page break gives way to it", "<p>a</p><p><br></p><hr class=\"page-break\"><p>b</p>",
         R"([{"type":"p","html":"a"},{"type":"pagebreak"},{"type":"p","html":"b"}])"},
        {"loose content reads as a paragraph element would",
         "<p>a</p>* * *<p>b</p><br><p>c</p>",
         R"([{"type":"p","html":"a"},{"type":"break"},{"type":"p","html":"b"},{"type":"space"},)"
         R"({"type":"p","html":"c"}])"},
        {"a character reference to white space is no text", "<p>a</p>&#11;<p>&#11;</p><p>b</p>",
         R"([{"type":"p","html":"a"},{"type":"space"},{"type":"p","html":"b"}])"},
        {"editor hints are not content", "<p class=\"editor-hint\">Type here</p><p>x</p>",
         R"([{"type":"p","html":"x"}])"},
        {"unknown containers degrade to paragraphs",
         "<section><article><span style=\"font-weight: 600\">Bold</span></article></section>",
         R"([{"type":"p","html":"<strong>Bold</strong>"}])"},
        {"nested divs are walked", "<div><div>one</div><div>two<p>three</p></div></div>",
         R"([{"type":"p","html":"one"},{"type":"p","html":"two"},{"type":"p","html":"three"}])"},
        {"broken markup never fails", "<p>unclosed <b>bold<div>and</p></i>more",
         R"([{"type":"p","html":"unclosed <strong>bold</strong>"},{"type":"p","html":"<strong>andmore</strong>"}])"},
    });
}

// h1 and h2 both map to level 1, and deeper headings take one less than their tag number (h4 to 3,
// h6 to 5). A heading with only white space gives no block.
TEST(ToBlocks, Subheads) {
    expectBlocks({
        {"h1 and h2 are both level 1, h6 is level 5",
         "<h1>One</h1><h2 class=\"subhead\">Two</h2><h4>Four</h4><h6>Six</h6>",
         R"([{"type":"subhead","level":1,"html":"One"},{"type":"subhead","level":1,"html":"Two"},)"
         R"({"type":"subhead","level":3,"html":"Four"},{"type":"subhead","level":5,"html":"Six"}])"},
        {"an empty heading is skipped", "<h3> </h3><p>x</p>", R"([{"type":"p","html":"x"}])"},
    });
}

// An attribution paragraph joins the quote or verse just before it, or the one it sits in, after
// every leading hyphen pair and dash is removed. With no quote before it, it stays a paragraph
// with its dash. data-keep and data-next="cont" become keep and nextCont.
TEST(ToBlocks, QuotesVersesAndAttributions) {
    expectBlocks({
        {"an attribution paragraph after a quote joins it without its dash",
         "<blockquote><p>To be.</p></blockquote><p class=\"attribution\">\u2014 Hamlet</p>",
         R"([{"type":"quote","items":["To be."],"attribution":"Hamlet","keep":false,"nextCont":false}])"},
        {"a verse with its own attribution and two hyphens",
         "<blockquote class=\"verse\" data-keep=\"1\" data-next=\"cont\"><p>Line one</p><p>Line two</p>"
         "<p class=\"attribution\">-- A Poet</p></blockquote>",
         R"([{"type":"verse","items":["Line one","Line two"],"attribution":"A Poet","keep":true,"nextCont":true}])"},
        {"every leading dash goes, so the attribution reads the same next time",
         "<blockquote><p>Q</p><p class=\"attribution\">-- \u2014 Anon</p></blockquote>",
         R"([{"type":"quote","items":["Q"],"attribution":"Anon","keep":false,"nextCont":false}])"},
        {"an attribution with nothing to attach to is a paragraph", "<p class=\"attribution\">\u2013 Nobody</p>",
         R"([{"type":"p","html":"\u2013 Nobody"}])"},
        {"a quote of bare text is one item", "<blockquote> Just <em>this</em>\u00A0</blockquote>",
         R"([{"type":"quote","items":["Just <em>this</em>"],"attribution":"","keep":false,"nextCont":false}])"},
        {"an empty quote is dropped", "<blockquote><p> </p></blockquote>", "[]"},
        // Inline words beside paragraphs are one item, not lost.
        {"loose inline content in a quote keeps its formatting",
         "<blockquote><p>One</p>Some <em>italic</em> words<div><p>Deep</p></div></blockquote>",
         R"([{"type":"quote","items":["One","Some <em>italic</em> words","Deep"],"attribution":"",)"
         R"("keep":false,"nextCont":false}])"},
    });
}

// A nested list is stored in subs under its parent item's index as a string key, and an item
// holding only a nested list gives an empty text. cont and keep appear only when set. Table rows
// are padded to the widest row, two cells to three here; empty rows go, and any th sets header.
TEST(ToBlocks, ListsAndTables) {
    expectBlocks({
        {"an item holding only a nested list gives an empty first item",
         "<ul><li><ul><li>inner</li></ul></li><li>outer</li></ul>",
         R"([{"type":"list","ordered":false,"ltype":"bullet","items":["","outer"],"subs":{"0":)"
         R"({"type":"list","ordered":false,"ltype":"bullet","items":["inner"],"subs":{}}}}])"},
        {"an ordered list with its settings", "<ol data-ltype=\"a\" data-cont=\"1\" data-keep=\"1\"><li>x</li></ol>",
         R"([{"type":"list","ordered":true,"ltype":"a","items":["x"],"subs":{},"cont":true,"keep":true}])"},
        {"a list without items is dropped", "<ol><li><br></li></ol>", "[]"},
        {"text standing in a list outside its items is kept as items",
         "<ul>\n  <li>a</li>\n  stray <b>words</b><p>para</p></ul>",
         R"([{"type":"list","ordered":false,"ltype":"bullet","items":["a","stray <strong>words</strong>","para"],)"
         R"("subs":{}}])"},
        {"rows of two and three cells give rows of three",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr><tr></tr></table>",
         R"([{"type":"table","rows":[["a","b",""],["c","d","e"]],"header":false,"keep":false,"nextCont":false}])"},
        {"a th makes a header row", "<table><thead><tr><th>H</th></tr></thead><tr><td><br></td></tr></table>",
         R"([{"type":"table","rows":[["H"],[""]],"header":true,"keep":false,"nextCont":false}])"},
    });
}

// Only pictures with data addresses survive. A picture inside a paragraph or loose inline text is
// placed after that text, which becomes its own block. Figure settings outside the known values
// read as unset ("" or 0), and a data-qr that is not a web address adds no qr field.
TEST(ToBlocks, Pictures) {
    expectBlocks({
        {"a picture from the web is dropped", "<p><img src=\"https://example.com/x.png\"></p><p>t</p>",
         R"([{"type":"p","html":"t"}])"},
        {"a picture with a data address is kept", "<p><img src=\"" + PIC + "\" alt=\"Map\"></p>",
         R"([{"type":"image","src":")" + PIC + R"(","alt":"Map"}])"},
        {"a loose picture ends the pending paragraph", "Before<img src=\"" + PIC + "\">After",
         R"([{"type":"p","html":"Before"},{"type":"image","src":")" + PIC +
             R"(","alt":""},{"type":"p","html":"After"}])"},
        {"a figure gives every picture field",
         "<figure class=\"image\" data-kind=\"portrait\" data-size=\"2\" data-flow=\"left\" data-keep=\"1\""
         " data-include=\"print\"><img src=\"" + PIC +
             "\" alt=\"Me\"><figcaption> My <b>face</b> </figcaption></figure>",
         R"([{"type":"image","src":")" + PIC + R"(","alt":"Me","kind":"portrait","size":2,"flow":"left",)"
         R"("page":false,"caption":"My <strong>face</strong>","keep":true,"nextCont":false,"include":"print"}])"},
        {"a figure without caption has a null caption; odd settings read as unset",
         "<figure data-kind=\"poster\" data-size=\"9\" data-flow=\"up\" data-page=\"1\" data-qr=\"javascript:x\">"
         "<img src=\"" + PIC + "\"></figure>",
         R"([{"type":"image","src":")" + PIC + R"(","alt":"","kind":"","size":0,"flow":"","page":true,)"
         R"("caption":null,"keep":false,"nextCont":false}])"},
        {"a figure whose picture is not a data address is dropped",
         "<figure><img src=\"http://x/y.png\"><figcaption>Lost</figcaption></figure>", "[]"},
        // A picture nested in a paragraph's inline markup follows the paragraph.
        {"a picture inside inline markup in a paragraph is kept after it",
         "<p>text <span><img src=\"" + PIC + "\" alt=\"in\"></span> more</p><p>next</p>",
         R"([{"type":"p","html":"text more"},{"type":"image","src":")" + PIC +
             R"(","alt":"in"},{"type":"p","html":"next"}])"},
        {"a picture among loose inline content is kept after it",
         "Hi <b><img src=\"" + PIC + "\"></b><p>x</p>",
         R"([{"type":"p","html":"Hi"},{"type":"image","src":")" + PIC +
             R"(","alt":""},{"type":"p","html":"x"}])"},
        {"every picture of a text-less block is kept",
         "<p><img src=\"" + PIC + "\" alt=\"1\"> <span><img src=\"" + PIC + "\" alt=\"2\"></span></p>",
         R"([{"type":"image","src":")" + PIC + R"(","alt":"1"},{"type":"image","src":")" + PIC +
             R"(","alt":"2"}])"},
        {"text only in a tracked deletion is no text, so a picture beside it stays",
         "<p><img src=\"" + PIC + "\"><del class=\"tc\">old words</del></p>",
         R"([{"type":"image","src":")" + PIC + R"(","alt":""}])"},
        {"a tracked-deleted picture stays deleted",
         "<p>keep <del class=\"tc\"><img src=\"" + PIC + "\"></del></p>", R"([{"type":"p","html":"keep"}])"},
    });
}

// In code, br and inner divs become newlines and the first newline is dropped. An unknown callout
// kind becomes note. A text-message paragraph takes its kind from its class, and one without a
// class is "them". A note variant outside the accepted range becomes 1, an unknown line alignment
// becomes "", and the second class word of an aligned block gives its align.
TEST(ToBlocks, SpecialBlocks) {
    expectBlocks({
        {"code keeps its lines", "<pre class=\"code\">\nint a;<br>int b;</pre>",
         R"([{"type":"code","text":"int a;\nint b;","keep":false,"nextCont":false}])"},
        {"code lines from inner divs", "<pre><div>a</div><div>b &lt;c&gt;</div></pre>",
         R"([{"type":"code","text":"a\nb <c>","keep":false,"nextCont":false}])"},
        {"a callout with a title, empty items dropped, unknown kind read as note",
         "<div class=\"callout\" data-kind=\"shout\"><p class=\"callout-title\">Tip</p><p>One</p><p> </p>"
         "<p>Two</p></div>",
         R"([{"type":"callout","kind":"note","title":"Tip","items":["One","Two"],"keep":false,"nextCont":false}])"},
        {"text messages by kind; empty ones dropped",
         "<div class=\"texts\" data-keep=\"1\"><p class=\"contact\">Mum:</p><p class=\"msg me\">Hi</p>"
         "<p>Hello</p><p class=\"time\"><br></p><div><p class=\"status\">Read</p></div></div>",
         R"([{"type":"texts","items":[{"kind":"contact","html":"Mum:"},{"kind":"me","html":"Hi"},)"
         R"({"kind":"them","html":"Hello"},{"kind":"status","html":"Read"}],"keep":true,"nextCont":false}])"},
        {"a written note with line alignments",
         "<div class=\"note\" data-variant=\"2\">\n<p data-nal=\"right\">Dear</p>\n<p data-nal=\"bogus\">Body</p>"
         "<p></p></div>",
         R"([{"type":"note","items":["Dear","Body"],"aligns":["right",""],"variant":2,"keep":false,)"
         R"("nextCont":false}])"},
        {"a note of other shapes uses the paragraph rule",
         "<div class=\"note\" data-variant=\"7\">Loose<div><p>Inner</p></div></div>",
         R"([{"type":"note","items":["Loose","Inner"],"aligns":["",""],"variant":1,"keep":false,"nextCont":false}])"},
        {"aligned lines with their settings",
         "<div class=\"center right\" data-inset=\"1\" data-keepnext=\"1\" data-include=\"print, bogus\">"
         "<p>A</p><p>B</p></div>",
         R"([{"type":"center","align":"right","items":["A","B"],"keep":false,"nextCont":false,"inset":true,)"
         R"("keepNext":true,"include":"print"}])"},
    });
}

// A container's list is cleaned (duplicates dropped) and passed to child blocks that have no list
// of their own, while a block's own list takes precedence. Blocks outside the container get none,
// and a list with only unknown targets leaves the key out.
TEST(ToBlocks, IncludeListsApplyToEveryBlockOfTheElement) {
    expectBlocks({
        {"a container's list fills blocks without their own",
         "<div data-include=\"kindle, ebook,kindle\"><p>a</p><p data-include=\"print\">b</p><hr></div><p>c</p>",
         R"([{"type":"p","html":"a","include":"kindle,ebook"},{"type":"p","html":"b","include":"print"},)"
         R"({"type":"break","include":"kindle,ebook"},{"type":"p","html":"c"}])"},
        {"a list of unknown targets is no list", "<p data-include=\"paper\">x</p>", R"([{"type":"p","html":"x"}])"},
    });
}

// By default deleted text is dropped and inserted and commented text are unwrapped, which gives
// "acd". With reviewPreserving the del, ins and comment span are kept with their attributes.
TEST(ToBlocks, ReviewMarksSurviveOnlyWhenAsked) {
    const std::string html =
        "<p>a<del class=\"tc\" data-tc=\"t1\" data-at=\"5\">b</del><ins class=\"tc\" data-tc=\"t2\">c</ins>"
        "<span class=\"cmt\" data-cmt=\"m1\">d</span></p>";
    EXPECT_EQ(toBlocks(html)[0]["html"], "acd");
    InlineOptions review;
    review.reviewPreserving = true;
    EXPECT_EQ(toBlocks(html, review)[0]["html"],
              "a<del class=\"tc\" data-tc=\"t1\" data-at=\"5\">b</del><ins class=\"tc\" data-tc=\"t2\">c</ins>"
              "<span class=\"cmt\" data-cmt=\"m1\">d</span>");
}

TEST(ToBlocks, PrintLinks) {
    // An address link prints its short address unless its text already shows it.
    Json blocks = toBlocks(
        "<p>Visit <a href=\"https://www.example.com/books/\" data-print=\"address\">my <b>books</b></a>, "
        "<a href=\"http://example.org\" data-print=\"address\">example.org</a> &amp; more.</p>");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["printHtml"],
              "Visit <a href=\"https://www.example.com/books/\" data-print=\"address\">my <strong>books</strong></a>"
              " (example.com/books), <a href=\"http://example.org\" data-print=\"address\">example.org</a> &amp; "
              "more.");
    EXPECT_FALSE(toBlocks("<p><a href=\"https://a.io\" data-print=\"address\">a.io</a></p>")[0].contains("printHtml"));
    EXPECT_FALSE(toBlocks("<p><a href=\"mailto:a@b.io\" data-print=\"address\">write</a></p>")[0].contains(
        "printHtml"));

    // A QR link gets a picture after its paragraph, shown in print only.
    blocks = toBlocks("<p>See <a href=\"https://www.example.com/\" data-print=\"qr\">our site</a> and "
                      "<a href=\"https://example.com\" data-print=\"qr\">example.com</a></p><p>after</p>");
    // Two QR links give a paragraph, two print-only QR pictures and the next paragraph: four
    // blocks.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0]["type"], "p");
    // The picture's src must equal qrDataAddress for the link's address; the test requires that
    // address to be non-empty.
    const std::string& src = qrDataAddress("https://www.example.com/");
    ASSERT_FALSE(src.empty());
    EXPECT_EQ(unordered(blocks[1]),
              nlohmann::json::parse(R"({"type":"image","src":")" + src +
                                    R"(","alt":"QR code: example.com","kind":"qr","size":1,"flow":"","page":false,)"
                                    R"("caption":"our site","qr":"https://www.example.com/","keep":false,)"
                                    R"("nextCont":false,"include":"print"})"));
    // The second link's text already equals the short address, so its caption is null and not a
    // copy of that text.
    EXPECT_EQ(blocks[2]["caption"], nullptr);
    EXPECT_EQ(blocks[2]["qr"], "https://example.com");
    EXPECT_EQ(blocks[3]["html"], "after");
}

// Paste and import write blocks back as markup, the QR picture included; the
// paragraph makes it again, so the written copy must not double it.
TEST(ToBlocks, AWrittenOutQrPictureIsNotDoubled) {
    // One paragraph plus its QR picture make two blocks.
    Json first = toBlocks("<p><a href=\"https://example.com/x\" data-print=\"qr\">Shop</a></p>");
    ASSERT_EQ(first.size(), 2u);
    std::string markup = blocksToEditorHTML(first);
    EXPECT_NE(markup.find("data-qr="), std::string::npos);
    // Equal block lists after rereading mean the written figure is recognised as the paragraph's
    // own QR picture, so each QR link still yields exactly one picture.
    EXPECT_EQ(unordered(toBlocks(markup)), unordered(first));
    // A QR figure on its own is a picture like any other.
    Json alone = toBlocks(markup.substr(markup.find("<figure")));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0]["qr"], "https://example.com/x");
}

// Every kind of block written as canonical markup reads back as the same
// blocks, and the markup itself is a fixed point.
TEST(BlocksToEditorHTML, RoundTripsEveryKind) {
    // The source covers every block kind together with their optional settings, odd values,
    // escaped text and internal, store and note links, so one round trip exercises every writer.
    const std::string source =
        "<p>Plain <em>it</em> &amp; <a href=\"https://x.io\" data-print=\"address\">link</a></p>"
        "<p><br></p><p>after space</p><hr><p>b</p><hr class=\"page-break\">"
        "<h2 class=\"subhead\">Sub</h2><h5 class=\"subhead\">Deep</h5>"
        "<blockquote data-keep=\"1\"><p>Q1</p><p>Q2</p><p class=\"attribution\">Who</p></blockquote>"
        "<blockquote class=\"verse\" data-next=\"cont\"><p>V</p></blockquote>"
        "<div class=\"note\" data-variant=\"3\"><p data-nal=\"deep\">N1</p><p>N2</p></div>"
        "<div class=\"center left\" data-inset=\"1\" data-include=\"ebook\"><p>C</p></div>"
        "<ol data-ltype=\"A\" data-cont=\"1\"><li>one<ul><li>sub</li><li><ol><li>subsub</li></ol></li></ul></li>"
        "<li>two</li></ol>"
        "<table class=\"qtable\" data-header=\"1\"><tbody><tr><td>H1</td><td>H2</td></tr>"
        "<tr><td><br></td><td>a<br>b</td></tr></tbody></table>"
        "<pre class=\"code\">\n\nfirst blank\n  indented &lt;tag&gt;\n\n</pre><pre class=\"code\"><br></pre>"
        "<div class=\"callout\" data-kind=\"warning\" data-keep=\"1\"><p class=\"callout-title\">Careful</p>"
        "<p>Hot</p></div>"
        "<div class=\"callout\" data-kind=\"plain\"><p><br></p></div>"
        "<div class=\"texts\"><p class=\"contact\">Sam</p><p class=\"me\">Yo</p><p class=\"them\">Hey</p></div>"
        "<figure class=\"image\" contenteditable=\"false\" data-kind=\"photo\" data-size=\"4\" data-page=\"1\">"
        "<img src=\"" + PIC + "\" alt=\"A &quot;b&quot;&#13;c\"><figcaption contenteditable=\"true\"></figcaption>"
        "</figure>"
        "<p data-include=\"print,kindle\">only some</p>"
        "<p>Links <a class=\"internal-link\" data-target=\"e2\">there</a> "
        "<a class=\"store-link\" data-ids='{\"kindle\":{\"id\":\"B0\",\"aa\":\"tag=x\"}}'>buy</a>"
        "<sup class=\"noteref\" data-note=\"n1\"></sup></p>";
    Json blocks = toBlocks(source);
    ASSERT_GT(blocks.size(), 15u);
    std::string markup = blocksToEditorHTML(blocks);
    Json again = toBlocks(markup);
    EXPECT_EQ(unordered(again), unordered(blocks)) << markup;
    // Writing the reread blocks must give byte-identical markup, which makes the canonical markup
    // a fixed point.
    EXPECT_EQ(blocksToEditorHTML(again), markup);

    // A few blocks checked by their markup, where the form is part of the contract.
    EXPECT_EQ(blockEditorHTML(Json::parse(R"({"type":"space","include":"print"})")),
              "<p data-include=\"print\"><br/></p>");
    // Level 9 clamps to h6, while other levels are written one higher than stored (level 1 as h2),
    // matching how they are read.
    EXPECT_EQ(blockEditorHTML(Json::parse(R"({"type":"subhead","level":9,"html":"x"})")),
              "<h6 class=\"subhead\">x</h6>");
    // An empty list item is written as a br so that the editor keeps the item.
    EXPECT_EQ(blockEditorHTML(Json::parse(R"({"type":"list","ordered":true,"ltype":"1","items":["","b"],"subs":{}})")),
              "<ol><li><br/></li><li>b</li></ol>");
    // A null caption gives no figcaption and no page, size or kind attributes when they are unset.
    EXPECT_EQ(blockEditorHTML(
                  Json::parse(R"({"type":"image","src":"data:image/png;base64,A","alt":"","caption":null})")),
              "<figure class=\"image\" contenteditable=\"false\"><img src=\"data:image/png;base64,A\" alt=\"\"/>"
              "</figure>");
    // A record of a kind this version does not know keeps its text.
    EXPECT_EQ(blockEditorHTML(Json::parse(R"({"type":"hologram","html":"keep me"})")), "<p>keep me</p>");
}

// Each case lists block types only, since tidyBreaks decides by type alone.
TEST(TidyBreaks, RemovesRedundantEmptyLines) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"leading empty lines", {"space", "space", "p"}, {"p"}},
        {"repeated empty lines", {"p", "space", "space", "p"}, {"p", "space", "p"}},
        {"an empty line after a break", {"p", "break", "space", "p"}, {"p", "break", "p"}},
        {"a break replaces the empty line before it", {"p", "space", "pagebreak", "p"}, {"p", "pagebreak", "p"}},
        {"trailing empty lines", {"p", "space", "space"}, {"p"}},
        {"breaks are kept as they are", {"break", "break"}, {"break", "break"}},
    };
    // Each case builds blocks from the type names, tidies them and compares the resulting types,
    // and it also checks that the input list is unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json in = Json::array();
        for (const std::string& t : c.in) in.push_back(Json{{"type", t}});
        Json out = tidyBreaks(in);
        std::vector<std::string> types;
        for (const Json& b : out) types.push_back(b["type"]);
        EXPECT_EQ(types, c.out);
        EXPECT_EQ(in.size(), c.in.size());  // the input is left alone
    }
}

TEST(PlainTextBlocks, LinesBlankRunsAndBreaks) {
    // Each line becomes an escaped paragraph, and CRLF is read like LF. One blank line only
    // separates paragraphs, while two or more give a space block. A break-mark line becomes a
    // break, and a space next to it or at either end is dropped.
    EXPECT_EQ(unordered(plainTextBlocks("\n\nOne & <two>\r\nTwo\n\n\n  * * *  \n\n\nThree\n\n\n")),
              nlohmann::json::parse(R"([{"type":"p","html":"One &amp; &lt;two&gt;"},{"type":"p","html":"Two"},)"
                                    R"({"type":"break"},{"type":"p","html":"Three"}])"));
    // "a\n\nb\n\n\nc" has one blank line after a (no block) and two after b (one space block).
    EXPECT_EQ(unordered(plainTextBlocks("a\n\nb\n\n\nc")),
              nlohmann::json::parse(
                  R"([{"type":"p","html":"a"},{"type":"p","html":"b"},{"type":"space"},{"type":"p","html":"c"}])"));
    // Empty text yields no blocks at all.
    EXPECT_TRUE(plainTextBlocks("").empty());
}

// Break text is one or more marks with optional spaces, including a no-break space. A longer run
// of asterisks, empty or white-space-only text, letters and a single hyphen do not count.
TEST(IsBreakText, MarksOnly) {
    struct Case {
        const char* text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"***", true},       {"* * *", true},      {"  #  ", true},        {"~~~~~", true},
        {"\u2022 \u2022", true}, {"\u00B7", true}, {"\u2766", true},       {"\u2042", true},
        {"******", false},   {"", false},          {"   ", false},        {"* x *", false},
        {"-", false},        {"*\u00A0*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isBreakText(c.text), c.expected) << c.text;
}

TEST(IncludeTargets, CleanAndShow) {
    // cleanInclude trims each name, drops empty entries, unknown names and repeats, and keeps the
    // first occurrence order. The upper-case "EBOOK" is not matched, so it is dropped too.
    EXPECT_EQ(cleanInclude(" print , kindle,print,, paper ,EBOOK,google"), "print,kindle,google");
    EXPECT_EQ(cleanInclude(""), "");
    struct Case {
        const char* include;
        const char* target;
        bool shown;
    };
    // An empty list shows in every target. "ebook" covers each store target but not print. A store
    // name shows only for its own store, for "ebook" and for the empty target, while "print" does
    // not show for the empty target.
    const std::vector<Case> cases = {
        {"", "print", true},          {"", "kobo", true},           {"print", "print", true},
        {"print", "", false},         {"print", "ebook", false},    {"print", "kindle", false},
        {"ebook", "print", false},    {"ebook", "apple", true},     {"ebook,print", "print", true},
        {"kindle", "", true},         {"kindle", "ebook", true},    {"kindle", "kindle", true},
        {"kindle", "apple", false},   {"kindle", "print", false},   {"kindle,print", "print", true},
    };
    for (const Case& c : cases) EXPECT_EQ(showsIn(c.include, c.target), c.shown) << c.include << " / " << c.target;
}

// Deep nesting must degrade, not exhaust the stack: each shape drives a
// different reader (containers, inline markup, quote items, lists, cells).
TEST(ToBlocks, SurvivesDeepNesting) {
    struct Case {
        const char* open;
        int depth;
    };
    const std::vector<Case> cases = {
        {"<div>", 8000}, {"<span>", 8000}, {"<blockquote>", 8000}, {"<ul><li>", 3000}, {"<table><tr><td>", 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        std::string html;
        for (int i = 0; i < c.depth; ++i) html += c.open;
        html += "deep";
        Json blocks = toBlocks(html);
        ASSERT_FALSE(blocks.empty());
        EXPECT_NE(blocks.dump().find("deep"), std::string::npos);
        EXPECT_NE(blocksToEditorHTML(blocks).find("deep"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvelle::render
