// The node API: attributes, classes, tree edits, walks under edits, and
// trees far deeper than the stack could recurse through.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/html.h"

namespace orvelle::html {
namespace {

// Every child points back to its parent and knows its own position.
void expectConsistent(const Node& root) {
    // Walks with an explicit stack instead of recursion, so deep trees can be checked too; an
    // ASSERT failure returns from this helper only, with the failing node's markup.
    std::vector<const Node*> work{&root};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        for (std::size_t i = 0; i < n->children.size(); ++i) {
            const Node* c = n->children[i].get();
            ASSERT_EQ(c->parent, n) << outerHTML(*c);
            ASSERT_EQ(c->indexInParent(), i) << outerHTML(*c);
            work.push_back(c);
        }
    }
}

TEST(HtmlNode, AttributesFollowTheDomRules) {
    // The parser stores Title as title, which is why the serialised form below starts with title=,
    // while the svg keeps viewBox in mixed case.
    auto frag = parseFragment("<p Title=t data-a=1 data-b=2>x</p><svg viewBox=\"0 0 1 1\"></svg>");
    Node* p = frag->children[0].get();
    ASSERT_NE(p->attr("TITLE"), nullptr);  // HTML names match without regard to case
    EXPECT_EQ(*p->attr("title"), "t");
    EXPECT_EQ(p->attrOr("missing", "fallback"), "fallback");
    // With no second argument attrOr falls back to the empty string.
    EXPECT_EQ(p->attrOr("missing"), "");

    p->setAttr("DATA-A", "changed");  // keeps its place
    p->setAttr("Data-C", "3");        // new HTML names are stored in lower case
    // The changed data-a stays second and the new data-c goes last.
    EXPECT_EQ(outerHTML(*p), "<p title=\"t\" data-a=\"changed\" data-b=\"2\" data-c=\"3\">x</p>");
    p->removeAttr("Data-B");
    // Removing a name that is not there changes nothing.
    p->removeAttr("absent");
    EXPECT_FALSE(p->hasAttr("data-b"));
    // title, data-a and data-c remain.
    EXPECT_EQ(p->attrs.size(), 3u);

    Node* svg = frag->children[1].get();
    EXPECT_TRUE(svg->hasAttr("viewBox"));
    EXPECT_FALSE(svg->hasAttr("viewbox"));  // foreign names keep their case
    svg->setAttr("preserveAspectRatio", "none");
    // A new attribute on a foreign element keeps the case it was given.
    EXPECT_EQ(svg->attrs.back().name, "preserveAspectRatio");
}

TEST(HtmlNode, ClassListEdits) {
    // The value mixes spaces, a tab and a newline and repeats lead, to test how tokens are split
    // and de-duplicated.
    auto frag = parseFragment("<p class=\" lead\tbig\nlead \">x</p><p>y</p>");
    Node* p = frag->children[0].get();
    EXPECT_TRUE(p->hasClass("lead"));
    EXPECT_TRUE(p->hasClass("big"));
    // Matching is by whole token: le is only a prefix of lead, and the empty name never matches.
    EXPECT_FALSE(p->hasClass("le"));
    EXPECT_FALSE(p->hasClass(""));

    p->addClass("lead");  // already there: the attribute is left as it was
    EXPECT_EQ(p->attrOr("class"), " lead\tbig\nlead ");
    // Adding a new name rewrites the whole list: tokens joined by single spaces, the repeated lead
    // kept once, the new name last.
    p->addClass("new");
    EXPECT_EQ(p->attrOr("class"), "lead big new");
    p->removeClass("lead");
    EXPECT_EQ(p->attrOr("class"), "big new");
    // The argument is split too, so both names go; once no token is left the class attribute
    // itself is removed rather than left empty.
    p->removeClass("big new");
    EXPECT_FALSE(p->hasAttr("class"));

    Node* q = frag->children[1].get();
    // Removing from an element with no class attribute does not create one.
    q->removeClass("none");
    EXPECT_FALSE(q->hasAttr("class"));
    // A name repeated in the argument is added once.
    q->addClass("a b a");
    EXPECT_EQ(q->attrOr("class"), "a b");
}

TEST(HtmlNode, FactoriesAndTypes) {
    // HTML element names are lower-cased, so is() matches div; the SVG name clipPath keeps its
    // capital P.
    auto div = Node::element("DIV");
    EXPECT_TRUE(div->is("div"));
    EXPECT_TRUE(div->isElement());
    auto clip = Node::element("clipPath", Namespace::Svg);
    EXPECT_EQ(clip->name, "clipPath");
    EXPECT_TRUE(Node::textNode("t")->isText());
    EXPECT_EQ(Node::comment("c")->type, NodeType::Comment);
    EXPECT_EQ(Node::fragment()->type, NodeType::Fragment);
    // is() tests element names only, so a text node whose text is p does not match.
    EXPECT_FALSE(Node::textNode("p")->is("p"));
}

TEST(HtmlNode, InsertionKeepsParentsAndPositions) {
    auto root = Node::fragment();
    // Order after each step: b; a b; a b d; a b c d; then e goes last, because a null reference
    // and one that is not a child both mean the end.
    Node* b = root->appendChild(Node::element("b"));
    Node* a = root->insertBefore(Node::element("a"), b);
    Node* d = root->insertBefore(Node::element("d"), nullptr);
    Node* c = root->insertBefore(Node::element("c"), d);
    auto stranger = Node::element("x");
    Node* e = root->insertBefore(Node::element("e"), stranger.get());  // not a child: appended
    EXPECT_EQ(innerHTML(*root), "<a></a><b></b><c></c><d></d><e></e>");
    EXPECT_EQ(a->nextSibling(), b);
    EXPECT_EQ(c->previousSibling(), b);
    EXPECT_EQ(a->previousSibling(), nullptr);
    EXPECT_EQ(e->nextSibling(), nullptr);
    // Appending null returns null and leaves the children as they were.
    EXPECT_EQ(root->appendChild(nullptr), nullptr);
    expectConsistent(*root);

    // A fragment places its children, as DocumentFragment does.
    Node* first = root->insertBefore(parseFragment("<i>1</i>2"), c);
    // Inserting a fragment moves its children in and returns the first one placed; an empty
    // fragment places nothing and so returns null.
    EXPECT_TRUE(first->is("i"));
    EXPECT_EQ(root->appendChild(Node::fragment()), nullptr);
    EXPECT_EQ(innerHTML(*root), "<a></a><b></b><i>1</i>2<c></c><d></d><e></e>");
    EXPECT_EQ(root->firstElementChild(), a);
    expectConsistent(*root);
}

TEST(HtmlNode, DetachReplaceUnwrap) {
    // p holds text a, element b and text c; the hr is the root's second child.
    auto root = parseFragment("<p>a<b>b<i>i</i></b>c</p><hr>");
    Node* p = root->children[0].get();
    Node* b = p->children[1].get();

    // replaceWith returns the node now in the tree, under the replaced node's parent.
    Node* strong = b->replaceWith(Node::element("strong"));
    EXPECT_EQ(strong->parent, p);
    EXPECT_EQ(innerHTML(*p), "a<strong></strong>c");
    expectConsistent(*root);

    // With a fragment the children are spliced in at the old place and the first of them is
    // returned.
    Node* placed = strong->replaceWith(parseFragment("<b>b<i>i</i></b>x"));
    EXPECT_TRUE(placed->is("b"));
    EXPECT_EQ(innerHTML(*p), "a<b>b<i>i</i></b>xc");

    // The b's text and its i take its place, in order.
    placed->unwrap();
    EXPECT_EQ(innerHTML(*p), "ab<i>i</i>xc");
    expectConsistent(*root);

    // detach hands ownership to the caller; i stays alive through this pointer and is tried again
    // at the end.
    std::unique_ptr<Node> i = p->querySelector("i")->detach();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->parent, nullptr);
    EXPECT_EQ(i->detach(), nullptr);  // already loose
    EXPECT_EQ(innerHTML(*p), "abxc");
    expectConsistent(*root);

