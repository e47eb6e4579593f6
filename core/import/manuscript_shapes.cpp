/*
 * Settles shapes of a parsed manuscript tree before it is cut into elements: merged table cells,
 * list numbering, link addresses and links to places inside the document. Every pass uses walk, an
 * explicit-stack traversal in document order. fitTablesToGrid shares one cell budget across all
 * tables of the tree. InternalLinks keys places by node pointer, so mark must run on the whole
 * tree first, placesIn while those nodes still exist, and resolve last, once the id of the element
 * holding each place is known.
 */
#include "core/import/manuscript_shapes.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "core/base/html.h"
#include "core/import/links.h"
#include "core/model/util.h"

namespace orvelle::import {

namespace {

using html::Node;

// Elements in document order, without recursion: imported pages nest deep.
template <class Visit>
void walk(Node& root, Visit visit) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->type == html::NodeType::Element) visit(*n);
        // Children are pushed last-first so the first child is popped next, which keeps document
        // order.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
}

// The rows of this table, not of tables inside its cells.
std::vector<Node*> ownRows(Node& table) {
    // Only rows that sit directly in the table or in its thead, tbody or tfoot are taken; cells
    // are not searched, so rows of nested tables stay out.
    std::vector<Node*> rows;
    for (auto& child : table.children) {
        if (child->is("tr")) rows.push_back(child.get());
        else if (child->is("thead") || child->is("tbody") || child->is("tfoot"))
            for (auto& tr : child->children)
                if (tr->is("tr")) rows.push_back(tr.get());
    }
    return rows;
}

long spanOf(const Node& cell, std::string_view attr, long most) {
    // A missing attribute reads as "1", and text that is not a number reads as 0 and is raised to
    // 1. Example: rowspan="5" on row 1 of a 3-row table has most = 2, so it covers 2 rows.
    const long v = std::atol(cell.attrOr(attr, "1").c_str());
    return std::clamp(v, 1L, most);
}

// HTML's own limit on a column span; rows past the table's end are cut.
constexpr long MOST_COLUMNS = 1000;
// Cells the grids of one manuscript may hold: spans in a crafted file could
// otherwise ask for millions of empty cells. Tables past it stay as they came.
constexpr std::size_t MOST_GRID_CELLS = 1u << 20;

void fitTable(Node& table, std::size_t& budget) {
    std::vector<Node*> rows = ownRows(table);
    bool spans = false;
    for (Node* tr : rows)
        for (auto& cell : tr->children)
            if ((cell->is("td") || cell->is("th")) && (cell->hasAttr("colspan") || cell->hasAttr("rowspan"))) spans = true;
    // A table without spans is left as it is and costs nothing from the budget.
    if (!spans) return;
    // grid[row][col]: the cell that starts there, or the spanning cell that
    // covers it (marked by `covered`).
    struct Slot {
        Node* cell = nullptr;
        bool covered = false;
    };
    std::vector<std::vector<Slot>> grid(rows.size());
    std::size_t total = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t col = 0;
        for (auto& child : rows[r]->children) {
            Node* cell = child.get();
            if (!cell->is("td") && !cell->is("th")) continue;
            while (col < grid[r].size() && grid[r][col].cell) ++col;
            const long across = spanOf(*cell, "colspan", MOST_COLUMNS);
            // The rowspan is capped at the rows that remain, so grid[r + dr] stays in range.
            const long down = spanOf(*cell, "rowspan", static_cast<long>(rows.size() - r));
            // Each cell costs its area across times down. Going over the budget returns before the
            // tree is touched and before the budget is charged, so the table stays as it came.
            total += static_cast<std::size_t>(across * down);
            if (total > budget) return;
            for (long dr = 0; dr < down; ++dr) {
                auto& line = grid[r + static_cast<std::size_t>(dr)];
                if (line.size() < col + static_cast<std::size_t>(across)) line.resize(col + static_cast<std::size_t>(across));
                // Only the slot at dr = 0, dc = 0 is the cell itself; every other slot it spans is
                // marked covered.
                for (long dc = 0; dc < across; ++dc) line[col + static_cast<std::size_t>(dc)] = {cell, dr || dc};
            }
            col += static_cast<std::size_t>(across);
        }
    }
    budget -= total;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Node* tr = rows[r];
        Node* next = nullptr;  // insert before this child; null appends
        // Walk the slots from the right so each insertion point is known.
        for (std::size_t c = grid[r].size(); c-- > 0;) {
            const Slot& slot = grid[r][c];
            // Slots that no cell reached, which are left by resizing for a rowspan, get an empty
            // td.
            if (!slot.cell) {
                next = tr->insertBefore(Node::element("td"), next);
                continue;
            }
            if (!slot.covered) {
                next = slot.cell;
                continue;
            }
            // A covered slot gets a new empty element with the spanning cell's own name, so a th
            // spans into th cells.
            next = tr->insertBefore(Node::element(slot.cell->name), next);
        }
    }
    // Removes span attributes from every td and th under this table, nested tables included.
    walk(table, [](Node& n) {
        if (n.is("td") || n.is("th")) {
            n.removeAttr("colspan");
            n.removeAttr("rowspan");
        }
    });
}

// resolve looks for this exact text after data-target=" to find the places.
std::string placeholder(int place) { return "@place" + std::to_string(place); }

}  // namespace

