// Small readers for book records, where any field may be absent or of the
// wrong kind and must read as its default.
#pragma once
#include <string>
#include <string_view>

#include "core/base/data.h"
#include "core/base/json.h"

namespace orvelle::model {

// The string field `key`, or `fallback` when absent or not a string.
inline std::string str(const json::Json& record, std::string_view key, std::string_view fallback = "") {
    if (!record.is_object()) return std::string(fallback);
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
}

// True when the field is exactly `false` (flags that are on unless turned off).
inline bool isFalse(const json::Json& record, std::string_view key) {
    if (!record.is_object()) return false;
    auto it = record.find(key);
    return it != record.end() && it->is_boolean() && !it->get<bool>();
}

// True when the field is exactly `true`.
inline bool isTrue(const json::Json& record, std::string_view key) {
    if (!record.is_object()) return false;
    auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// An element's title for messages: its own title, else its type's label.
std::string displayName(const json::Json& element);

}  // namespace orvelle::model
