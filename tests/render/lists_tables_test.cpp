#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/render/blocks.h"

namespace orvelle::render {
namespace {

using json::Json;

nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

Json listOf(const std::string& html) {
    auto root = html::parseFragment(html);
    return parseList(*root->firstElementChild());
}

std::string cellOf(const std::string& html) {
    auto root = html::parseFragment("<table><tr>" + html + "</tr></table>");
    return cellHTML(*root->querySelector("td"));
}

TEST(ParseList, NestedListsAttachToTheirItem) {
    // A second nested list under the same item joins the first; its own nested
    // lists move with it, re-indexed.
    Json list = listOf(
        "<ol><li>one<ul><li>a</li></ul><ul><li>b<ol><li>b1</li></ol></li></ul></li>"
        "<ul><li>stray</li></ul><li><br></li><li>two</li><ul></ul></ol>");
    EXPECT_EQ(unordered(list), nlohmann::json::parse(R"({"type":"list","ordered":true,"ltype":"1",
        "items":["one","two"],
        "subs":{"0":{"type":"list","ordered":false,"ltype":"bullet","items":["a","b","stray"],
                     "subs":{"1":{"type":"list","ordered":true,"ltype":"1","items":["b1"],"subs":{}}}}}})"));

    // An item holding only an empty nested list is no item.
    EXPECT_EQ(unordered(listOf("<ol><li>a</li><li><ul></ul></li></ol>")["items"]), nlohmann::json::parse(R"(["a"])"));
    // A list that starts with a nested list gets an empty item to hold it.
    EXPECT_EQ(unordered(listOf("<ul><ul><li>x</li></ul></ul>")["items"]), nlohmann::json::parse(R"([""])"));
    // An unknown list type reads as the default of the tag.
    EXPECT_EQ(listOf("<ul data-ltype=\"roman\"><li>x</li></ul>")["ltype"], "bullet");
}

TEST(ListMarker, Styles) {
    struct Case {
        const char* ltype;
        long n;
        std::string marker;
    };
    const std::vector<Case> cases = {
        {"1", 12, "12."}, {"a", 1, "a."},  {"a", 26, "z."},       {"a", 27, "aa."},
        {"A", 28, "AB."}, {"A", 702, "ZZ."}, {"A", 703, "AAA."}, {"bullet", 5, "\u2022"},
    };
    for (const Case& c : cases) EXPECT_EQ(listMarker(c.ltype, c.n), c.marker) << c.ltype << c.n;
}

TEST(ListBookHTML, ClassesStartAndNesting) {
    Json list = Json::parse(R"({"type":"list","ordered":true,"ltype":"a","keep":true,"items":["x","y"],
        "subs":{"1":{"type":"list","ordered":false,"ltype":"bullet","items":["z"],"subs":{}}}})");
    EXPECT_EQ(listBookHTML(list, 3),
              "<ol class=\"list l-lower keep\" start=\"3\"><li>x</li><li>y<ul class=\"list l-bullet sub\">"
              "<li>z</li></ul></li></ol>");
    EXPECT_EQ(listBookHTML(list, 1), listBookHTML(list, 0));
    EXPECT_EQ(listBookHTML(list, 1).find("start="), std::string::npos);
}

// One context serves the whole book, so a continued list carries on from the
// last ordered list of any earlier element; bullet lists leave the run alone.
TEST(ListStart, RunsAcrossElements) {
    auto list = [](bool ordered, bool cont, int items) {
        Json l = Json::parse(R"({"type":"list","subs":{}})");
        l["ordered"] = ordered;
        l["ltype"] = ordered ? "1" : "bullet";
        l["items"] = Json::array();
        for (int i = 0; i < items; ++i) l["items"].push_back("x");
        if (cont) l["cont"] = true;
        return l;
    };
    RenderContext context;
    struct Step {
        Json list;
        long first;
        long runAfter;
    };
    const std::vector<Step> steps = {
        {list(true, false, 3), 1, 3},  // chapter 1
        {list(true, true, 2), 4, 5},   // chapter 2 continues
        {list(false, true, 4), 1, 5},  // bullets in between
        {list(true, true, 1), 6, 6},
        {list(true, false, 2), 1, 2},  // a fresh list starts again
        {list(true, true, 0), 3, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(listStart(s.list, context), s.first);
        EXPECT_EQ(context.listRun, s.runAfter);
    }
}

TEST(CellHTML, LinesOfACell) {
    struct Case {
        const char* name;
        std::string cell;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"paragraphs and runs between them are lines", "<td><p>a</p> b <i>c</i> <div>d</div><p> </p></td>",
         "a<br/>b <em>c</em><br/>d"},
        {"a lone line break is empty", "<td><br></td>", ""},
        {"plain text", "<td> x </td>", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(cellOf(c.cell), c.html) << c.name;
}

TEST(ParseTable, NestedTablesStayInTheirCell) {
    auto root = html::parseFragment(
        "<table data-keep=\"1\"><tr><td>outer<table><tr><td>inner</td><th>h</th></tr></table></td></tr></table>");
    Json table = parseTable(*root->firstElementChild());
    ASSERT_EQ(table["rows"].size(), 1u);
    EXPECT_EQ(table["rows"][0].size(), 1u);
    EXPECT_EQ(table["header"], false);  // the th belongs to the inner table
    EXPECT_EQ(table["keep"], true);
}

TEST(TableHTML, BookAndEditorMarkup) {
    Json table = Json::parse(R"({"type":"table","rows":[["H1","H2"],["a",""]],"header":true,"keep":true,
        "nextCont":true,"include":"print"})");
    EXPECT_EQ(tableBookHTML(table),
              "<table class=\"table keep\"><thead><tr><th>H1</th><th>H2</th></tr></thead>"
              "<tbody><tr><td>a</td><td></td></tr></tbody></table>");
    EXPECT_EQ(tableEditorHTML(table),
              "<table class=\"qtable\" data-header=\"1\" data-keep=\"1\" data-next=\"cont\" data-include=\"print\">"
              "<tbody><tr><td>H1</td><td>H2</td></tr><tr><td>a</td><td><br/></td></tr></tbody></table>");
    table["header"] = false;
    table["keep"] = false;
    EXPECT_EQ(tableBookHTML(table),
              "<table class=\"table\"><tbody><tr><td>H1</td><td>H2</td></tr><tr><td>a</td><td></td></tr></tbody>"
              "</table>");
}

}  // namespace
}  // namespace orvelle::render
