// The library index: one small entry per book, newest save first, so the
// library view lists and sorts the books without reading them. These are the
// rules over entries; the store applies them inside its transactions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::model {

using json::Json;

// The words of a book, as the library and the history show them.
std::size_t bookWordCount(const Json& book);

// The cover a thumbnail was made from: the cover text's length in UTF-16 units,
// a colon and its last 24 characters; empty when the book has no cover.
std::string coverThumbKey(const Json& book);

// The index entry of a book. From `old` (the book's current entry, or null)
// the entry keeps the library view's own marks (templatePin, langChecked,
// deleted, and hidden unless the book is being opened) and the thumbnail when
// the book still has a cover.
Json indexEntryOf(const Json& book, const Json* old, bool opened = false);

// Whether replacing `old` by `fresh` is worth a write at `now`: a listed field
// changed, the word count moved by 50 or more, the old entry is a minute old,
// or it is hidden.
bool indexEntryNeedsWrite(const Json& old, const Json& fresh, std::int64_t now);

// Merges the index a window wants to store (`mine`) with what is stored now.
// With `base` (the index as that window last read or wrote it), entries the
// window changed are applied to the stored ones field by field, entries it
// did not change are taken as stored, entries it added are kept, entries it
// removed stay removed, and entries other windows added are put first. Without
// a base, stored entries are overlaid with the window's and its new ones are
// appended.
Json mergeIndex(const Json* base, const Json& mine, const Json& stored);

// Whether an entry carries a mark (`hidden`, `deleted`): the page writes true
// or 1.
bool entryMarked(const Json& entry, const char* key);

// The entry of `id` in an index list, or null.
const Json* findEntry(const Json& index, std::string_view id);

}  // namespace orvelle::model
