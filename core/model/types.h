// The element types (TYPES) and the add-menu groups, read from data/types.json
// so that the engine and the page share one table.
#pragma once
#include <string_view>

#include "core/base/json.h"

namespace orvelle::model {

// The whole TYPES table: key -> {label, zone, kind, heading, title, toc, ...}.
const json::Json& TYPES();
// One type's record, or nullptr for a key that is not a type.
const json::Json* typeInfo(std::string_view type);
bool isType(std::string_view type);

// "front", "body" or "back"; "body" for an unknown type.
std::string_view zoneOf(std::string_view type);
// "text", "auto", "part" or "image"; "text" for an unknown type.
std::string_view kindOf(std::string_view type);
std::string_view labelOf(std::string_view type);

// The add menu: [{label, types: [...]}, ...] in menu order.
const json::Json& addMenuGroups();

}  // namespace orvelle::model
