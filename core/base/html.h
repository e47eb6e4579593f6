// Our own mutable DOM over gumbo. Fragments are parsed in a <body> context as a
// browser would parse element.innerHTML = text, and written back exactly as a
// browser's innerHTML getter writes them, or as XHTML for ebooks. The sanitiser,
// every renderer and every importer work on this tree.
//
// Parsing runs with scripting disabled, as gumbo does: <noscript> content is
// markup, and so its text is escaped again when written.
//
// Every walk over the tree (conversion, serialising, clone, destruction,
// textContent, forEach, selectors) is iterative, so depth is bounded by memory,
// not by the stack. (Parsing thousands of nested block elements is slow inside
// gumbo itself, whose scope checks walk the whole stack of open elements.)
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::html {

enum class NodeType { Fragment, Element, Text, Comment };
enum class Namespace { Html, Svg, MathMl };

struct Attribute {
    std::string name;   // lower case for HTML elements; SVG names keep their case (viewBox)
    std::string value;
};

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();  // iterative: a deep tree must not recurse through unique_ptr

    NodeType type = NodeType::Fragment;
    Namespace ns = Namespace::Html;
    std::string name;                 // tag name, lower case for HTML ("p", "svg", "foreignObject")
    std::vector<Attribute> attrs;     // in source order
    std::string text;                 // Text and Comment data (decoded)
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    static std::unique_ptr<Node> element(std::string tag, Namespace ns = Namespace::Html);
    static std::unique_ptr<Node> textNode(std::string data);
    static std::unique_ptr<Node> comment(std::string data);
    static std::unique_ptr<Node> fragment();

    bool isElement() const { return type == NodeType::Element; }
    bool isText() const { return type == NodeType::Text; }
    bool is(std::string_view tag) const { return type == NodeType::Element && name == tag; }

    // Attributes. On HTML elements names are matched ASCII case-insensitively and
    // stored in lower case, as getAttribute/setAttribute do.
    const std::string* attr(std::string_view name) const;    // nullptr when absent
    std::string attrOr(std::string_view name, std::string_view fallback = "") const;
    bool hasAttr(std::string_view name) const { return attr(name) != nullptr; }
    void setAttr(std::string_view name, std::string value);  // keeps position when present
    void removeAttr(std::string_view name);

    // Classes (the class attribute split at ASCII white space). add/remove write
    // the list back single-spaced; removing the last class removes the attribute.
    bool hasClass(std::string_view cls) const;
    void addClass(std::string_view cls);
    void removeClass(std::string_view cls);

    // Tree edits. Each returns the node it placed. Placing a Fragment node places
    // its children instead (as the DOM does) and returns the first of them, or
    // nullptr when it had none. replaceWith and unwrap destroy this node: do not
    // touch it afterwards. detach on a node without a parent returns nullptr.
    Node* appendChild(std::unique_ptr<Node> child);
    Node* insertBefore(std::unique_ptr<Node> child, Node* before);  // before == nullptr (or not a child) appends
    std::unique_ptr<Node> detach();                                 // removes from parent
    Node* replaceWith(std::unique_ptr<Node> other);
    void unwrap();                      // replaces this element by its children
    std::size_t indexInParent() const;
    Node* previousSibling() const;
    Node* nextSibling() const;
    Node* firstElementChild() const;
    std::unique_ptr<Node> clone() const;  // deep copy

    // textContent: the concatenated text of all descendant Text nodes (the data
    // itself for a Text or Comment node).
    std::string textContent() const;
    void setTextContent(std::string text);

    // Walk descendants in document order; return false from fn to stop.
    // fn may detach, replace or unwrap the node it is given and edit its subtree
    // and siblings: the walk then goes on with whatever took the node's place (a
    // replacement, the children of an unwrapped element, the next sibling), so
    // new content is visited too. fn must not remove the node's ancestors.
    void forEach(const std::function<bool(Node&)>& fn);

    // A small selector language: tag, .class, #id, [attr], [attr=value],
    // [attr^=value], [attr*=value], *, compound forms (p.subhead[data-x]),
    // descendant (space) and child (>) combinators, and lists (a, b); also
    // [attr$=value] and [attr~=value]. Values may be quoted. Type selectors and
    // attribute names match HTML elements case-insensitively; classes, ids and
    // values match exactly. querySelectorAll looks at descendants only, in
    // document order; ancestors outside this node still count for combinators,
    // as in the DOM. A selector that does not parse matches nothing.
    std::vector<Node*> querySelectorAll(std::string_view selector);
    Node* querySelector(std::string_view selector);
    bool matches(std::string_view selector) const;
    Node* closest(std::string_view selector);

private:
    // Where this node last sat in its parent's children; checked before use, so
    // a stale value only costs one scan, and sibling walks stay linear.
    mutable std::size_t indexHint_ = 0;
    void renumberChildren(std::size_t from);
    Node* place(std::unique_ptr<Node> child, std::size_t at);
};

// element.innerHTML = html, with a <body> element as the context.
std::unique_ptr<Node> parseFragment(std::string_view html);
// A whole document; returns a fragment holding what the document holds: the
// <html> element (its attributes, head and body kept) and any comments around it.
// The doctype and a leading byte order mark are dropped.
std::unique_ptr<Node> parseDocument(std::string_view html);

// The browser's innerHTML / outerHTML getters.
std::string innerHTML(const Node& node);
std::string outerHTML(const Node& node);
// Well-formed XHTML of the node's children: every element closed (<br/>),
// attribute values and text escaped for XML, void elements self-closed.
// Attributes whose names are not XML names are dropped, elements whose names
// are not XML names are written as their content alone, characters XML cannot
// hold are left out, "--" in comments is split, and an <svg> or <math> root
// without xmlns gets its namespace declared (with xlink when used). Ebook
// readers resolve prefixes, so only xml:, xmlns:, xlink: and epub: (which the
// page's root element declares) are kept on attributes, and none on elements.
std::string innerXHTML(const Node& node);
std::string outerXHTML(const Node& node);

// Text escaping as the innerHTML getter does it (& < > and U+00A0 in text;
// & " and U+00A0 in attribute values).
std::string escapeText(std::string_view s);
std::string escapeAttr(std::string_view s);

namespace detail {
// The most attributes one tag keeps. The parser looks for a repeated name
// among all the attributes of the tag read so far, so a tag of n attributes
// costs n² (half a minute for a pasted tag of 100,000); no element a book
// keeps has more than a handful. The attributes past this are left out, as
// a repeated one is.
inline constexpr std::size_t MAX_ATTRIBUTES = 256;

// Markup that needs none of the parser's repairs (the content we write
// ourselves) is read straight into a tree: the one the parser builds, in a
// fraction of the time. nullptr for any other markup. The parse functions try
// it first; open for the tests and the fuzz target, which hold its trees to
// gumbo's, as are the two gumbo-only parses.
std::unique_ptr<Node> parsePlain(std::string_view html);
std::unique_ptr<Node> parseFragmentWithGumbo(std::string_view html);
std::unique_ptr<Node> parseDocumentWithGumbo(std::string_view html);
}  // namespace detail

}  // namespace orvelle::html
