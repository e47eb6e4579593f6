// Find and replace over a book's text. The query is always literal text,
// never a pattern, and a replacement goes in as it is typed ("$&" stays
// "$&"). Matches lie inside one text node of an element's markup; text inside
// a tracked deletion or a note marker is never found. Case-insensitive
// matching folds case one character at a time, as the page's search does, so
// both find the same matches at the same offsets (UTF-16 units).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

struct FindQuery {
    std::string query;
    bool matchCase = false;
    bool wholeWords = false;
    // Names searched at once in place of the query (longest first), as the
    // Codex shows every name of one entry.
    std::vector<std::string> also;
};

struct FindHit {
    std::size_t element = 0;  // index in the book's elements
    std::size_t node = 0;     // index of the text node in the element's markup, document order
    std::size_t start = 0;    // UTF-16 offsets in that node
    std::size_t end = 0;
};

// Matches of one text, as [start, end) pairs in UTF-16 units.
std::vector<std::pair<std::size_t, std::size_t>> findInText(std::string_view text, const FindQuery& q);

// Whether an element is searched: a text element, and the one chosen when
// only one is (`only` < 0 for the whole book).
bool isSearched(const json::Json& book, std::size_t index, long only);

// Every match in the searched elements, in book order.
std::vector<FindHit> findInBook(const json::Json& book, const FindQuery& q, long only = -1);

struct ReplaceOutcome {
    std::size_t total = 0;
    std::vector<std::size_t> changed;  // element indexes whose markup changed
    std::string message;
};

// Replaces every match in the searched elements and in the notes they cite.
// With `track`, each match stays as a tracked deletion followed by the
// replacement as a tracked insertion stamped `nowMs`.
ReplaceOutcome replaceAllInBook(json::Json& book, const FindQuery& q, const std::string& replacement, long only, bool track,
                                std::int64_t nowMs);

}  // namespace orvelle::aids