    // Removing the last node: replaceWith(nullptr) removes, unwrap of an empty element removes.
    p->children[0]->replaceWith(nullptr);
    // replaceWith(nullptr) has removed text a; the hr has no children, so unwrapping it only
    // removes it, leaving p with the texts b, x and c.
    root->children[1]->unwrap();
    EXPECT_EQ(innerHTML(*root), "<p>bxc</p>");
    expectConsistent(*root);

    // A node without parent cannot be replaced or unwrapped; nothing happens.
    EXPECT_EQ(i->replaceWith(Node::element("x")), nullptr);
    // The loose i is left exactly as it was.
    i->unwrap();
    EXPECT_EQ(outerHTML(*i), "<i>i</i>");
}

TEST(HtmlNode, PositionsSurviveDirectEditsOfChildren) {
    auto root = parseFragment("<a></a><b></b><c></c>");
    Node* a = root->children[0].get();
    Node* c = root->children[2].get();
    // The swap bypasses every tree method, yet the checks below require positions and siblings to
    // follow the vector as it now stands.
    std::swap(root->children[0], root->children[2]);  // the public vector, edited by hand
    EXPECT_EQ(a->indexInParent(), 2u);
    EXPECT_EQ(c->indexInParent(), 0u);
    EXPECT_EQ(c->nextSibling()->name, "b");
    EXPECT_EQ(a->detach()->name, "a");
    EXPECT_EQ(innerHTML(*root), "<c></c><b></b>");
    // A node with no parent reports position 0.
    EXPECT_EQ(root->indexInParent(), 0u);
}

