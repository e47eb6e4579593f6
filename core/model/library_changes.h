// Changes the library makes to a book from its tile, without opening it: the
// same rule whether the book is shown in a window or only stored.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::model {

using json::Json;

// The fields the library may change on a book; anything else in a change is
// ignored, so a tile can never write over the elements or the book's id.
// (The title only from sorting books into series, which reads it off the
// old title; an empty one is never written.)
inline constexpr const char* LIBRARY_FIELDS[] = {"seriesName", "seriesNumber", "pubStatus", "releaseDate",
                                                 "editionLabel", "language",     "langChecked", "author",
                                                 "profileId",  "title"};

// The copyright pages follow a new author name. A book that had no author
// gets the name after a "Copyright ©" and a four-digit year that end a
// paragraph; otherwise every occurrence of the old name in a copyright page
// becomes the new one. Contributors bearing the new name are dropped, since
// the author is no longer a contributor to their own book.
void authorRenamed(Json& book, std::string_view oldName, std::string_view newName);

// Writes the library's fields of `fields` into the book, renaming the author
// first (authorRenamed) when the author changes. Empty texts and null remove
// a field, as the book record keeps no empty values.
void applyLibraryChange(Json& book, const Json& fields);

// The folder of one book in a zip of several books: runs of / \ : * ? " < >
// | and control characters become "-", the name is trimmed, leading dots
// are dropped (a hidden folder, or a climb out of the top folder with "..")
// and an empty result is "Book".
std::string bookFolderName(std::string_view name);

}  // namespace orvelle::model
