// Word counts as the author sees them in the chapter list, goals and exports.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::aids {

// Words of an element's content HTML: tracked deletions and note markers left
// out, block ends and line breaks counted as word breaks. Memoised by the
// HTML text.
std::size_t wordsOfHTML(std::string_view html);

// Words of an element: its HTML for text elements, 0 for generated pages.
// Given the book's notes, the notes the element cites count with it.
std::size_t wordsOfElement(const json::Json& element, const json::Json* notes = nullptr);

}  // namespace orvelle::aids
