// Word comments (word/comments.xml) threaded through word/commentsExtended.xml:
// each top-level comment becomes a review comment record of the book, replies
// go into their comment's reply list.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/zip.h"

namespace orvelle::import::docx {

struct CommentThreads {
    // Word comment id → the book's comment id, for top-level comments only.
    std::map<std::string, std::string, std::less<>> bookId;
    // Book comment id → record {text, at, quote, el, author, replies}.
    std::map<std::string, json::Json> records;
};

// `nowMs` is the time of comments without a date. Missing or broken parts
// give no comments; the import goes on.
CommentThreads readComments(const zip::Reader& zip, std::int64_t nowMs);

// Milliseconds since 1970 of an ISO 8601 time as Word writes it
// ("2024-03-01T10:15:00Z", fractions and offsets allowed); -1 when unreadable.
std::int64_t parseWordTime(std::string_view iso);

}  // namespace orvelle::import::docx
