// The node itself: attributes, classes, tree edits and walks. Parsing,
// serialising and selectors live in html_parse.cpp, html_serialize.cpp and
// html_select.cpp.
#include "core/base/html.h"

#include <algorithm>
#include <iterator>

#include "core/base/html_ascii.h"

namespace orvelle::html {

namespace {

constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

// Finds node among parent's children by address alone: node may already have
// been destroyed by a callback, so it is compared, never read.
std::size_t locate(const Node& parent, const Node* node, std::size_t hint) {
    const auto& kids = parent.children;
    // The hint is tried first, so the usual case costs one comparison; a stale hint falls back to
    // a scan.
    if (hint < kids.size() && kids[hint].get() == node) return hint;
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i].get() == node) return i;
    return NOT_FOUND;
}

bool attrNameMatches(const Node& node, std::string_view stored, std::string_view wanted) {
    // HTML elements match attribute names case-insensitively. SVG and MathML ones match exactly,
    // so "viewBox" never matches "viewbox".
    return node.ns == Namespace::Html ? ascii::equalsIgnoreCase(stored, wanted) : stored == wanted;
}

// Copies only the node's own fields; parent, children and the index hint are left for clone to
// set.
std::unique_ptr<Node> shallowCopy(const Node& n) {
    auto c = std::make_unique<Node>();
    c->type = n.type;
    c->ns = n.ns;
    c->name = n.name;
    c->attrs = n.attrs;
    c->text = n.text;
    return c;
}

// Each class once, in first-seen order. The views point into *value, so they are good only until
// the class attribute is rewritten.
std::vector<std::string_view> classTokens(const std::string* value) {
    std::vector<std::string_view> tokens;
    if (!value) return tokens;
    ascii::forEachToken(*value, [&](std::string_view t) {
        if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
        return true;
    });
    return tokens;
}

std::string joinTokens(const std::vector<std::string_view>& tokens) {
    std::string out;
    for (std::string_view t : tokens) {
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

}  // namespace

Node::~Node() {
    // Unlinking children onto a work list before they die keeps destruction flat:
    // every node is destroyed with no children left to recurse into.
    if (children.empty()) return;
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        // The popped node's children move to the list before it dies at the end of this pass, so
        // its own destructor finds nothing to recurse into.
        std::move(n->children.begin(), n->children.end(), std::back_inserter(pending));
        n->children.clear();
    }
}

std::unique_ptr<Node> Node::element(std::string tag, Namespace ns) {
    auto n = std::make_unique<Node>();
    n->type = NodeType::Element;
    n->ns = ns;
    // HTML tag names are lowered; SVG and MathML names keep their case ("foreignObject").
    n->name = ns == Namespace::Html ? ascii::lower(tag) : std::move(tag);
    return n;
}

std::unique_ptr<Node> Node::textNode(std::string data) {
    auto n = std::make_unique<Node>();
    n->type = NodeType::Text;
    n->text = std::move(data);
    return n;
}

std::unique_ptr<Node> Node::comment(std::string data) {
    auto n = std::make_unique<Node>();
    n->type = NodeType::Comment;
    n->text = std::move(data);
    return n;
}

std::unique_ptr<Node> Node::fragment() { return std::make_unique<Node>(); }

// --- Attributes and classes ---

const std::string* Node::attr(std::string_view wanted) const {
    for (const Attribute& a : attrs)
        if (attrNameMatches(*this, a.name, wanted)) return &a.value;
    return nullptr;
}

std::string Node::attrOr(std::string_view wanted, std::string_view fallback) const {
    const std::string* v = attr(wanted);
    return v ? *v : std::string(fallback);
}

void Node::setAttr(std::string_view wanted, std::string value) {
    for (Attribute& a : attrs) {
        if (attrNameMatches(*this, a.name, wanted)) {
            a.value = std::move(value);
            return;
        }
    }
    // A new attribute goes last, its name lowered on HTML elements.
    attrs.push_back({ns == Namespace::Html ? ascii::lower(wanted) : std::string(wanted), std::move(value)});
}

void Node::removeAttr(std::string_view wanted) {
    auto it = std::find_if(attrs.begin(), attrs.end(),
                           [&](const Attribute& a) { return attrNameMatches(*this, a.name, wanted); });
    if (it != attrs.end()) attrs.erase(it);
}

