// Small builders for book fixtures.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace orvelle::testing {

using json::Json;

// An element of `type` with id `id` and optional extra fields.
inline Json el(const std::string& type, const std::string& id, Json extra = Json::object()) {
    Json e = {{"id", id}, {"type", type}, {"title", ""}, {"html", ""}};
    for (auto& [k, v] : extra.items()) e[k] = v;
    return e;
}

inline Json bookOf(std::vector<Json> elements) {
    Json book = {{"title", "T"}, {"elements", Json::array()}};
    for (auto& e : elements) book["elements"].push_back(std::move(e));
    return book;
}

// The types of the book's elements, in order.
inline std::vector<std::string> typesOf(const Json& book) {
    std::vector<std::string> out;
    for (const Json& e : book["elements"]) out.push_back(e["type"].get<std::string>());
    return out;
}

inline std::vector<std::string> idsOf(const Json& book) {
    std::vector<std::string> out;
    for (const Json& e : book["elements"]) out.push_back(e.value("id", ""));
    return out;
}

}  // namespace orvelle::testing
