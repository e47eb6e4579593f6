/*
 * Serves element-type records and add-menu groups from the shipped types table, each read once
 * into a static reference. The zone, kind and label readers return fixed fallbacks for types that
 * are not in the table.
 */
#include "core/model/types.h"

#include "core/base/data.h"

namespace orvelle::model {

const json::Json& TYPES() {
    static const json::Json& table = data::table("types.json").at("types");
    return table;
}

const json::Json* typeInfo(std::string_view type) {
    const json::Json& all = TYPES();
    auto it = all.find(type);
    return it == all.end() ? nullptr : &*it;
}

bool isType(std::string_view type) { return typeInfo(type) != nullptr; }

static std::string_view field(std::string_view type, const char* name, std::string_view fallback) {
    const json::Json* info = typeInfo(type);
    if (!info) return fallback;
    // The view points into the static table, so it stays valid after return. A known type is
    // expected to carry this field as a string.
    return info->at(name).get_ref<const std::string&>();
}

std::string_view zoneOf(std::string_view type) { return field(type, "zone", "body"); }
std::string_view kindOf(std::string_view type) { return field(type, "kind", "text"); }
std::string_view labelOf(std::string_view type) { return field(type, "label", ""); }

const json::Json& addMenuGroups() {
    static const json::Json& groups = data::table("types.json").at("addMenu");
    return groups;
}

}  // namespace orvelle::model
