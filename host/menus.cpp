#include "host/menus.h"

#include <utility>
#include <vector>

namespace orvelle::host {
namespace {

// Deeper than any menu a person can open; the walk below is iterative, the
// limit keeps a hostile record from costing more than it must.
constexpr std::size_t MAX_DEPTH = 16;

bool memberIs(const json::Json& item, const char* name, bool (json::Json::*test)() const noexcept) {
    auto it = item.find(name);
    return it == item.end() || ((*it).*test)();
}

bool isItem(const json::Json& item) {
    if (!item.is_object()) return false;
    for (const char* name : {"id", "label", "key", "role"})
        if (!memberIs(item, name, &json::Json::is_string)) return false;
    for (const char* name : {"enabled", "checked", "sep"})
        if (!memberIs(item, name, &json::Json::is_boolean)) return false;
    return memberIs(item, "items", &json::Json::is_array);
}

}  // namespace

Status checkMenus(const json::Json& menus) {
    const Status bad = fail("That menu couldn’t be read.");
    if (!menus.is_array()) return bad;
    std::vector<std::pair<const json::Json*, std::size_t>> pending;  // item lists and their depth
    for (const auto& menu : menus) {
        if (!menu.is_object()) return bad;
        auto label = menu.find("label");
        auto items = menu.find("items");
        if (label == menu.end() || !label->is_string() || items == menu.end() || !items->is_array()) return bad;
        pending.emplace_back(&*items, 1);
    }
    while (!pending.empty()) {
        auto [list, depth] = pending.back();
        pending.pop_back();
        if (depth > MAX_DEPTH) return bad;
        for (const auto& item : *list) {
            if (!isItem(item)) return bad;
            if (auto sub = item.find("items"); sub != item.end()) pending.emplace_back(&*sub, depth + 1);
        }
    }
    return ok();
}

}  // namespace orvelle::host