bool Node::hasClass(std::string_view cls) const {
    const std::string* value = attr("class");
    // An empty class never matches.
    if (!value || cls.empty()) return false;
    bool found = false;
    ascii::forEachToken(*value, [&](std::string_view t) {
        // Returning !found stops the token walk at the first match.
        found = t == cls;
        return !found;
    });
    return found;
}

void Node::addClass(std::string_view cls) {
    const std::string* value = attr("class");
    std::vector<std::string_view> tokens = classTokens(value);
    bool changed = false;
    // cls may hold several classes. Only those not yet present are appended, and the attribute is
    // rewritten only when one was: class "a  b a" plus "c" becomes "a b c", while plus "b" it
    // stays untouched.
    ascii::forEachToken(cls, [&](std::string_view t) {
        if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) {
            tokens.push_back(t);
            changed = true;
        }
        return true;
    });
    if (changed) setAttr("class", joinTokens(tokens));
}

void Node::removeClass(std::string_view cls) {
    const std::string* value = attr("class");
    if (!value) return;
    std::vector<std::string_view> tokens = classTokens(value);
    bool changed = false;
    ascii::forEachToken(cls, [&](std::string_view t) {
        auto it = std::find(tokens.begin(), tokens.end(), t);
        if (it != tokens.end()) {
            tokens.erase(it);
            changed = true;
        }
        return true;
    });
    if (!changed) return;
    // Taking away the last class removes the attribute instead of leaving it empty.
    if (tokens.empty())
        removeAttr("class");
    else
        setAttr("class", joinTokens(tokens));
}

// --- Tree edits ---

void Node::renumberChildren(std::size_t from) {
    // Every child from `from` on has shifted, so its hint is reset to its new position.
    for (std::size_t i = from; i < children.size(); ++i) children[i]->indexHint_ = i;
}

Node* Node::place(std::unique_ptr<Node> child, std::size_t at) {
    if (!child) return nullptr;
    // A position past the end appends.
    at = std::min(at, children.size());
    if (child->type == NodeType::Fragment) {
        // The fragment's children are spliced in at `at`; the emptied fragment itself is destroyed
        // with `child` on return.
        std::vector<std::unique_ptr<Node>> moved = std::move(child->children);
        child->children.clear();
        if (moved.empty()) return nullptr;
        for (auto& c : moved) c->parent = this;
        Node* first = moved.front().get();
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(moved.begin()),
                        std::make_move_iterator(moved.end()));
        renumberChildren(at);
        return first;
    }
    Node* placed = child.get();
    child->parent = this;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
    renumberChildren(at);
    return placed;
}

Node* Node::appendChild(std::unique_ptr<Node> child) { return place(std::move(child), children.size()); }

Node* Node::insertBefore(std::unique_ptr<Node> child, Node* before) {
    std::size_t at = children.size();
    // before counts only when it is a child of this node; otherwise the child is appended.
    if (before && before->parent == this) {
        std::size_t i = locate(*this, before, before->indexHint_);
        if (i != NOT_FOUND) at = i;
    }
    return place(std::move(child), at);
}

std::size_t Node::indexInParent() const {
    if (!parent) return 0;
    const auto& kids = parent->children;
    if (indexHint_ < kids.size() && kids[indexHint_].get() == this) return indexHint_;
    // A stale hint renumbers every sibling, so later sibling lookups are again one comparison.
    parent->renumberChildren(0);
    return indexHint_;
}

std::unique_ptr<Node> Node::detach() {
    if (!parent) return nullptr;
    Node* from = parent;
    // Renumbering from i keeps the hints of the later siblings right after the erase.
    std::size_t i = locate(*from, this, indexHint_);
    if (i == NOT_FOUND) return nullptr;
    std::unique_ptr<Node> self = std::move(from->children[i]);
    from->children.erase(from->children.begin() + static_cast<std::ptrdiff_t>(i));
    from->renumberChildren(i);
    parent = nullptr;
    indexHint_ = 0;
    return self;
}

Node* Node::replaceWith(std::unique_ptr<Node> other) {
    Node* into = parent;
    if (!into) return nullptr;
    // The position is read before detach, which clears parent and hint, so other lands in the same
    // slot.
    std::size_t i = indexInParent();
    std::unique_ptr<Node> self = detach();  // destroyed when this function returns
    return into->place(std::move(other), i);
}

