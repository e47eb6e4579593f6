// Notes, internal and store links in reader markup, and the commands over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/registry.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "tests/render/markup_fixture.h"

namespace orvelle::render {
namespace {

using json::Json;

// Substring test used for spot checks on large rendered markup, where exact comparison would be
// brittle.
bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches too; for the id attributes checked
    // here that makes no difference.
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The EPUB's link function: one page file per element.
std::string pageFile(const Json& element) { return element.value("id", "") + ".xhtml"; }

// Looks up the element by id and renders it by index. The link function defaults to pageFile, but
// an empty LinkFunction can be passed.
std::string rendered(RenderContext& context, const std::string& id, const LinkFunction& link = pageFile) {
    const Json& els = (*context.book)["elements"];
    for (int i = 0; i < static_cast<int>(els.size()); ++i)
        if (els[i]["id"] == id) return renderElement(context, i, link);
    // This text contains none of the strings the tests look for, so a wrong id makes the has
    // checks fail.
    return "no such element";
}

TEST(Notes, AnchorsAndNotesOfAnElement) {
    Json book = fixture::everyElementBook();
    RenderContext context = renderContext(book, Json::object());
    std::string c1 = rendered(context, "c1");
    // The footnote anchored twice shows one marker and one note.
    EXPECT_EQ(count(c1, "id=\"nref-f1\""), 1u);
    EXPECT_EQ(count(c1, "id=\"note-f1\""), 1u);
    EXPECT_TRUE(has(c1, "<a class=\"noteref\" epub:type=\"noteref\" role=\"doc-noteref\" id=\"nref-f1\" "
                        "href=\"c1.xhtml#note-f1\">*</a>"));
    // The endnote goes to the Endnotes page and links back.
    EXPECT_TRUE(has(c1, "href=\"notes.xhtml#note-e1\">1</a>"));
    EXPECT_FALSE(has(c1, "chapter-endnotes"));
    std::string notes = rendered(context, "notes");
    EXPECT_TRUE(has(notes, "<h2 class=\"endnotes-group\">The Harbour</h2>\n<div class=\"endnote\" id=\"note-e1\" "
                           "epub:type=\"endnote\"><p><a class=\"note-back\" href=\"c1.xhtml#nref-e1\">1.</a> "
                           "An endnote<br/>in two parts.</p></div>"))
        << notes;
    // Endnotes restart in each chapter by default: the second chapter's is 1 again.
    EXPECT_TRUE(has(notes, "<h2 class=\"endnotes-group\">Chapter 2</h2>"));
    // e2 has empty html, so its entry ends in a no-break space after the back link. It is numbered
    // 1 again because numbering restarts per chapter.
    EXPECT_TRUE(has(notes, "href=\"c2.xhtml#nref-e2\">1.</a> \u00A0</p>"));

    // Without an Endnotes page in the ebook, endnotes stay with their chapter.
    book["elements"][22]["includeIn"] = "print";
    // A fresh context is needed after changing the book; the old one still reflects the endnotes
    // page as included.
    context = renderContext(book, Json::object());
    c1 = rendered(context, "c1");
    EXPECT_TRUE(has(c1, "<hr class=\"notes-rule\"/>\n<section class=\"chapter-endnotes\" epub:type=\"endnotes\" "
                        "role=\"doc-endnotes\"><p class=\"notes-label\">Notes</p><div class=\"endnote\" id=\"note-e1\""))
        << c1;
    // Endnotes come before footnotes.
    EXPECT_LT(c1.find("chapter-endnotes"), c1.find("chapter-footnotes"));
    // In a German book the label is the German word.
    book["language"] = "de";
    context = renderContext(book, Json::object());
    EXPECT_TRUE(has(rendered(context, "c1"), "<p class=\"notes-label\">Anmerkungen</p>"));
}

TEST(Notes, AnchorsWithoutNotesOrLinks) {
    Json book = fixture::everyElementBook();
    // Replaces c1's body. "nope" is not in the book's notes, so its anchor must disappear, while
    // the f1 anchor still renders.
    book["elements"][13]["html"] = "<p>Gone<sup class=\"noteref\" data-note=\"nope\"></sup> and here"
                                   "<sup class=\"noteref\" data-note=\"f1\"></sup>.</p>";
    RenderContext context = renderContext(book, Json::object());
    std::string c1 = rendered(context, "c1");
    EXPECT_FALSE(has(c1, "nope"));
    EXPECT_TRUE(has(c1, "nref-f1"));
    // Without a link function the anchors are simply removed.
    std::string bare = rendered(context, "c1", LinkFunction());
    EXPECT_FALSE(has(bare, "noteref")) << bare;
    EXPECT_FALSE(has(bare, "notes-rule"));
}

// A book with an endnotes page and no notes gets a placeholder paragraph instead of an empty page.
TEST(Notes, EmptyEndnotesPage) {
    Json book = {{"elements", Json::array({{{"id", "n"}, {"type", "endnotes"}}})}};
    RenderContext context = renderContext(book, Json::object());
    EXPECT_EQ(endnotesHTML(context, book["elements"][0], pageFile),
              "<p class=\"empty-note\">Endnotes you add to chapters are listed here, grouped by chapter.</p>");
}

TEST(ResolveLinks, InternalLinks) {
    Json book = fixture::everyElementBook();
    // Making c2 print-only removes its page from the ebook. A link to it, like one to a missing
    // id, is reduced to its text.
    book["elements"][14]["includeIn"] = "print";  // c2
    RenderContext context = renderContext(book, Json::object());
    const std::string markup = "<p><a class=\"internal-link\" data-target=\"c2\">storm</a> "
                               "<a class=\"internal-link\" data-target=\"gone\">gone</a> "
                               "<a class=\"internal-link\" data-target=\"c1\">harbour</a></p>";
    EXPECT_EQ(resolveLinks(context, markup, pageFile),
              "<p>storm gone <a class=\"internal-link\" href=\"c1.xhtml\">harbour</a></p>");
    // A page function without a page for the target leaves the text.
    EXPECT_EQ(resolveLinks(context, markup, [](const Json&) { return std::string("#"); }), "<p>storm gone harbour</p>");
}

// Each target platform reads only its own entry from data-ids. Apple's custom address is not a
// link address, and nook has no entry, so both give plain text, as does an empty platform.
TEST(ResolveLinks, StoreLinksPerPlatform) {
    Json book = fixture::everyElementBook();
    const std::string markup =
        "<a class=\"store-link\" data-ids='{\"kindle\":{\"id\":\"B0X\",\"aa\":\"ref=x&amp;y=1\"},\"kobo\":{\"id\":\"k/1\"},"
        "\"apple\":{\"custom\":\"javascript:alert(1)\"}}'>one</a>";
    struct Case {
        std::string platform, want;
    };
    const std::vector<Case> cases = {
        {"kindle", "<a class=\"store-link\" href=\"https://www.amazon.com/dp/B0X?ref=x&amp;y=1\">one</a>"},
        {"kobo", "<a class=\"store-link\" href=\"https://www.kobo.com/ebook/k%2F1\">one</a>"},
        {"apple", "one"},
        {"nook", "one"},
        {"", "one"},
    };
    for (const Case& c : cases) {
        RenderTarget target;
        target.platform = c.platform;
        // The context is rebuilt for each platform because the target is fixed when the context is
        // made.
        RenderContext context = renderContext(book, Json::object(), target);
        EXPECT_EQ(resolveLinks(context, markup, pageFile), c.want) << c.platform;
    }
}

TEST(StoreURL, Platforms) {
    Json book = {{"language", "en"}, {"store", {{"amazonTag", "gull-20"}, {"appleToken", "tok"}}}};
    struct Case {
        std::string platform;
        Json entry;
        std::string want;
    };
    // Ids are percent-encoded: a space becomes %20 and & becomes %26. An aa value replaces the tag
    // query. A custom address wins when it is a link address. When it is not, the result is empty
    // and the id is not used. An empty id and a platform without a URL form also give "".
    const std::vector<Case> cases = {
        {"kindle", {{"id", "B01"}}, "https://www.amazon.com/dp/B01?tag=gull-20"},
        {"kindle", {{"id", "B01"}, {"aa", "?maas=1"}}, "https://www.amazon.com/dp/B01?maas=1"},
        {"apple", {{"id", "123"}}, "https://books.apple.com/book/id123?at=tok"},
        {"nook", {{"id", "978 1"}}, "https://www.barnesandnoble.com/w/?ean=978%201"},
        {"kobo", {{"id", "a-b"}}, "https://www.kobo.com/ebook/a-b"},
        {"google", {{"id", "X&Y"}}, "https://play.google.com/store/books/details?id=X%26Y"},
        {"tolino", {{"id", "1"}}, ""},
        {"kobo", {{"custom", "https://shop.example/b"}}, "https://shop.example/b"},
        {"kobo", {{"custom", "ftp://shop.example/b"}, {"id", "1"}}, ""},
        {"kobo", {{"id", ""}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(storeURL(book, c.platform, c.entry), c.want) << c.platform << c.entry;
}

TEST(StoreURL, AmazonStoreOfABook) {
    struct Case {
        Json book;
        std::string store;
    };
    // Language picks the store, and a region suffix is ignored (fr-CA gives fr). An unmapped
    // language such as fi falls back to com. An explicit amazonStore overrides the language,
    // except that "com" counts only with amazonPicked set. A value outside the known stores is
    // ignored.
    const std::vector<Case> cases = {
        {Json::object(), "com"},
        {{{"language", "de"}}, "de"},
        {{{"language", "sv"}}, "se"},
        {{{"language", "ja"}}, "co.jp"},
        {{{"language", "fr-CA"}}, "fr"},
        {{{"language", "fi"}}, "com"},
        {{{"language", "de"}, {"store", {{"amazonStore", "co.uk"}}}}, "co.uk"},
        {{{"language", "de"}, {"store", {{"amazonStore", "com"}}}}, "de"},
        {{{"language", "de"}, {"store", {{"amazonStore", "com"}, {"amazonPicked", true}}}}, "com"},
        {{{"language", "de"}, {"store", {{"amazonStore", "evil.example/x"}}}}, "de"},
    };
    for (const Case& c : cases) EXPECT_EQ(amazonStoreOf(c.book), c.store) << c.book;
}

// Commands take their arguments as JSON in request.args. A reply is either a Json value or an
// error string, and failing calls are checked through reply.error().
TEST(MarkupCommands, RenderElementAndNumbering) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request request;
    request.args = {{"book", fixture::everyElementBook()}, {"id", "c2"}, {"platform", "kindle"}};
    auto reply = registry.call("ov_render_element", request);
    ASSERT_TRUE(reply) << reply.error();
    const Json& out = std::get<Json>(*reply);
    EXPECT_EQ(out["title"], "Chapter 2");
    EXPECT_EQ(out["number"], 2);
    EXPECT_TRUE(has(out["html"].get<std::string>(), "class=\"chapter-number\""));

    // An unknown platform fails with a message naming it. Erasing platform afterwards isolates the
    // next case.
    request.args["platform"] = "bookshop";
    reply = registry.call("ov_render_element", request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Orvelle doesn’t know the store platform “bookshop”.");
    request.args.erase("platform");
    request.args["id"] = "nothing";
    reply = registry.call("ov_render_element", request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "The book has no element “nothing”.");
    request.args.erase("id");
    // An index past the end of elements fails as well.
    request.args["index"] = 400;
    EXPECT_FALSE(registry.call("ov_render_element", request));

    // Only the part and the chapter get numbers, each counted by its own type; the unknown type
    // gives null.
    request.args = {{"book", {{"elements", Json::array({{{"type", "part"}}, {{"type", "chapter"}}, {{"type", "x"}}})}}}};
    reply = registry.call("ov_numbering", request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<Json>(*reply), Json::parse("[1,1,null]"));
    // The number word is capitalised and follows the language given, here Brazilian Portuguese.
    request.args = {{"number", 21}, {"language", "pt-BR"}};
    reply = registry.call("ov_number_word_in", request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<Json>(*reply), "Vinte e um");
}

}  // namespace
}  // namespace orvelle::render
