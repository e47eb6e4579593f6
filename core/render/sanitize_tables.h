// Lookups into the fixed lists of the HTML safety check (allowed elements and
// attributes, elements dropped with their content, DOM property names). Names
// are looked up in lower case, except property names, which are matched
// exactly as a browser's `in` operator matches them.
#pragma once
#include <span>
#include <string_view>

namespace orvelle::render::detail {

bool isAllowedTag(std::string_view lowerName);
bool isAllowedAttribute(std::string_view lowerName);
bool dropsContent(std::string_view lowerName);
bool isDomPropertyName(std::string_view value);

// The lists themselves, for the tests that compare them with the oracle.
std::span<const std::string_view> allowedTags();
std::span<const std::string_view> allowedAttributes();
std::span<const std::string_view> domPropertyNames();

}  // namespace orvelle::render::detail
