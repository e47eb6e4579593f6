// The selector engine against a small page: each case lists the ids of the
// elements querySelectorAll must return, in document order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/html.h"

namespace orvelle::html {
namespace {

// Ids a to j run in document order. The page holds a class list with a double space, attribute
// values with spaces and "]", an upper-case P, SVG names in mixed case, and HTML inside
// foreignObject.
constexpr const char* PAGE =
    "<div id=a class=\"box main\">"
    "<p id=b class=\"subhead  lead\" data-x=\"one two\">1</p>"
    "<section id=c><p id=d data-x=\"pre-fix\">2<span id=e lang=en-GB>3</span></p></section>"
    "</div>"
    "<P id=f title=\"Quoted ] value\">4</P>"
    "<svg id=g viewBox=\"0 0 1 1\"><foreignObject id=h><p id=i>5</p></foreignObject><clipPath id=j></clipPath></svg>";

// Joins the ids of the results in the order returned, writing "?" for a node without an id. Order,
// duplicates and stray nodes are then all visible: results b then d give "bd".
std::string ids(const std::vector<Node*>& nodes) {
    std::string out;
    for (const Node* n : nodes) out += n->attrOr("id", "?");
    return out;
}

// An empty expectation covers both "nothing matches" and "the selector is not understood"; both
// must give an empty result and not an error.
TEST(HtmlSelect, QuerySelectorAll) {
    struct Case {
        const char* selector;
        const char* ids;
    } cases[] = {
        {"p", "bdfi"},
        {"P", "bdfi"},
        {"*", "abcdefghij"},
        {"#d", "d"},
        {".lead", "b"},
        {".box.main", "a"},
        {".box.lead", ""},
        {"div p", "bd"},
        {"div > p", "b"},
        {"section>p>span", "e"},
        {"  div   >   p  ", "b"},
        {"div#a > p.subhead[data-x]", "b"},
        {"[data-x]", "bd"},
        {"[data-x=\"one two\"]", "b"},
        {"[data-x='one two']", "b"},
        {"[data-x=one]", ""},
        {"[data-x~=one]", "b"},
        {"[data-x~=\"\"]", ""},
        {"[data-x^=pre]", "d"},
        {"[data-x$=fix]", "d"},
        {"[data-x*=e-f]", "d"},
        {"[data-x^='']", ""},
        {"[ title = 'Quoted ] value' ]", "f"},
        {"[LANG]", "e"},
        {"[lang=en-gb]", ""},  // values match exactly
        {"p, span", "bdefi"},
        {"span, p", "bdefi"},
        {"p, p", "bdfi"},
        {"clipPath", "j"},
        {"clippath", ""},  // SVG names match with their case
        {"foreignObject p", "i"},
        {"svg > p", ""},
        {"svg [viewBox]", ""},
        {"[viewBox]", "g"},
        {"section *", "de"},
        // Not in the language: match nothing.
        {"", ""},
        {"p >", ""},
        {", p", ""},
        {"p..x", ""},
        {"[x", ""},
        {"[x|=y]", ""},
        {"p:first-child", ""},
        {"div ~ p", ""},
        {"[data-x=\"open]", ""},
    };
    // The page is parsed once as a fragment; the selectors run from its root, which is not itself
    // an element.
    auto root = parseFragment(PAGE);
    for (const Case& c : cases) EXPECT_EQ(ids(root->querySelectorAll(c.selector)), c.ids) << c.selector;
}

// Scoped queries, matches and closest, all on the same page.
TEST(HtmlSelect, ScopeMatchesAndClosest) {
    auto root = parseFragment(PAGE);
    Node* section = root->querySelector("section");
    ASSERT_NE(section, nullptr);
    // Only descendants are returned, but ancestors outside still count.
    EXPECT_EQ(ids(section->querySelectorAll("div p")), "d");
    // The element the query runs on is never among its own results.
    EXPECT_EQ(ids(section->querySelectorAll("section")), "");
    // querySelector gives the first match in document order over the whole list, so p#d wins over
    // the span#e nested inside it.
    EXPECT_EQ(section->querySelector("p, span")->attrOr("id"), "d");
    EXPECT_EQ(section->querySelector("table"), nullptr);

    Node* span = root->querySelector("#e");
    EXPECT_TRUE(span->matches("section span"));
    EXPECT_TRUE(span->matches("div > section > p > span[lang^=en]"));
    EXPECT_FALSE(span->matches("div > span"));
    // A pseudo-class is outside the supported language, so it matches nothing, just as in
    // querySelectorAll.
    EXPECT_FALSE(span->matches("p:hover"));
    EXPECT_EQ(span->closest("section"), section);
    // closest tests the element itself before its ancestors.
    EXPECT_EQ(span->closest("span"), span);
    // root->children[0] is the div with id a, the first top-level node of PAGE.
    EXPECT_EQ(span->closest(".box"), root->children[0].get());
    EXPECT_EQ(span->closest("table"), nullptr);
    EXPECT_FALSE(span->children[0]->matches("*"));  // text is not an element
}

}  // namespace
}  // namespace orvelle::html
