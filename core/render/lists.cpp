// Lists: parsing ul/ol (with nested lists, however the editor or a paste
// nested them), their markers, reader and editor markup, and numbering runs.
#include <charconv>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/counters.h"

namespace orvelle::render {

namespace {

using html::Node;
using json::Json;

// Lists nested deeper than this are read as the text of their item; no book
// needs more, and hostile content cannot exhaust the stack.
constexpr int MAX_LIST_DEPTH = 40;

bool isList(const Node& n) { return n.is("ul") || n.is("ol"); }

bool isLtype(std::string_view t) { return t == "bullet" || t == "1" || t == "a" || t == "A"; }

std::string_view defaultLtype(bool ordered) { return ordered ? "1" : "bullet"; }

std::string_view ltypeOf(const Json& list) {
    const std::string& t = fields::str(list, "ltype");
    // A missing or unknown ltype falls back to the default for the ordered flag: "1" for ordered,
    // "bullet" otherwise.
    return isLtype(t) ? std::string_view(t) : defaultLtype(fields::flag(list, "ordered"));
}

// Nested lists are stored under "subs", keyed by the item index as a decimal string. Anything that
// is not an object reads as no nested list.
const Json* subAt(const Json& list, std::size_t index) {
    auto subs = list.find("subs");
    if (subs == list.end() || !subs->is_object()) return nullptr;
    auto it = subs->find(std::to_string(index));
    return it != subs->end() && it->is_object() ? &*it : nullptr;
}

// Attaches a nested list to the last item: an outer list without items gets an
// empty one first; a second nested list under the same item joins the first.
void attach(Json& list, Json sub) {
    // A nested list with no items is ignored. When the key already exists, the new items are
    // appended, and their own nested keys are shifted by the old item count: with 3 items already
    // there, the new "0" becomes "3".
    if (sub["items"].empty()) return;
    Json& items = list["items"];
    if (items.empty()) items.push_back("");
    std::string key = std::to_string(items.size() - 1);
    Json& subs = list["subs"];
    auto existing = subs.find(key);
    if (existing == subs.end()) {
        subs[key] = std::move(sub);
        return;
    }
    Json& target = *existing;
    std::size_t offset = target["items"].size();
    for (Json& item : sub["items"]) target["items"].push_back(std::move(item));
    for (auto& [index, nested] : sub["subs"].items()) {
        std::size_t i = 0;
        // A key that fails to parse leaves i at 0.
        std::from_chars(index.data(), index.data() + index.size(), i);
        target["subs"][std::to_string(i + offset)] = std::move(nested);
    }
}

Json parseListAt(const Node& el, const InlineOptions& options, int depth) {
    const bool ordered = el.is("ol");
    std::string ltype = el.attrOr("data-ltype");
    if (!isLtype(ltype)) ltype = defaultLtype(ordered);
    Json list = Json::object();
    list["type"] = "list";
    list["ordered"] = ordered;
    list["ltype"] = std::move(ltype);
    list["items"] = Json::array();
    list["subs"] = Json::object();
    if (el.attrOr("data-cont") == "1") list["cont"] = true;
    if (el.attrOr("data-keep") == "1") list["keep"] = true;
    if (el.attrOr("data-next") == "cont") list["nextCont"] = true;

    // Text or markup standing in the list outside any item (pasted lists
    // often have it) becomes items of their own rather than being lost: each
    // run of it, and each paragraph.
    std::string stray;
    // The gathered markup is trimmed and becomes one item, unless it is empty or only a line
    // break.
    auto endStray = [&] {
        std::string html = text::trim(stray);
        stray.clear();
        if (!html.empty() && html != "<br/>") list["items"].push_back(std::move(html));
    };
    // Past the cap, nested lists are passed to appendInlineHTML like any other content, where they
    // unwrap to text.
    const bool nests = depth < MAX_LIST_DEPTH;
    for (const auto& ptr : el.children) {
        const Node& child = *ptr;
        if (child.is("li")) {
            endStray();
            std::string html;
            std::vector<const Node*> nested;
            // Nested lists are set aside so they can hang under this item. All other children
            // become the item's inline markup.
            for (const auto& part : child.children) {
                if (nests && isList(*part)) nested.push_back(part.get());
                else appendInlineHTML(html, *part, options);
            }
            html = text::trim(html);
            // An item holding only a line break counts as empty.
            if (html == "<br/>") html.clear();
            std::vector<Json> subs;
            for (const Node* sub : nested) {
                Json parsed = parseListAt(*sub, options, depth + 1);
                if (!parsed["items"].empty()) subs.push_back(std::move(parsed));
            }
            // A nested list without items is no list: an item with neither
            // text nor a list is skipped.
            if (html.empty() && subs.empty()) continue;
            // The item is pushed before its nested lists are attached, so attach hangs them under
            // this item's index.
            list["items"].push_back(std::move(html));
            for (Json& sub : subs) attach(list, std::move(sub));
        } else if (nests && isList(child)) {
            endStray();
            // A list standing directly inside a list attaches to the previous item, or to a new
            // empty one when there is none.
            attach(list, parseListAt(child, options, depth + 1));
        } else if (child.is("p") || child.is("div")) {
            endStray();
            appendInlineHTML(stray, child, options);
            endStray();
        } else {
            appendInlineHTML(stray, child, options);
        }
    }
    endStray();
    return list;
}

std::string listClass(std::string_view ltype) {
    if (ltype == "1") return "l-num";
    if (ltype == "a") return "l-lower";
    if (ltype == "A") return "l-upper";
    return "l-bullet";
}

void bookHTML(std::string& out, const Json& list, long first, int depth) {
    const char* tag = fields::flag(list, "ordered") ? "ol" : "ul";
    out += '<';
    out += tag;
    out += " class=\"list ";
    out += listClass(ltypeOf(list));
    if (depth > 0) out += " sub";
    if (fields::flag(list, "keep")) out += " keep";
    out += '"';
    // The start attribute is written only above 1. Nested lists are always called with 1 and get
    // the "sub" class.
    if (first > 1) out += " start=\"" + std::to_string(first) + "\"";
    out += '>';
    const Json& items = fields::list(list, "items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "<li>";
        out += fields::text(items[i]);
        // The same depth cap as the parser: deeper nested lists are not written.
        if (const Json* sub = depth < MAX_LIST_DEPTH ? subAt(list, i) : nullptr) bookHTML(out, *sub, 1, depth + 1);
        out += "</li>";
    }
    out += "</";
    out += tag;
    out += '>';
}

void editorHTML(std::string& out, const Json& list, int depth) {
    const bool ordered = fields::flag(list, "ordered");
    const char* tag = ordered ? "ol" : "ul";
    out += '<';
    out += tag;
    std::string_view ltype = ltypeOf(list);
    // data-ltype is written only when it differs from the default for the list kind. The include
    // attribute is written only on the outermost list.
    if (ltype != defaultLtype(ordered)) fields::attr(out, "data-ltype", ltype);
    if (fields::flag(list, "cont")) out += " data-cont=\"1\"";
    fields::keepAttrs(out, list);
    if (depth == 0) fields::includeAttr(out, list);
    out += '>';
    const Json& items = fields::list(list, "items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json* sub = depth < MAX_LIST_DEPTH ? subAt(list, i) : nullptr;
        const std::string& item = fields::text(items[i]);
        out += "<li>";
        // An empty item with no nested list is written as <br/>.
        out += item.empty() && !sub ? "<br/>" : item;
        if (sub) editorHTML(out, *sub, depth + 1);
        out += "</li>";
    }
    out += "</";
    out += tag;
    out += '>';
}

}  // namespace

Json parseList(const Node& list, const InlineOptions& options) { return parseListAt(list, options, 0); }

std::string listMarker(std::string_view ltype, long n) {
    // "a" and "A" use letters, the second with true; every type other than bullet ends with ".".
    // "1" and unknown types give decimal numbers.
    if (ltype == "bullet") return "\u2022";
    if (ltype == "a") return letters(n) + ".";
    if (ltype == "A") return letters(n, true) + ".";
    return std::to_string(n) + ".";
}

std::string listBookHTML(const Json& list, long first, int depth) {
    std::string out;
    bookHTML(out, list, first, depth);
    return out;
}

std::string listEditorHTML(const Json& list) {
    std::string out;
    editorHTML(out, list, 0);
    return out;
}

// Unordered lists start at 1 and leave listRun alone. For an ordered list, listRun is set to its
// last number, so the next "cont" list carries on: after a run ending at 3, a cont list with 2
// items starts at 4 and leaves listRun at 5. Nested items are not counted.
long listStart(const Json& list, RenderContext& context) {
    if (!fields::flag(list, "ordered")) return 1;
    long first = fields::flag(list, "cont") ? context.listRun + 1 : 1;
    context.listRun = first - 1 + static_cast<long>(fields::list(list, "items").size());
    return first;
}

}  // namespace orvelle::render