void Node::unwrap() {
    Node* into = parent;
    if (!into) return;
    std::size_t i = indexInParent();
    auto contents = fragment();
    // The children move into a fragment, so place splices them all in at the element's old
    // position and sets their parent to `into`; the emptied element is then detached and
    // destroyed.
    contents->children = std::move(children);
    children.clear();
    std::unique_ptr<Node> self = detach();
    into->place(std::move(contents), i);
}

Node* Node::previousSibling() const {
    if (!parent) return nullptr;
    std::size_t i = indexInParent();
    // At the first child there is no previous sibling, so nullptr.
    return i > 0 ? parent->children[i - 1].get() : nullptr;
}

Node* Node::nextSibling() const {
    if (!parent) return nullptr;
    std::size_t i = indexInParent();
    return i + 1 < parent->children.size() ? parent->children[i + 1].get() : nullptr;
}

Node* Node::firstElementChild() const {
    for (const auto& c : children)
        if (c->isElement()) return c.get();
    return nullptr;
}

// Copies level by level from a work list: each entry pairs a source node that has children with
// its copy, whose children are filled in when the entry is taken.
std::unique_ptr<Node> Node::clone() const {
    std::unique_ptr<Node> root = shallowCopy(*this);
    struct Pending {
        const Node* from;
        Node* to;
    };
    std::vector<Pending> work{{this, root.get()}};
    while (!work.empty()) {
        Pending p = work.back();
        work.pop_back();
        p.to->children.reserve(p.from->children.size());
        for (const auto& c : p.from->children) {
            std::unique_ptr<Node> copy = shallowCopy(*c);
            copy->parent = p.to;
            // The copy's hint is the slot it is about to be pushed into.
            copy->indexHint_ = p.to->children.size();
            if (!c->children.empty()) work.push_back({c.get(), copy.get()});
            p.to->children.push_back(std::move(copy));
        }
    }
    return root;
}

// --- Text ---

std::string Node::textContent() const {
    if (type == NodeType::Text || type == NodeType::Comment) return text;
    std::string out;
    std::vector<const Node*> work;
    // Children are pushed in reverse so the last pushed, the first child, is popped first, giving
    // document order. Only Text nodes add to the result; comments below this node are skipped.
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(it->get());
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        if (n->type == NodeType::Text) out += n->text;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    }
    return out;
}

void Node::setTextContent(std::string data) {
    if (type == NodeType::Text || type == NodeType::Comment) {
        text = std::move(data);
        return;
    }
    // Any children are dropped; empty data leaves the node with none.
    children.clear();
    if (!data.empty()) appendChild(textNode(std::move(data)));
}

// --- Walking ---

void Node::forEach(const std::function<bool(Node&)>& fn) {
    // Each level remembers the parent, the position of the next child to visit
    // and the child it descended into. Positions are re-found by address after
    // every callback, because the callback may have moved or removed nodes.
    struct Level {
        Node* parent;
        std::size_t next;
        Node* entered;
    };
    // The bottom level stands for this node, so only its descendants, never itself, are given to
    // fn.
    std::vector<Level> levels{{this, 0, nullptr}};
    while (!levels.empty()) {
        Level& level = levels.back();
        // A finished level is popped. The child it entered is looked up again in the level above,
        // since fn may have moved it, and the walk goes on after it; if it is gone, that level
        // resumes at the same position.
        if (level.next >= level.parent->children.size()) {
            levels.pop_back();
            if (!levels.empty()) {
                Level& up = levels.back();
                std::size_t at = locate(*up.parent, up.entered, up.next);
                if (at != NOT_FOUND) up.next = at + 1;
            }
            continue;
        }
        Node* node = level.parent->children[level.next].get();
        if (!fn(*node)) return;
        // fn may have moved or removed the node, so its position is found again by address before
        // stepping on.
        std::size_t at = locate(*level.parent, node, level.next);
        if (at == NOT_FOUND) continue;  // gone: visit whatever took its place
        if (node->children.empty()) {
            level.next = at + 1;
        } else {
            // next stays on the entered node; when its level finishes, the pop step looks it up
            // and moves past it.
            level.next = at;
            level.entered = node;
            levels.push_back({node, 0, nullptr});
        }
    }
}

}  // namespace orvelle::html