void fitTablesToGrid(Node& root) {
    std::vector<Node*> tables;
    // Tables are gathered before any is changed, so the cells that fitTable inserts cannot disturb
    // the walk.
    walk(root, [&](Node& n) {
        if (n.is("table")) tables.push_back(&n);
    });
    std::size_t budget = MOST_GRID_CELLS;
    for (Node* t : tables) fitTable(*t, budget);
}

void settleListNumbers(Node& root) {
    // Paragraphs and other non-list children do not reset run, so a list after them can still
    // continue the count.
    long run = 0;  // the number the last numbered list ended at
    for (auto& child : root.children) {
        Node& list = *child;
        if (!list.is("ol")) continue;
        if (!list.hasAttr("data-ltype")) {
            const std::string type = list.attrOr("type");
            // An existing data-ltype is kept; otherwise only the letter types "a" and "A" are
            // copied from type.
            if (type == "a" || type == "A") list.setAttr("data-ltype", type);
        }
        long items = 0;
        for (auto& li : list.children)
            if (li->is("li")) ++items;
        const long start = std::atol(list.attrOr("start", "1").c_str());
        long first = 1;
        // Example: the list before ended at run = 3, and this one has start="4" and two items. It
        // is marked as a continuation, first = 4, and run becomes 5. A start of 5 would not match,
        // so the list counts from 1 again.
        if (start > 1 && run > 0 && start == run + 1) {
            list.setAttr("data-cont", "1");
            first = start;
        }
        // A list that is already marked as a continuation and has no start above 1 goes on from
        // run + 1.
        if (list.attrOr("data-cont") == "1" && start <= 1) first = run + 1;
        list.removeAttr("start");
        run = first - 1 + items;
    }
}

void keepLinkAddresses(Node& root) {
    walk(root, [](Node& n) {
        if (!n.is("a")) return;
        const std::string* href = n.attr("href");
        // Empty addresses and "#" fragments are left alone; fragments belong to InternalLinks.
        if (!href || href->empty() || (*href)[0] == '#') return;
        std::string kept = keptAddress(*href);
        // The href is replaced only when keptAddress gives a non-empty address that differs from
        // it.
        if (!kept.empty() && kept != *href) n.setAttr("href", std::move(kept));
    });
}

void InternalLinks::mark(Node& root) {
    std::unordered_map<std::string, Node*> byId;
    std::vector<Node*> links;
    walk(root, [&](Node& n) {
        // With duplicate ids, emplace keeps the first node carrying the id.
        if (const std::string* id = n.attr("id"); id && !id->empty()) byId.emplace(*id, &n);
        if (n.is("a") && n.attrOr("href").starts_with("#")) links.push_back(&n);
    });
    for (Node* a : links) {
        auto target = byId.find(a->attrOr("href").substr(1));
        // Links to an id that is not in the tree, or to the link itself, keep their href.
        if (target == byId.end() || target->second == a) continue;
        // emplace finds the target's existing entry when it has one, so every link to the same
        // node shares one place index; a new place gets the next index in order.
        auto [place, added] = places_.emplace(target->second, static_cast<int>(places_.size()));
        a->removeAttr("href");
        a->setAttr("class", "internal-link");
        a->setAttr("data-target", placeholder(place->second));
    }
}

std::vector<int> InternalLinks::placesIn(const Node& node) const {
    std::vector<int> out;
    if (places_.empty()) return out;
    // walk needs a mutable node, and the visitor here only reads.
    walk(const_cast<Node&>(node), [&](Node& n) {
        if (auto it = places_.find(&n); it != places_.end()) out.push_back(it->second);
    });
    return out;
}

void InternalLinks::resolve(json::Json& elements, const std::map<int, std::string>& elementOfPlace) const {
    if (places_.empty()) return;
    constexpr std::string_view MARK = "data-target=\"@place";
    for (json::Json& el : elements) {
        if (!el.contains("html") || !el["html"].is_string()) continue;
        std::string& h = el["html"].get_ref<std::string&>();
        if (h.find(MARK) == std::string::npos) continue;
        std::string out;
        bool unresolved = false;
        std::size_t from = 0;
        // Example: with place 0 held by element "e7", data-target="@place0" becomes
        // data-target="e7".
        for (std::size_t at; (at = h.find(MARK, from)) != std::string::npos;) {
            const std::size_t digits = at + MARK.size();
            const std::size_t end = h.find('"', digits);
            // A placeholder with no closing quote ends the scan; the rest of the HTML is copied as
            // it is.
            if (end == std::string::npos) break;
            auto known = elementOfPlace.find(std::atoi(h.substr(digits, end - digits).c_str()));
            out.append(h, from, at - from);
            if (known != elementOfPlace.end()) {
                out += "data-target=\"" + known->second + "\"";
            } else {
                // A place that no element holds is copied unchanged, and its link is unwrapped
                // below.
                out.append(h, at, end + 1 - at);
                unresolved = true;
            }
            from = end + 1;
        }
        out.append(h, from, std::string::npos);
        h = std::move(out);
        if (!unresolved) continue;
        // Reparses only HTML that still holds placeholders; unwrap removes the a element and keeps
        // its text.
        auto fragment = html::parseFragment(h);
        std::vector<Node*> loose;
        walk(*fragment, [&](Node& n) {
            if (n.is("a") && n.attrOr("data-target").starts_with("@place")) loose.push_back(&n);
        });
        for (Node* a : loose) a->unwrap();
        h = html::innerHTML(*fragment);
    }
}

}  // namespace orvelle::import