TEST(HtmlNode, CloneIsDeepAndIndependent) {
    // Covers an attribute, a comment and an SVG subtree whose namespace the copy must keep.
    auto root = parseFragment("<p class=x>a<b>b<!--c--></b></p><svg viewBox=\"0 0 1 1\"><path/></svg>");
    auto copy = root->clone();
    EXPECT_EQ(innerHTML(*copy), innerHTML(*root));
    EXPECT_EQ(copy->querySelector("path")->ns, Namespace::Svg);
    expectConsistent(*copy);

    copy->querySelector("b")->setTextContent("changed");
    copy->children[0]->addClass("y");
    // The original still has the old b text and no class y, so edits to the copy do not reach it;
    // the self-closed path is written back with an end tag.
    EXPECT_EQ(innerHTML(*root), "<p class=\"x\">a<b>b<!--c--></b></p><svg viewBox=\"0 0 1 1\"><path></path></svg>");

    auto b = root->querySelector("b")->clone();
    // A clone of an inner node starts without a parent.
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(outerHTML(*b), "<b>b<!--c--></b>");
}

TEST(HtmlNode, TextContent) {
    auto root = parseFragment("<p>a<b>b<!--not text--></b><script>s</script>&amp;</p>");
    // Text of all descendants in document order, the script's included and the comment's left out;
    // the parser already turned &amp; into &.
    EXPECT_EQ(root->textContent(), "abs&");
    Node* b = root->querySelector("b");
    EXPECT_EQ(b->children[1]->textContent(), "not text");  // a comment's own data
    // The old children give way to one text node, so the brackets are escaped when written.
    b->setTextContent("<new>");
    EXPECT_EQ(innerHTML(*root), "<p>a<b>&lt;new&gt;</b><script>s</script>&amp;</p>");
    b->setTextContent("");
    // An empty string leaves no text node at all.
    EXPECT_TRUE(b->children.empty());
    // On a text node the call replaces its own text, so a becomes A; with b now empty the whole
    // text is As&.
    root->children[0]->children[0]->setTextContent("A");
    EXPECT_EQ(root->textContent(), "As&");
}

std::vector<std::string> visitNames(Node& root, const std::function<void(Node&)>& edit) {
    // Records each visited node, text nodes as # and their text, before the edit runs on it, and
    // always lets the walk go on; the root is never recorded.
    std::vector<std::string> seen;
    root.forEach([&](Node& n) {
        seen.push_back(n.isText() ? "#" + n.text : n.name);
        edit(n);
        return true;
    });
    return seen;
}

TEST(HtmlWalk, VisitsInDocumentOrderAndStops) {
    auto root = parseFragment("<p>a<b>b</b></p><i>c</i>");
    std::vector<std::string> seen = visitNames(*root, [](Node&) {});
    EXPECT_EQ(seen, (std::vector<std::string>{"p", "#a", "b", "#b", "i", "#c"}));

    int calls = 0;
    root->forEach([&](Node& n) {
        ++calls;
        // Returning false ends the whole walk, not just the subtree: p, text a and b are counted,
        // b's text and the i are never reached.
        return !n.is("b");
    });
    EXPECT_EQ(calls, 3);
}

