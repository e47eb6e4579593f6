// Headings, the title page, the contents and the element bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/blocks.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "tests/render/markup_fixture.h"

namespace orvelle::render {
namespace {

using json::Json;

// Most checks below look for a fragment of the output rather than the whole of it.
bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Keys in chapter replace or add to the default element through update, so a case can change its
// id, type, html or title while the book keeps one element.
Json chapterBook(Json chapter = Json::object()) {
    Json el = {{"id", "c1"}, {"type", "chapter"}, {"html", "<p>Text.</p>"}};
    el.update(chapter);
    return {{"title", "T"}, {"author", "A"}, {"language", "en"}, {"elements", Json::array({el})}};
}

// Renders the heading of the book's first element with the number the context assigned to it.
std::string head(const Json& book, const Json& style) {
    RenderContext context = renderContext(book, style);
    return headHTML(context, book["elements"][0], context.numbers[0]);
}

// The style's number setting picks the label. "chapter-word" puts "Chapter One" above the title,
// "word" alone turns the number paragraph into the heading with an aria level and full label, and
// "none" with no title falls back to "Chapter 1". Titles are HTML-escaped, and headOwn values
// become own-align and own-size classes, with quotes, spaces and equals signs removed, as the last
// case shows.
TEST(HeadHTML, LabelsTitlesAndTheirShapes) {
    struct Case {
        std::string name;
        Json style;
        Json chapter;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"label and title", {{"number", "chapter-word"}}, {{"title", "Rain & Sun"}},
         "<header class=\"chapter-head\"><p class=\"chapter-number\">Chapter One</p>"
         "<h1 class=\"chapter-title\">Rain &amp; Sun</h1></header>"},
        {"label alone is the heading", {{"number", "word"}}, Json::object(),
         "<header class=\"chapter-head\"><p class=\"chapter-number\" role=\"heading\" aria-level=\"1\" "
         "aria-label=\"Chapter One\">One</p></header>"},
        {"neither label nor title", {{"number", "none"}}, Json::object(),
         "<header class=\"chapter-head\"><h1 class=\"chapter-title\">Chapter 1</h1></header>"},
        {"unnumbered", {{"number", "numeral"}}, {{"numbered", false}},
         "<header class=\"chapter-head\"><h1 class=\"chapter-title\">Chapter</h1></header>"},
        {"split", {{"number", "numeral"}, {"headSplit", true}}, {{"title", "Rain"}},
         "<header class=\"chapter-head\"><h1 class=\"chapter-split\"><span class=\"split-num\">1</span> "
         "<span class=\"split-sub\">Rain</span></h1></header>"},
        {"framed", {{"number", "numeral"}, {"numFrame", "diamond"}}, {{"title", "Rain"}},
         "<header class=\"chapter-head\"><p class=\"chapter-number framed\"><span class=\"frame diamond\"><span>1</span>"
         "</span></p><h1 class=\"chapter-title\">Rain</h1></header>"},
        {"flanked", {{"number", "numeral"}, {"numFlank", true}}, {{"title", "Rain"}},
         "<header class=\"chapter-head\"><p class=\"chapter-number flanked\"><span class=\"flank\"></span>1"
         "<span class=\"flank\"></span></p><h1 class=\"chapter-title\">Rain</h1></header>"},
        {"subtitle, author and own settings", {{"number", "numeral"}},
         {{"title", "Rain"}, {"subtitle", "Dusk"}, {"author", "Bo"}, {"headOwn", {{"align", "left"}, {"size", "large"}}}},
         "<header class=\"chapter-head own-align-left own-size-large\"><p class=\"chapter-number\">1</p>"
         "<h1 class=\"chapter-title\">Rain</h1><p class=\"chapter-subtitle\">Dusk</p><p class=\"chapter-author\">Bo</p>"
         "</header>"},
        {"own setting values cannot open the attribute", {{"number", "none"}},
         {{"title", "R"}, {"headOwn", {{"align", "left\" onclick=\"x"}}}},
         "<header class=\"chapter-head own-align-leftonclickx\"><h1 class=\"chapter-title\">R</h1></header>"},
    };
    // chapterBook builds a fresh book for each case, so one case's settings never reach the next.
    for (const Case& c : cases) EXPECT_EQ(head(chapterBook(c.chapter), c.style), c.want) << c.name;
}

TEST(HeadHTML, OrnamentsAndPictures) {
    // headImage names an entry in the book's headImages map, which holds the source, the alt text
    // and the pixel size.
    Json book = chapterBook({{"title", "Rain"}, {"headImage", "w"}, {"headImagePos", "below"}});
    book["headImages"] = {{"w", {{"src", fixture::PIXEL}, {"alt", "Wave"}, {"w", 300}, {"h", 200}}}};
    Json style = {{"number", "none"}, {"headOrnament", "below"}, {"ornament", "moon"}};
    RenderContext context = renderContext(book, style);
    // With context.ornament set, the heading uses that image path. Contexts built afterwards have
    // none, so the style's "moon" ornament is drawn inline as an SVG data URL.
    context.ornament = "images/ornament.svg";
    std::string out = headHTML(context, book["elements"][0], 1);
    // Title, then the ornament, then the picture below.
    std::size_t title = out.find("chapter-title"), ornament = out.find("head-ornament"),
                picture = out.find("heading-image below");
    // The picture's position is asserted found before the orderings are compared, since a missing
    // one would be npos and compare greater than any other position.
    ASSERT_NE(picture, std::string::npos) << out;
    EXPECT_LT(title, ornament);
    EXPECT_LT(ornament, picture);
    EXPECT_TRUE(has(out, "src=\"images/ornament.svg\""));
    EXPECT_TRUE(has(out, "style=\"max-width:67.5vh\"")) << out;

    // A picture below a heading that is not centred goes above it.
    style["headAlign"] = "left";
    context = renderContext(book, style);
    out = headHTML(context, book["elements"][0], 1);
    EXPECT_TRUE(has(out, "<header class=\"chapter-head\"><div class=\"heading-image\">")) << out;
    // Without a context ornament: the style's ornament drawn as SVG.
    EXPECT_TRUE(has(out, "src=\"data:image/svg+xml")) << out;

    // The preview caps by the container; print-only pictures are left out.
    RenderTarget preview;
    // In preview, the height cap uses cqh, container query height, in place of vh.
    preview.preview = true;
    context = renderContext(book, Json::object(), preview);
    EXPECT_TRUE(has(headImageHTML(context, book["elements"][0]), "max-width:67.5cqh"));
    // headImgInclude "print" keeps the picture out of the default target's output.
    context = renderContext(book, Json{{"headImgInclude", "print"}});
    EXPECT_EQ(headImageHTML(context, book["elements"][0]), "");

    // Full-page pictures come before the heading, unless pages of their own.
    book["elements"][0]["headImagePos"] = "fullpage";
    context = renderContext(book, Json::object());
    EXPECT_EQ(headImageHTML(context, book["elements"][0]), "");
    EXPECT_TRUE(has(headPictureHTML(context, book["elements"][0]), "<figure class=\"full-image heading-picture\">"));
    std::string whole = elementHTML(context, book["elements"][0], 0, 1, previewLink);
    EXPECT_EQ(whole.find("<figure class=\"full-image heading-picture\">"), 0u) << whole;
    RenderTarget epub;
    // A target with picturePagesApart set gets no heading picture from headPictureHTML.
    epub.picturePagesApart = true;
    context = renderContext(book, Json::object(), epub);
    EXPECT_EQ(headPictureHTML(context, book["elements"][0]), "");
}

TEST(HeadImageSizes, MeasuresPicturesOnce) {
    const std::string png =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    Json book = {{"elements", Json::array()},
                 {"headImages",
                  {{"good", {{"src", png}, {"alt", ""}}},
                   {"known", {{"src", png}, {"w", 10}, {"h", 20}}},
                   {"broken", {{"src", "data:image/png;base64,AAAA"}}}}}};
    // The first call fills in w and h where they are missing, keeps sizes already given, and
    // returns true; the "broken" source gets no size.
    EXPECT_TRUE(headImageSizes(book));
    EXPECT_EQ(book["headImages"]["good"]["w"], 1);
    EXPECT_EQ(book["headImages"]["good"]["h"], 1);
    EXPECT_EQ(book["headImages"]["known"]["w"], 10);
    EXPECT_FALSE(book["headImages"]["broken"].contains("w"));
    // Nothing left to measure: the broken picture is not tried again.
    EXPECT_FALSE(headImageSizes(book));
    // A picture without a size is drawn without the height cap.
    book["elements"].push_back({{"id", "c"}, {"type", "chapter"}, {"headImage", "broken"}});
    RenderContext context = renderContext(book, Json::object());
    EXPECT_EQ(headImageHTML(context, book["elements"][0]),
              "<div class=\"heading-image\"><img src=\"data:image/png;base64,AAAA\" alt=\"\"/></div>");
}

// For an "about" element, the matter settings build a headOwn object. It is small size and less
// space by default, matterSpace and matterSize replace these, "full" and "same" leave them out,
// and matterHead "full" drops everything. Chapters and epilogues get an empty object, and an
// element's own headOwn is returned as it stands.
TEST(HeadOwnOf, ReducedMatterHeadings) {
    const Json about = {{"type", "about"}};
    struct Case {
        Json style;
        Json want;
    };
    const std::vector<Case> cases = {
        {Json::object(), {{"size", "small"}, {"space", "less"}}},
        {{{"matterSpace", "none"}}, {{"size", "small"}, {"space", "none"}}},
        {{{"matterSpace", "full"}, {"matterSize", "same"}}, Json::object()},
        {{{"matterSize", "large"}, {"matterAlign", "right"}}, {{"size", "large"}, {"space", "less"}, {"align", "right"}}},
        {{{"matterHead", "full"}}, Json::object()},
    };
    // Streaming c.style prints the style Json in the failure message.
    for (const Case& c : cases) EXPECT_EQ(headOwnOf(c.style, about), c.want) << c.style;
    EXPECT_EQ(headOwnOf(Json::object(), Json{{"type", "chapter"}}), Json::object());
    EXPECT_EQ(headOwnOf(Json::object(), Json{{"type", "epilogue"}}), Json::object());
    const Json own = {{"type", "about"}, {"headOwn", {{"space", "none"}}}};
    EXPECT_EQ(headOwnOf(Json::object(), own), (Json{{"space", "none"}}));
}

// everyElementBook("de") supplies a German book, so the series number and the contributor role
// appear in German.
TEST(TitlePage, SeriesContributorsAndPublisher) {
    Json book = fixture::everyElementBook("de");
    RenderContext context = renderContext(book, Json::object());
    std::string out = titlePageHTML(context);
    EXPECT_TRUE(has(out, "<p class=\"series\">The Coast<br/><span class=\"series-number\">Band 2</span></p>")) << out;
    EXPECT_TRUE(has(out, "<p class=\"contributor\">Übersetzt von Cé Marr</p>"));
    // The ampersand in the author line is escaped.
    EXPECT_TRUE(has(out, "<p class=\"author\">Ada Vell &amp; Bo Lind</p>"));
    EXPECT_TRUE(has(out, "<a href=\"https://gull.example/\">Gull Press</a>"));

    // With seriesNumberOnTitle false, only the series name stays. A publisher link with the
    // javascript scheme is not written, and the publisher shows as plain text.
    book["seriesNumberOnTitle"] = false;
    book["publisherLink"] = "javascript:alert(1)";
    context = renderContext(book, Json::object());
    out = titlePageHTML(context);
    EXPECT_TRUE(has(out, "<p class=\"series\">The Coast</p>")) << out;
    EXPECT_TRUE(has(out, "<p class=\"publisher\">Gull Press</p>")) << out;

    // With the name off and the number on, only the number span remains; a mailto publisher link
    // is kept as an href.
    book["seriesNameOnTitle"] = false;
    book["seriesNumberOnTitle"] = true;
    book["publisherLink"] = "mailto:press@gull.example";
    context = renderContext(book, Json::object());
    out = titlePageHTML(context);
    EXPECT_TRUE(has(out, "<p class=\"series\"><span class=\"series-number\">Band 2</span></p>")) << out;
    EXPECT_TRUE(has(out, "href=\"mailto:press@gull.example\""));

    // Print has no links on its title page.
    RenderTarget print;
    // A target with ebook false is print.
    print.ebook = false;
    context = renderContext(book, Json::object(), print);
    EXPECT_TRUE(has(titlePageHTML(context), "<p class=\"publisher\">Gull Press</p>"));
}

// The contents entries of a book, as "class|text" lines.
std::string tocOf(const Json& book, int at) {
    // Chapter numbers are numerals here, and the contents element at index at is rendered.
    RenderContext context = renderContext(book, Json{{"number", "numeral"}});
    return tocHTML(context, book["elements"][at], previewLink);
}

// The elements are c1, the contents, part p1 holding c2 and c3, an empty part p2, a dedication,
// and an epilogue taken out of the contents by toc false.
TEST(TocHTML, EntriesAndOptions) {
    Json book = {{"title", "T"}, {"language", "en"}, {"elements", Json::array()}};
    auto add = [&](const std::string& id, const std::string& type, const std::string& title) {
        book["elements"].push_back({{"id", id}, {"type", type}, {"title", title}});
    };
    add("c1", "chapter", "One");
    add("toc", "toc", "");
    add("p1", "part", "Rise");
    add("c2", "chapter", "Two");
    add("c3", "chapter", "");
    add("p2", "part", "Empty");
    add("ded", "dedication", "");
    add("epil", "epilogue", "Epilogue");
    // Index 7 is the epilogue.
    book["elements"][7]["toc"] = false;
    // Index 4 is c3. Its html holds three level-2 headings, one of them print-only, and a level-3
    // heading.
    book["elements"][4]["html"] = "<h2>First</h2><h3>Deeper</h3><h2 data-include=\"print\">Printed</h2><h2>Last</h2>";

    // c1, which comes before the contents, is not listed, and neither are the dedication and the
    // epilogue. The untitled c3 shows "Chapter 3" with no number span, chapters nest in their
    // part, and the empty part p2 gets no inner list. The default heading "Contents" carries small
    // size and less space.
    std::string out = tocOf(book, 1);
    EXPECT_EQ(out,
              "<header class=\"chapter-head toc-head own-size-small own-space-less\"><h1 class=\"chapter-title\">"
              "Contents</h1></header>\n<nav class=\"toc\"><ol>\n"
              "<li class=\"toc-part\"><a href=\"#el-p1\">Rise</a><ol>\n"
              "<li class=\"toc-chapter toc-nested\"><span class=\"toc-num\">2.</span> <a href=\"#el-c2\">Two</a></li>\n"
              "<li class=\"toc-chapter toc-nested\"><a href=\"#el-c3\">Chapter 3</a></li>\n"
              "</ol></li>\n"
              "<li class=\"toc-part\"><a href=\"#el-p2\">Empty</a></li>\n"
              "</ol></nav>");

    // This is a reference into the element, so each assignment below changes the book's own
    // tocOptions.
    Json& options = book["elements"][1]["tocOptions"];
    // chaptersInParts false lists parts without their chapters, and the title of the contents
    // element replaces "Contents".
    options = {{"chaptersInParts", false}, {"subheads", true}, {"subheadLevels", 2}};
    book["elements"][1]["title"] = "In This Book";
    out = tocOf(book, 1);
    EXPECT_TRUE(has(out, "<li class=\"toc-part\"><a href=\"#el-p1\">Rise</a></li>")) << out;
    EXPECT_FALSE(has(out, "#el-c2"));
    EXPECT_TRUE(has(out, ">In This Book</h1>"));

    // Parts stay containers only while chapters are listed in them; subheads
    // link by their place among all the element's subheads.
    options = {{"subheads", true}, {"subheadLevels", 2}};
    out = tocOf(book, 1);
    EXPECT_TRUE(has(out, "<a href=\"#el-c3\">Chapter 3</a><ol><li class=\"toc-subhead level-1\"><a href=\"#c3-sh1\">First"
                         "</a></li><li class=\"toc-subhead level-2\"><a href=\"#c3-sh2\">Deeper</a></li>"
                         "<li class=\"toc-subhead level-1\"><a href=\"#c3-sh4\">Last</a></li></ol></li>"))
        << out;

    // With showHeading false, the output starts at the nav.
    book["elements"][1]["showHeading"] = false;
    EXPECT_EQ(tocOf(book, 1).find("<nav class=\"toc\">"), 0u);
}

// "dot" writes "1.", "plain" writes "1", and "none" leaves the number span out.
TEST(TocHTML, NumbersSetting) {
    Json book = {{"elements", Json::array({{{"id", "toc"}, {"type", "toc"}},
                                           {{"id", "c1"}, {"type", "chapter"}, {"title", "Dawn"}}})}};
    for (auto [setting, want] : std::vector<std::pair<std::string, std::string>>{
             {"dot", "<span class=\"toc-num\">1.</span> <a"},
             {"plain", "<span class=\"toc-num\">1</span> <a"},
             {"none", "<li class=\"toc-chapter\"><a"}}) {
        RenderContext context = renderContext(book, Json{{"toc", {{"numbers", setting}}}});
        EXPECT_TRUE(has(tocHTML(context, book["elements"][0], previewLink), want)) << setting;
    }
}

// Each entry holds a class, its text, a depth and a flag. Flagged entries open a nested list only
// when deeper entries follow them, so Q and W close at once.
TEST(NestedList, CollapsesEmptyContainers) {
    std::vector<TocEntry> entries = {
        {"toc-volume", "V", 0, true}, {"toc-part toc-nested", "P", 1, true}, {"toc-chapter toc-nested", "C", 2, false},
        {"toc-part toc-nested", "Q", 1, true}, {"toc-volume", "W", 0, true}, {"toc-epilogue", "E", 0, false},
    };
    // Each item, and each nested list's opening, ends with a newline, so the output ends with one
    // too.
    EXPECT_EQ(nestedList(entries),
              "<li class=\"toc-volume\">V<ol>\n"
              "<li class=\"toc-part toc-nested\">P<ol>\n"
              "<li class=\"toc-chapter toc-nested\">C</li>\n"
              "</ol></li>\n"
              "<li class=\"toc-part toc-nested\">Q</li>\n"
              "</ol></li>\n"
              "<li class=\"toc-volume\">W</li>\n"
              "<li class=\"toc-epilogue\">E</li>\n");
}

// Wraps the html in a one-element book of the given type and renders its body from the blocks
// toBlocks parses.
std::string bodyOf(const std::string& html, Json style = Json::object(), const std::string& type = "chapter",
                   const RenderTarget& target = {}) {
    Json book = chapterBook({{"html", html}, {"type", type}});
    RenderContext context = renderContext(book, style, target);
    return bodyHTML(context, toBlocks(html), book["elements"][0]);
}

// With "dropcap", the first paragraph gets the capital, and the one after the hr scene break gets
// a three-word lead. "firstline" adds a first-line class in place of spans, dropLines 4 adds
// "lines-4", and afterBreak "indent" leaves the later paragraph with no class.
TEST(BodyHTML, OpeningsFollowTheStyle) {
    const std::string text = "<p>It was late.</p><hr><p>Then dawn came up.</p>";
    EXPECT_EQ(bodyOf(text, {{"opener", "dropcap"}}),
              "<p class=\"first\"><span class=\"dropcap\">I</span><span class=\"lead\">t was late.</span></p>\n"
              "<div class=\"scene-break\" role=\"separator\">* * *</div>\n"
              "<p class=\"after-break\"><span class=\"lead\">Then dawn came</span> up.</p>");
    EXPECT_EQ(bodyOf(text, {{"opener", "firstline"}, {"afterBreak", "firstline"}, {"dropLines", 2}}),
              "<p class=\"first first-line\">It was late.</p>\n"
              "<div class=\"scene-break\" role=\"separator\">* * *</div>\n"
              "<p class=\"after-break first-line\">Then dawn came up.</p>");
    EXPECT_TRUE(has(bodyOf(text, {{"opener", "dropcap"}, {"dropLines", 4}}), "dropcap lines-4"));
    EXPECT_TRUE(has(bodyOf(text, {{"afterBreak", "indent"}}), "\n<p>Then dawn came up.</p>"));
    // An accessible style opens nothing.
    EXPECT_EQ(bodyOf(text, {{"opener", "dropcap"}, {"accessible", true}}),
              "<p class=\"first\">It was late.</p>\n<div class=\"scene-break\" role=\"separator\">* * *</div>\n"
              "<p class=\"after-break\">Then dawn came up.</p>");
    // Only chapters and prologues take the chapter opening.
    EXPECT_TRUE(has(bodyOf(text, {{"opener", "dropcap"}}, "epilogue"), "<p class=\"first\">It was late.</p>"));
    // The book's own older override wins over the style.
    Json book = chapterBook({{"html", text}});
    // The book's opts set the opener to smallcaps, so a lead span appears where the style asked
    // for a capital.
    book["opts"] = {{"opener", "smallcaps"}};
    RenderContext context = renderContext(book, Json{{"opener", "dropcap"}});
    EXPECT_TRUE(has(bodyHTML(context, toBlocks(text), book["elements"][0]),
                    "<p class=\"first\"><span class=\"lead\">It was late.</span></p>"));
}

// The page-break hr and the data-include paragraphs vary by platform. Kobo gets a labelled
// space-break and neither included paragraph, while Kindle gets a page-break div and keeps the
// Kindle paragraph.
TEST(BodyHTML, BlocksPerPlatform) {
    const std::string text = "<p>A</p><hr class=\"page-break\"><p data-include=\"kindle\">K</p><p data-include=\"print\">P</p>";
    RenderTarget kobo;
    kobo.platform = "kobo";
    std::string out = bodyOf(text, Json::object(), "chapter", kobo);
    EXPECT_TRUE(has(out, "<div class=\"space-break\" role=\"separator\" aria-label=\"Scene break\">\u00A0</div>")) << out;
    EXPECT_FALSE(has(out, ">K<"));
    EXPECT_FALSE(has(out, ">P<"));
    RenderTarget kindle;
    kindle.platform = "kindle";
    out = bodyOf(text, Json::object(), "chapter", kindle);
    EXPECT_TRUE(has(out, "<div class=\"page-break\" role=\"separator\">\u00A0</div>"));
    EXPECT_TRUE(has(out, ">K<"));
    // An empty line outside body matter is a small one.
    EXPECT_TRUE(has(bodyOf("<p>A</p><p><br></p><p>B</p>", Json::object(), "foreword"),
                    "<div class=\"space-break small\""));
}

// Inside a texts div, each paragraph becomes a msg. The status after a message from me and the
// contact line are marked right, and the contact loses its trailing colon and space. The status
// after a reply stays unmarked.
TEST(BodyHTML, MessagesSideWithTheirSender) {
    std::string out = bodyOf(
        "<div class=\"texts\"><p class=\"me\">Hi</p><p class=\"status\">Delivered</p><p class=\"contact\">Me: </p>"
        "<p class=\"time\">Now</p><p class=\"me\">Again</p><p class=\"them\">Yes</p><p class=\"status\">Seen</p></div>");
    EXPECT_EQ(out,
              "<div class=\"texts\"><p class=\"msg me\">Hi</p><p class=\"msg-status right\">Delivered</p>"
              "<p class=\"msg contact right\">Me</p><p class=\"msg-time\">Now</p><p class=\"msg me\">Again</p>"
              "<p class=\"msg them\">Yes</p><p class=\"msg-status\">Seen</p></div>");
}

// data-size and data-page become size-3 and own-page, no flow class appears alongside own-page,
// and the empty figcaption is dropped.
TEST(BodyHTML, PicturesAndQrLinks) {
    const std::string src = fixture::PIXEL;
    std::string out = bodyOf("<figure class=\"image\" data-size=\"3\" data-page=\"1\" data-flow=\"left\"><img src=\"" +
                             src + "\" alt=\"Map\"><figcaption></figcaption></figure>");
    EXPECT_TRUE(has(out, "<figure class=\"inline-image kind-photo size-3 own-page\"><img src=\"")) << out;
    EXPECT_FALSE(has(out, "figcaption"));
    Json book = chapterBook();
    RenderContext context = renderContext(book, Json::object());
    // context.img maps every source to one output path, which then appears as the img src.
    context.img = [](const std::string&) { return std::string("images/img1.png"); };
    Json blocks = Json::array({{{"type", "image"}, {"src", src}, {"alt", "Map"}, {"size", 1}, {"flow", "right"}},
                               {{"type", "image"}, {"src", src}, {"qr", "https://www.gull.example/"}, {"caption", nullptr}},
                               {{"type", "image"}, {"src", src}, {"qr", "https://gull.example/a"}, {"caption", "The <em>a</em>"}}});
    out = bodyHTML(context, blocks, book["elements"][0]);
    EXPECT_EQ(out,
              "<figure class=\"inline-image kind-photo size-1 flow-right\"><img src=\"images/img1.png\" alt=\"Map\"/>"
              "</figure>\n"
              "<p class=\"qr-link\"><a href=\"https://www.gull.example/\">gull.example</a></p>\n"
              "<p class=\"qr-link\"><a href=\"https://gull.example/a\">The <em>a</em></a></p>");
}

// render sets the platform on the shared context, finds the element's index by id and renders it;
// an unknown id yields a marker string.
TEST(ElementHTML, SpecialPages) {
    Json book = fixture::everyElementBook();
    RenderContext context = renderContext(book, Json::object());
    auto render = [&](const std::string& id, const std::string& platform = "") {
        context.platform = platform;
        const Json& els = book["elements"];
        for (int i = 0; i < static_cast<int>(els.size()); ++i)
            if (els[i]["id"] == id) return renderElement(context, i, previewLink);
        return std::string("no such element");
    };
    // Also By leaves out the book itself; the title is compared without case.
    std::string also = render("also");
    EXPECT_FALSE(has(also, "Salt")) << also;
    EXPECT_TRUE(has(also, "Tide Lines"));
    // The Amazon author page only for Kindle or no platform.
    EXPECT_TRUE(has(render("about"), "Amazon Author"));
    EXPECT_TRUE(has(render("about", "kindle"), "Amazon Author"));
    EXPECT_FALSE(has(render("about", "apple"), "Amazon Author"));
    // The credit line, unless turned off.
    EXPECT_TRUE(has(render("copy"), "<p class=\"credit\">Formatted with Orvelle</p>"));
    // Turning credit off on element 2 removes the credit line from the next render of "copy".
    book["elements"][2]["credit"] = false;
    EXPECT_FALSE(has(render("copy"), "credit"));
    // Parts: the number is the heading when there is no title.
    book["elements"][12]["title"] = "";
    EXPECT_TRUE(has(render("p1"), "<p class=\"part-number\" role=\"heading\" aria-level=\"1\">Part One</p>"));
    // Full-page images take their title when they have no alt text.
    EXPECT_TRUE(has(render("img1"), "alt=\"Chart\""));
}

// A leading @ is dropped, and spaces and colons are percent-encoded. A Mastodon handle with a host
// goes to that host, and one without goes to mastodon.social. Substack names become subdomains,
// and values holding quote or angle characters give an empty string. A website gets https in
// front, and blank values or unknown services give nothing unless the value is a full URL.
TEST(SocialURL, ProfileAddresses) {
    struct Case {
        std::string service, value, want;
    };
    const std::vector<Case> cases = {
        {"instagram", "@ada", "https://www.instagram.com/ada"},
        {"instagram", "ada vell", "https://www.instagram.com/ada%20vell"},
        {"x", "https://x.com/ada", "https://x.com/ada"},
        {"x", "javascript:alert(1)", "https://x.com/javascript%3Aalert(1)"},
        {"mastodon", "@ada@sea.social", "https://sea.social/@ada"},
        {"mastodon", "ada", "https://mastodon.social/@ada"},
        {"substack", "ada", "https://ada.substack.com"},
        {"substack", "ada\"><b", ""},
        {"website", "ada.example/books", "https://ada.example/books"},
        {"unknown", "ada", ""},
        {"unknown", "https://ada.example", "https://ada.example"},
        {"instagram", "  ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(socialURL(c.service, c.value), c.want) << c.service << " " << c.value;
}

}  // namespace
}  // namespace orvelle::render
