// Every element of a book rendered as reader markup: well-formed, the same
// tree an HTML parser builds, in every language, style and store; and the
// whole markup of a small book against a reviewed copy.
#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "core/base/html.h"
#include "core/model/book.h"
#include "core/model/terms.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"
#include "tests/render/markup_fixture.h"

namespace orvelle::render {
namespace {

using json::Json;

// The markup as an XML tree printed canonically, or the parser's complaint.
std::string xmlTree(const std::string& markup, std::string* error = nullptr) {
    pugi::xml_document doc;
    std::string wrapped = "<root xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">" +
                          markup + "</root>";
    pugi::xml_parse_result result = doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        if (error) *error = std::string(result.description()) + " at " + std::to_string(result.offset);
        return {};
    }
    std::ostringstream out;
    doc.print(out, "", pugi::format_raw);
    return out.str();
}

// Well-formed XML whose tree is the one a browser builds from the same text
// (so no paragraph holds a block an HTML parser would push out of it).
::testing::AssertionResult readsTheSameAsXhtmlAndHtml(const std::string& markup) {
    std::string error;
    std::string asXml = xmlTree(markup, &error);
    if (asXml.empty()) return ::testing::AssertionFailure() << "not well-formed: " << error << "\n" << markup;
    std::string viaHtml = xmlTree(html::innerXHTML(*html::parseFragment(markup)), &error);
    if (asXml != viaHtml)
        return ::testing::AssertionFailure() << "an HTML parser reads it differently:\n" << asXml << "\n" << viaHtml;
    return ::testing::AssertionSuccess();
}

// `fixed` renders as the golden copy was made: the EPUB's ornament file name
// and capitals without optical fitting, so that the copy does not hang on how
// the ornament is drawn or on whether the font metrics are installed.
std::string renderAll(const Json& book, const Json& style, const RenderTarget& target, bool fixed = false) {
    RenderContext context = renderContext(book, style, target);
    context.ornament = fixed ? "images/ornament.svg" : ornamentAddress(style);
    if (fixed) context.capInk = {};
    std::string out;
    for (int i = 0; i < static_cast<int>(book["elements"].size()); ++i) {
        std::string markup = renderElement(context, i, previewLink);
        EXPECT_TRUE(readsTheSameAsXhtmlAndHtml(markup))
            << book["elements"][i]["id"] << " in " << book["language"] << ", " << style.value("id", "") << " "
            << target.platform;
        out += "<!-- " + book["elements"][i]["id"].get<std::string>() + " -->\n" + markup + "\n";
    }
    return out;
}

TEST(ElementMarkup, EveryStyleAndLanguageIsWellFormed) {
    Json languages = model::bookLanguages();
    languages.push_back("pt-BR");
    for (const Json& language : languages) {
        Json book = fixture::everyElementBook(language.get<std::string>());
        for (const Json& style : STYLES()) renderAll(book, style, {});
    }
}

TEST(ElementMarkup, EveryPlatformIsWellFormed) {
    Json style = *builtinStyle("lantern");
    for (const char* platform : {"kindle", "apple", "nook", "kobo", "google", "tolino", "ream", "direct", "generic"}) {
        RenderTarget target;
        target.platform = platform;
        target.picturePagesApart = true;
        renderAll(fixture::everyElementBook(), style, target);
    }
}

TEST(ElementMarkup, SampleBookIsWellFormed) {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    for (const Json& style : STYLES()) renderAll(book, style, {});
}

std::string goldenPath(const std::string& name) { return std::string(ORVELLE_SOURCE_DIR) + "/tests/render/golden/" + name; }

// The whole book in one style for Kindle, against a copy read through by
// hand. Set ORVELLE_UPDATE_GOLDEN=1 to write a new copy, then read it again.
TEST(ElementMarkup, GoldenBook) {
    Json book = fixture::everyElementBook();
    Json style = *builtinStyle("lantern");
    style["headOrnament"] = "above";
    RenderTarget target;
    target.platform = "kindle";
    std::string got = renderAll(book, style, target, true);
    const std::string path = goldenPath("every_element.html");
    if (const char* update = std::getenv("ORVELLE_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << got;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream want;
    want << file.rdbuf();
    // The first line that differs, rather than the whole book.
    std::istringstream gotLines(got), wantLines(want.str());
    std::string gotLine, wantLine;
    for (int line = 1; std::getline(wantLines, wantLine); ++line) {
        if (!std::getline(gotLines, gotLine)) gotLine = "(end of markup)";
        ASSERT_EQ(gotLine, wantLine) << "line " << line << " of " << path;
    }
    EXPECT_FALSE(std::getline(gotLines, gotLine)) << "more markup than the copy: " << gotLine;
}

}  // namespace
}  // namespace orvelle::render
