// Quotation marks by language and style, sentence capitals, and the
// whole-book passes. The per-character cases live in quote_cases.json, which
// the page's tests run against the typing rules too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/aids/quotes.h"
#include "core/base/json.h"
#include "core/commands/registry.h"

namespace orvelle::aids {
namespace {

using json::Json;

// The case table is read and parsed only once, on first use, through a function-local static; the
// path is built from the ORVELLE_SOURCE_DIR definition, so it does not depend on the directory the
// tests are run from.
const Json& cases() {
    static const Json table = [] {
        std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/aids/quote_cases.json");
        std::stringstream s;
        s << in.rdbuf();
        return Json::parse(s.str());
    }();
    return table;
}

// A missing key gives an empty string, so a case can leave out its language or quote style and get
// the defaults.
std::string str(const Json& c, const char* key) { return c.contains(key) ? c.at(key).get<std::string>() : std::string(); }

// What typing the text into an empty paragraph leaves, one character at a time.
std::u32string typed(std::u32string_view keys, const QuoteMarks& m) {
    // The text typed so far is built up in out, because curlQuote is given both the previous
    // character and the whole text before the quote.
    std::u32string out;
    for (char32_t c : keys) {
        // At the start of a paragraph there is no previous character, so 0 is passed; whatever
        // curlQuote returns is appended in place of the straight quote, and every other key is
        // appended as typed.
        if (c == U'"' || c == U'\'') out += curlQuote(c, out.empty() ? 0 : out.back(), out, m);
        else out.push_back(c);
    }
    return out;
}

TEST(CurlQuote, TypingByLanguageAndStyle) {
    for (const Json& c : cases().at("typing")) {
        // Both the language and the quote style of each case pick the marks, just as a book's
        // settings would.
        const QuoteMarks m = quoteMarksFor(str(c, "language"), str(c, "quoteStyle"));
        EXPECT_EQ(fromU32(typed(toU32(str(c, "typed")), m)), str(c, "expect")) << str(c, "language") << " " << str(c, "quoteStyle") << ": " << str(c, "typed");
    }
}

TEST(QuoteMarks, LanguagesAndStyles) {
    // Language tags are matched without regard to letter case, and a region is ignored: "DE-at"
    // gets the German marks.
    EXPECT_EQ(quoteMarksOfLanguage("DE-at"), quoteMarksOfLanguage("de"));
    EXPECT_EQ(quoteMarksOfLanguage("es"), quoteMarksOfLanguage("en"));
    // The French double opening mark is a guillemet followed by a narrow no-break space, U+202F.
    EXPECT_EQ(fromU32(quoteMarksOfLanguage("fr").dOpen), "«\u202F");
    // "guillemets" is another name for the "angle-in" style.
    EXPECT_EQ(quoteMarksFor("en", "guillemets"), quoteMarksFor("en", "angle-in"));
    // An unknown style name falls back to the language's own marks.
    EXPECT_EQ(quoteMarksFor("de", "no-such-style"), quoteMarksOfLanguage("de"));
    EXPECT_TRUE(isQuoteStyle("guillemets"));
    EXPECT_FALSE(isQuoteStyle("curly"));
    // A book's quoteStyle wins over its language; without a style, the language decides.
    EXPECT_EQ(bookQuoteMarks(Json{{"language", "de"}, {"quoteStyle", "english"}}), quoteMarksOfLanguage("en"));
    EXPECT_EQ(bookQuoteMarks(Json{{"language", "da"}}), quoteMarksOfLanguage("da"));
}

TEST(AutoCap, SentenceStarts) {
    for (const Json& c : cases().at("autoCap"))
        EXPECT_EQ(autoCapFor(toU32(str(c, "before"))), c.at("cap").get<bool>()) << "before: [" << str(c, "before") << "]";
}

TEST(FixQuotesText, RepairsEachLine) {
    for (const Json& c : cases().at("fix")) {
        // The count starts at 99 so the test proves that fixQuotesText writes it every time, zero
        // included.
        std::size_t changed = 99;
        const std::u32string in = toU32(str(c, "text"));
        const std::u32string out = fixQuotesText(in, quoteMarksOfLanguage(str(c, "language")), &changed);
        EXPECT_EQ(fromU32(out), str(c, "expect")) << str(c, "language") << ": " << str(c, "text");
        // In these cases each fix replaces one code point with one code point, so the length never
        // changes.
        EXPECT_EQ(out.size(), in.size());
        EXPECT_EQ(changed, c.at("changed").get<std::size_t>()) << str(c, "text");
    }
}

Json chapter(const std::string& html) { return Json{{"type", "chapter"}, {"id", "c"}, {"html", html}}; }

TEST(FixQuotesInBook, LinesAcrossInlineMarkupAndWhatItSkips) {
    Json book = {{"language", "en"}, {"elements", Json::array()}};
    // els refers into book, so the elements pushed below land in the book that the pass is given.
    auto& els = book["elements"];
    // The opening quote's match is in another text node of the same line.
    els.push_back(chapter("<p>He said 'it's <em>mine'</em> and \"left\"<sup class=\"noteref\" data-note=\"n'1\"></sup></p>"
                          "<pre class=\"code\">x = \"raw\"</pre>"
                          "<p>kept <del class=\"tc\">\"gone\"</del></p>"));
    // This chapter has no straight quotes, so it must not be counted among the elements changed.
    els.push_back(chapter("<p>Nothing to fix here.</p>"));
    // An element with a "linked" entry, here of type about, is skipped by the pass.
    Json linked = chapter("<p>\"linked\"</p>");
    linked["type"] = "about";
    linked["linked"] = {{"pid", "p1"}};
    els.push_back(linked);
    // An element with a "reuse" entry is skipped as well.
    Json reused = chapter("<p>\"reused\"</p>");
    reused["reuse"] = {{"book", "b"}, {"el", "e"}};
    els.push_back(reused);
    // Nested list items are reached, and the leading apostrophe of 'Twas is curled as an
    // apostrophe rather than an opening quote.
    els.push_back(chapter("<ul><li>'Twas <ul><li>\"deep\"</li></ul></li></ul>"));

    const QuotePassResult r = fixQuotesInBook(book);
    // Code blocks, tracked deletions and the noteref's data-note attribute keep their straight
    // marks.
    EXPECT_EQ(els[0]["html"],
              "<p>He said ‘it’s <em>mine’</em> and “left”<sup class=\"noteref\" data-note=\"n'1\"></sup></p>"
              "<pre class=\"code\">x = \"raw\"</pre>"
              "<p>kept <del class=\"tc\">\"gone\"</del></p>");
    EXPECT_EQ(els[1]["html"], "<p>Nothing to fix here.</p>");
    EXPECT_EQ(els[2]["html"], "<p>\"linked\"</p>");
    EXPECT_EQ(els[3]["html"], "<p>\"reused\"</p>");
    EXPECT_EQ(els[4]["html"], "<ul><li>’Twas <ul><li>“deep”</li></ul></li></ul>");
    // The 8 marks are the five in the first chapter (‘, the apostrophe in it’s, the one after
    // mine, and the two around left) and the three in the list; only those 2 elements changed.
    EXPECT_EQ(r.marks, 8u);
    EXPECT_EQ(r.elements, 2u);
    EXPECT_EQ(r.message, "Fixed 8 quotation marks in 2 chapters and pages. Undo puts them back.");

    // Running the pass again finds nothing to fix and says so.
    const QuotePassResult again = fixQuotesInBook(book);
    EXPECT_EQ(again.marks, 0u);
    EXPECT_EQ(again.message, "Every quotation mark in the book is already right.");
}

TEST(FixQuotesInBook, FrenchCurlsStraightQuotesOnly) {
    // The opening straight quote is followed by an ordinary space, and the French marks already
    // present use ordinary spaces too.
    Json book = {{"language", "fr"}, {"elements", Json::array({chapter("<p>Il dit \" bonjour\" et « déjà »</p>")})}};
    const QuotePassResult r = fixQuotesInBook(book);
    // The two straight quotes become guillemets, and the space inside the opening one becomes a
    // narrow no-break space; the existing « déjà » is left alone.
    EXPECT_EQ(book["elements"][0]["html"], "<p>Il dit «\u202Fbonjour\u202F» et « déjà »</p>");
    EXPECT_EQ(r.marks, 2u);
    // With a single element the message uses "chapter or page" instead of "chapters and pages".
    EXPECT_EQ(r.message, "Fixed 2 quotation marks in 1 chapter or page. Undo puts them back.");
}

TEST(ConvertQuotesInBook, EnglishToFrenchAndBack) {
    Json book = {{"language", "en"},
                 {"elements", Json::array({chapter("<p>“word” and ‘inner’ don’t <a href=\"https://x.org/“q”\">“link”</a></p>")})},
                 {"notes", {{"n1", {{"kind", "foot"}, {"html", "“note”"}}}}}};
    const QuoteMarks en = quoteMarksOfLanguage("en"), fr = quoteMarksOfLanguage("fr");
    // Notes are converted along with the elements.
    QuotePassResult r = convertQuotesInBook(book, en, fr);
    // English single close is the apostrophe: single marks stay, or every
    // don’t would turn.
    EXPECT_EQ(book["elements"][0]["html"],
              "<p>«\u202Fword\u202F» and ‘inner’ don’t <a href=\"https://x.org/“q”\">«\u202Flink\u202F»</a></p>");
    EXPECT_EQ(book["notes"]["n1"]["html"], "«\u202Fnote\u202F»");
    // The 6 marks are two around "word", two around "link" and two in the note.
    EXPECT_EQ(r.marks, 6u);
    EXPECT_EQ(r.message, "Changed 6 quotation marks. Undo puts them back.");

    // Converting from French removes the narrow spaces along with the guillemets.
    r = convertQuotesInBook(book, fr, quoteMarksOfLanguage("de"));
    EXPECT_EQ(book["elements"][0]["html"], "<p>„word“ and ‘inner’ don’t <a href=\"https://x.org/“q”\">„link“</a></p>");
    EXPECT_EQ(book["notes"]["n1"]["html"], "„note“");

    // A book with no quotation marks gives the no-change message and a count of zero.
    Json plain = {{"elements", Json::array({chapter("<p>none here</p>")})}};
    r = convertQuotesInBook(plain, en, fr);
    EXPECT_EQ(r.marks, 0u);
    EXPECT_EQ(r.message, "There were no quotation marks to change.");
}

TEST(QuoteCommands, ConvertFromOneStyleToAnother) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request r;
    // Styles are given as objects holding a quoteStyle; angle-out puts guillemets with no spaces
    // around "a", and the single marks stay.
    r.args = {{"book", {{"language", "en"}, {"elements", Json::array({chapter("<p>“a” ‘b’</p>")})}}},
              {"from", {{"quoteStyle", "english"}}},
              {"to", {{"quoteStyle", "angle-out"}}}};
    auto reply = registry.call("ov_convert_quotes", r);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(std::get<Json>(*reply)["book"]["elements"][0]["html"], "<p>«a» ‘b’</p>");
    EXPECT_EQ(std::get<Json>(*reply)["marks"], 2);

    // An empty quoteStyle means the language's own marks, and the region in "de-CH" is ignored;
    // the command answers the four marks as an array of strings.
    r.args = {{"language", "de-CH"}, {"quoteStyle", ""}};
    auto marks = registry.call("ov_quote_marks", r);
    ASSERT_TRUE(marks.ok());
    EXPECT_EQ(std::get<Json>(*marks), Json::array({"„", "“", "‚", "‘"}));
}

}  // namespace
}  // namespace orvelle::aids