// The sanitiser edits the tree while it walks it: each edit of the visited
// node must leave the walk on the right next node, with nothing skipped.
TEST(HtmlWalk, SurvivesEditsOfTheVisitedNode) {
    // seen is the visit order expected with the edit applied, after the markup left once the walk
    // ends.
    struct Case {
        const char* name;
        const char* html;
        std::function<void(Node&)> edit;
        std::vector<std::string> seen;
        const char* after;
    };
    const Case cases[] = {
        {"detach drops the subtree unseen", "<p>a<span>x<b>y</b></span>b</p><span>z</span>c",
         [](Node& n) {
             // The span is recorded before it is detached but its x and y are not; the walk
             // resumes at text b.
             if (n.is("span")) n.detach();
         },
         {"p", "#a", "span", "#b", "span", "#c"}, "<p>ab</p>c"},
        {"unwrap visits the children in place", "<p><span>a<span>b</span></span>c</p>",
         [](Node& n) {
             // The outer span's children take its place and are visited next, so the inner span is
             // unwrapped in turn.
             if (n.is("span")) n.unwrap();
         },
         {"p", "span", "#a", "span", "#b", "#c"}, "<p>abc</p>"},
        {"replacement is visited", "<b>x<b>y</b></b>z",
         [](Node& n) {
             if (!n.is("b")) return;
             auto strong = Node::element("strong");
             while (!n.children.empty()) strong->appendChild(n.children.front()->detach());
             // The children are moved first so the strong carries the subtree; the walk then
             // visits the strong and its moved children, where the inner b is replaced the same
             // way.
             n.replaceWith(std::move(strong));
         },
         {"b", "strong", "#x", "b", "strong", "#y", "#z"}, "<strong>x<strong>y</strong></strong>z"},
        {"insert before the visited node", "<i>a</i><i>b</i>",
         [](Node& n) {
             // The hr lands behind the walk and is never visited; i's own text still comes next.
             if (n.is("i")) n.parent->insertBefore(Node::element("hr"), &n);
         },
         {"i", "#a", "i", "#b"}, "<hr><i>a</i><hr><i>b</i>"},
        {"remove the previous sibling", "<i>a</i><b>b</b><u>c</u>",
         [](Node& n) {
             // The removed i was visited already, so the walk is unaffected.
             if (n.is("b")) n.previousSibling()->detach();
         },
         {"i", "#a", "b", "#b", "u", "#c"}, "<b>b</b><u>c</u>"},
        {"remove the next sibling", "<i>a</i><b>b</b><u>c</u>",
         [](Node& n) {
             // The b is removed before it is reached, so neither it nor its text appears.
             if (n.is("i")) n.nextSibling()->detach();
         },
         {"i", "#a", "u", "#c"}, "<i>a</i><u>c</u>"},
        {"remove the only child of the parent", "<p><b>x</b></p><i>y</i>",
         [](Node& n) {
             // With p left empty the walk climbs back out and goes on at i.
             if (n.is("b")) n.detach();
         },
         {"p", "b", "i", "#y"}, "<p></p><i>y</i>"},
    };
    for (const Case& c : cases) {
        auto root = parseFragment(c.html);
        EXPECT_EQ(visitNames(*root, c.edit), c.seen) << c.name;
        EXPECT_EQ(innerHTML(*root), c.after) << c.name;
        expectConsistent(*root);
    }
}

// Runs fn on a thread with a small stack, so that any recursion by depth
// in the code under test crashes here instead of passing by luck.
void onSmallStack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 512 KiB is far too little to recurse once per level through DEPTH levels.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create needs; it
    // casts the argument back to the std::function.
    auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    // The const_cast only fits the void* parameter; fn is called, not changed, and joining before
    // returning keeps it alive for the whole run.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

constexpr int DEPTH = 100000;

TEST(HtmlDeep, ParsedNestingNeedsNoStack) {
    onSmallStack([] {
        std::string html;
        // No span is closed, so each nests inside the one before and x sits at the bottom.
        for (int i = 0; i < DEPTH; ++i) html += "<span>";
        html += "x";
        auto root = parseFragment(html);

        int depth = 0;
        for (Node* n = root->firstElementChild(); n; n = n->firstElementChild()) ++depth;
        EXPECT_EQ(depth, DEPTH);

        std::string written = innerHTML(*root);
        // Each level writes <span> (6 characters) and </span> (7), so 13 per level plus 1 for x.
        EXPECT_EQ(written.size(), static_cast<std::size_t>(DEPTH) * 13 + 1);
        // The last opening tag starts at (DEPTH − 1) × 6, so 14 characters from there are the
        // innermost span with its x.
        EXPECT_EQ(written.substr(DEPTH * 6 - 6, 14), "<span>x</span>");
        EXPECT_EQ(innerXHTML(*root), written);
        EXPECT_EQ(root->textContent(), "x");

        auto copy = root->clone();
        int visited = 0;
        copy->forEach([&](Node&) {
            ++visited;
            return true;
        });
        // Every span plus the one text node; the root itself is not counted.
        EXPECT_EQ(visited, DEPTH + 1);
        EXPECT_EQ(copy->querySelectorAll("span > span").size(), static_cast<std::size_t>(DEPTH - 1));
        // Results come in document order, so the last is the innermost, and closest counts the
        // node itself.
        Node* deepest = copy->querySelectorAll("span").back();
        EXPECT_EQ(deepest->closest("span"), deepest);
        // Both trees are destroyed on this small stack.
    });
}

