// Helpers of the block readers and writers: reading block records (a missing
// or mistyped field reads as its default, since records may come back from
// the page) and writing their attributes.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/render/blocks.h"
#include "core/render/include_targets.h"

namespace orvelle::render::fields {

// An ASCII prefix test that ignores case; the prefix is given in lower case.
inline bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
    if (s.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

inline bool flag(const json::Json& b, std::string_view key) {
    auto it = b.find(key);
    return it != b.end() && it->is_boolean() && it->get<bool>();
}

inline const std::string& str(const json::Json& b, std::string_view key) {
    static const std::string EMPTY;
    auto it = b.find(key);
    return it != b.end() && it->is_string() ? it->get_ref<const std::string&>() : EMPTY;
}

inline long number(const json::Json& b, std::string_view key, long fallback) {
    auto it = b.find(key);
    return it != b.end() && it->is_number() ? it->get<long>() : fallback;
}

inline const json::Json& list(const json::Json& b, std::string_view key) {
    static const json::Json EMPTY = json::Json::array();
    auto it = b.find(key);
    return it != b.end() && it->is_array() ? *it : EMPTY;
}

inline const std::string& text(const json::Json& item) {
    static const std::string EMPTY;
    return item.is_string() ? item.get_ref<const std::string&>() : EMPTY;
}

inline void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

// data-keep and data-next, as set.
inline void keepAttrs(std::string& out, const json::Json& b) {
    if (flag(b, "keep")) out += " data-keep=\"1\"";
    if (flag(b, "nextCont")) out += " data-next=\"cont\"";
}

// data-include of the block's outermost element, cleaned, when there is one.
inline void includeAttr(std::string& out, const json::Json& b) {
    std::string include = cleanInclude(str(b, "include"));
    if (!include.empty()) attr(out, "data-include", include);
}

}  // namespace orvelle::render::fields
