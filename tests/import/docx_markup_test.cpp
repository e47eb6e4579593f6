// The Word reader's small HTML tree: whether what it writes holds a
// level-one heading, which decides if chapter lines are looked for at all.
// Every answer is checked against what the HTML parser makes of the
// written text, so the shortcut can never claim a heading the text lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/import/docx_markup.h"

namespace orvelle::import::docx {
namespace {

Markup text(const std::string& t) { return Markup::textNode(t); }

Markup el(const std::string& tag, std::vector<Markup> children = {}) {
    return wrapMarkup(Markup::element(tag), std::move(children));
}

TEST(DocxMarkup, WritesHeadingOneOnlyWhereAParserSeesOne) {
    struct Case {
        const char* name;
        std::vector<Markup> nodes;
        bool heading;
    };
    const Case cases[] = {
        {"paragraphs only", {el("p", {text("Chapter One")}), el("h2", {text("A part")})}, false},
        {"a heading", {el("p", {text("Opening")}), el("h1", {text("Chapter One")})}, true},
        {"an empty heading is still written", {el("h1")}, true},
        {"nested in a quotation", {el("blockquote", {el("div", {el("h1", {text("Inside")})})})}, true},
        {"in a table cell", {el("table", {el("tbody", {el("tr", {el("td", {el("h1", {text("Cell")})})})})})}, true},
        {"inside a text area it is text", {el("textarea", {el("h1", {text("Not a heading")})})}, false},
        {"inside a list box it is dropped", {el("select", {el("h1", {text("Gone")})})}, false},
        {"after plaintext everything is text", {el("plaintext", {text("x")}), el("h1", {text("Text")})}, false},
        {"text that reads like a tag", {el("p", {text("<h1>not markup</h1>")})}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writesHeadingOne(c.nodes), c.heading) << c.name;
        const bool parsed = html::parseFragment(writeMarkup(c.nodes))->querySelector("h1") != nullptr;
        if (c.heading) {
            EXPECT_TRUE(parsed) << c.name << ": " << writeMarkup(c.nodes);
        }
    }
}

}  // namespace
}  // namespace orvelle::import::docx