// A tag of a hundred thousand attributes is read in one pass: its first
// MAX_ATTRIBUTES stay, the rest are left out as repeats are, and what follows
// the tag (and text that only looks like a tag) is untouched.
TEST(HtmlWide, ManyAttributesAreReadInLinearTime) {
    std::string attrs;
    // Each value holds a > inside its quotes, which must not end the tag.
    for (int i = 0; i < 100000; ++i) attrs += " a" + std::to_string(i) + "=\"v>\"";
    struct Case {
        const char* name;
        std::string html;
        std::size_t kept;     // attributes on the first element
        const char* text;
    } cases[] = {
        {"a paragraph", "<p" + attrs + ">words</p><p>more</p>", detail::MAX_ATTRIBUTES, "wordsmore"},
        {"an element gumbo reads", "<table" + attrs + "><tr><td>cell</td></tr></table>", detail::MAX_ATTRIBUTES, "cell"},
        {"a self-closing svg element", "<svg><circle" + attrs + "/><text>t</text></svg>", 1, "t"},
        {"raw text", "<textarea><p" + attrs.substr(0, 300) + "></textarea>", 0, nullptr},
    };
    for (const Case& k : cases) {
        auto root = parseFragment(k.html);
        Node* first = root->firstElementChild();
        ASSERT_NE(first, nullptr) << k.name;
        if (!k.text) {
            // Inside a textarea the markup is plain text, so the 300 characters come back as they
            // were.
            EXPECT_EQ(first->textContent(), "<p" + attrs.substr(0, 300) + ">") << k.name;
            continue;
        }
        if (std::string(k.name) == "a self-closing svg element") {
            Node* circle = first->firstElementChild();
            ASSERT_NE(circle, nullptr);
            // For the svg case the cap is checked on the circle, which carries the attributes.
            EXPECT_EQ(circle->attrs.size(), detail::MAX_ATTRIBUTES) << k.name;
            EXPECT_EQ(circle->children.size(), 0u) << k.name;  // still closed where it was
        } else {
            EXPECT_EQ(first->attrs.size(), k.kept) << k.name;
            // The first attribute, a0, is among those kept, with its quoted > intact.
            EXPECT_EQ(first->attrOr("a0"), "v>") << k.name;
        }
        EXPECT_EQ(root->textContent(), k.text) << k.name;
    }
}

TEST(HtmlDeep, BuiltNestingNeedsNoStack) {
    onSmallStack([] {
        auto root = Node::fragment();
        Node* at = root.get();
        // Even i makes an svg, odd i an HTML div; at is the newest element, so each goes one level
        // deeper.
        for (int i = 0; i < DEPTH; ++i) at = at->appendChild(Node::element(i % 2 ? "div" : "svg", i % 2 ? Namespace::Html : Namespace::Svg));
        at->appendChild(Node::textNode("deep"));
        std::string written = outerHTML(*root);
        // Writing the fragment gives its children, so the first 15 characters are the tags svg,
        // div, svg.
        EXPECT_EQ(written.substr(0, 15), "<svg><div><svg>");
        std::string xhtml = outerXHTML(*root);
        // DEPTH is even, so the last level, i = 99999, is a div that holds the text; its end tag
        // is the first written, right after deep.
        EXPECT_EQ(xhtml.find("deep") + 4, xhtml.find("</div>"));
        EXPECT_EQ(root->textContent(), "deep");
        int visited = 0;
        root->forEach([&](Node& n) {
            if (n.is("div")) n.unwrap();  // flattens as it walks
            ++visited;
            return true;
        });
        // Each unwrapped div's svg child moves into its place and is visited next: 50000 svg,
        // 50000 div and the text make DEPTH + 1.
        EXPECT_EQ(visited, DEPTH + 1);
        EXPECT_EQ(root->querySelectorAll("div").size(), 0u);
    });
}

}  // namespace
}  // namespace orvelle::html
