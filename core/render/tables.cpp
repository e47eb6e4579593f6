// Tables: parsing any table into rows of cell HTML, and the reader and editor
// markup of a table record.
#include <algorithm>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"

namespace orvelle::render {

namespace {

using html::Node;
using json::Json;

// The rows and header cells of this table, not of tables nested in its cells
// (their text belongs to the cell that holds them).
void ownParts(const Node& table, std::vector<const Node*>& rows, bool& hasHeaderCells) {
    // Walks depth-first over an explicit stack. Children are pushed in reverse, so they pop, and
    // rows are collected, in document order.
    std::vector<const Node*> stack;
    for (auto it = table.children.rbegin(); it != table.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        // A nested table is dropped with its whole subtree, so its rows and header cells don't
        // count here.
        if (n->is("table")) continue;
        if (n->is("tr")) rows.push_back(n);
        // The flag is only ever set to true, so a header already flagged by the caller stays on.
        if (n->is("thead") || n->is("th")) hasHeaderCells = true;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
}

}  // namespace

std::string cellHTML(const Node& cell, const InlineOptions& options) {
    std::vector<std::string> lines;
    std::string run;
    // Inline children build up one run. Each p or div child ends the run and becomes a line of its
    // own, and empty lines are dropped.
    auto endRun = [&] {
        std::string line = text::trim(run);
        if (!line.empty()) lines.push_back(std::move(line));
        run.clear();
    };
    for (const auto& child : cell.children) {
        if (child->is("p") || child->is("div")) {
            endRun();
            std::string line = text::trim(inlineHTML(*child, options));
            if (!line.empty()) lines.push_back(std::move(line));
        } else {
            appendInlineHTML(run, *child, options);
        }
    }
    endRun();
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += "<br/>";
        out += line;
    }
    // A cell whose only line is "<br/>", as tableEditorHTML writes for an empty cell, reads back
    // as empty.
    return out == "<br/>" ? std::string() : out;
}

Json parseTable(const Node& table, const InlineOptions& options) {
    std::vector<const Node*> rowNodes;
    // data-header marks a header even when the table has no th or thead.
    bool header = table.attrOr("data-header") == "1";
    ownParts(table, rowNodes, header);
    Json rows = Json::array();
    std::size_t width = 0;
    for (const Node* tr : rowNodes) {
        Json row = Json::array();
        // Only direct td and th children of the row become cells; rows with none are skipped.
        for (const auto& cell : tr->children)
            if (cell->is("td") || cell->is("th")) row.push_back(cellHTML(*cell, options));
        if (row.empty()) continue;
        width = std::max(width, row.size());
        rows.push_back(std::move(row));
    }
    // Rows are padded with empty cells to the widest row. With rows of 3 and 1 cells, the second
    // gets two "" cells added.
    for (Json& row : rows)
        while (row.size() < width) row.push_back("");
    Json b = Json::object();
    b["type"] = "table";
    b["rows"] = std::move(rows);
    b["header"] = header;
    b["keep"] = table.attrOr("data-keep") == "1";
    b["nextCont"] = table.attrOr("data-next") == "cont";
    return b;
}

std::string tableBookHTML(const Json& table) {
    const Json& rows = fields::list(table, "rows");
    std::string out = fields::flag(table, "keep") ? "<table class=\"table keep\">" : "<table class=\"table\">";
    std::size_t first = 0;
    auto writeRow = [&](const Json& row, const char* cellTag) {
        // A row that is not an array iterates this empty array and is written as an empty
        // <tr></tr>.
        static const Json NO_CELLS = Json::array();
        out += "<tr>";
        for (const Json& cell : row.is_array() ? row : NO_CELLS) {
            out += '<';
            out += cellTag;
            out += '>';
            out += fields::text(cell);
            out += "</";
            out += cellTag;
            out += '>';
        }
        out += "</tr>";
    };
    // With header set, the first row alone goes in thead with th cells; the tbody is left out when
    // no rows follow it.
    if (fields::flag(table, "header") && !rows.empty()) {
        out += "<thead>";
        writeRow(rows[0], "th");
        out += "</thead>";
        first = 1;
    }
    if (first < rows.size()) {
        out += "<tbody>";
        for (std::size_t i = first; i < rows.size(); ++i) writeRow(rows[i], "td");
        out += "</tbody>";
    }
    out += "</table>";
    return out;
}

std::string tableEditorHTML(const Json& table) {
    std::string out = "<table class=\"qtable\"";
    // All cells are written as td here. The header survives only as data-header, which parseTable
    // reads back.
    if (fields::flag(table, "header")) out += " data-header=\"1\"";
    fields::keepAttrs(out, table);
    fields::includeAttr(out, table);
    out += "><tbody>";
    for (const Json& row : fields::list(table, "rows")) {
        // Unlike the book markup, non-array rows are left out entirely.
        if (!row.is_array()) continue;
        out += "<tr>";
        for (const Json& cell : row) {
            const std::string& html = fields::text(cell);
            out += "<td>";
            out += html.empty() ? "<br/>" : html;
            out += "</td>";
        }
        out += "</tr>";
    }
    out += "</tbody></table>";
    return out;
}

}  // namespace orvelle::render
