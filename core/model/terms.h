// Book vocabulary: the words the system puts into a book, per language, with
// the book's own overrides in its `terms` map.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::model {

// The languages the program ships words for ("en", "sv", ... "pl").
const json::Json& bookLanguages();
// The default of the language (whole code), else the English default.
std::string bookWord(std::string_view language, std::string_view key);
// The book's own non-empty override, else bookWord of the book's language.
std::string term(const json::Json& book, std::string_view key);

}  // namespace orvelle::model
