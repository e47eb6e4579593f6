// Shapes of a manuscript the book model holds differently from HTML, settled
// while the manuscript is cut into elements: tables with merged cells, lists
// that go on counting after other paragraphs, addresses the content rules
// would refuse as written, and links to places inside the manuscript.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

// A table's merged cells become the model's grid: a cell spanning columns is
// followed by empty cells, one spanning rows leaves an empty cell under it,
// so every cell keeps its column. Tables too large to lay out are left alone.
void fitTablesToGrid(html::Node& root);

// Numbered lists among `root`'s blocks (one element's content): a list that
// starts where the numbered list before it stopped continues it
// (data-cont), and an HTML list's type attribute ("a", "A") gives its
// style. The book's lists start at one or go on from the list before, so
// any other start number is dropped.
void settleListNumbers(html::Node& root);

// Web and mail addresses written with spaces or quotes are percent-escaped
// so they stay links.
void keepLinkAddresses(html::Node& root);

// Links to places inside the manuscript, between marking them in the whole
// document and knowing which element each place ended up in.
class InternalLinks {
public:
    // Every link whose "#" target is an element of the document becomes an
    // internal link holding a placeholder. Links to places that are not in
    // the document are left to the content rules (they lose the link).
    void mark(html::Node& root);
    bool empty() const { return places_.empty(); }
    // The place indices (see mark) inside a top-level node.
    std::vector<int> placesIn(const html::Node& node) const;
    // Each placeholder becomes the id of the element holding its place
    // (place index → element id); a place no element holds loses the link
    // and keeps its text.
    void resolve(json::Json& elements, const std::map<int, std::string>& elementOfPlace) const;

private:
    std::map<const html::Node*, int> places_;  // target node → place index
};

}  // namespace orvelle::import
