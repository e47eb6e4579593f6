// Review of a book: its tracked changes and its comments.
//
// A tracked change is one or more `ins.tc` / `del.tc` elements sharing a
// `data-tc` id, in the markup of a text element or of a note; a comment is a
// record of the book's `comments` map, anchored in the text by `span.cmt`
// elements whose `data-cmt` holds its id. Notes count as text: a change left
// in a footnote would otherwise survive Accept All and reach the outputs'
// idea of "accepted" text unreviewed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

struct ReviewChange {
    std::string id;
    bool insertion = false;
    std::string text;       // the text of all its pieces, joined
    long element = -1;      // index of the element it is in, or that cites its note; -1 for a note nobody cites
    std::string note;       // the note id when the change sits in a note
};

struct ReviewItems {
    std::vector<ReviewChange> changes;      // book order: each element, then the notes it cites
    std::vector<std::string> open;          // comments with a record and an anchor, in order of their first anchor
    std::vector<std::string> resolved;      // resolved or anchorless comments, newest first
};

ReviewItems reviewItems(const json::Json& book);

// Number of distinct tracked changes in the book (elements and notes).
std::size_t countChanges(const json::Json& book);

// Accepts or rejects the change `id` wherever its pieces are. Accepting an
// insertion or rejecting a deletion keeps the text; the other two remove it.
// Answers the number of pieces it touched (0 when no such change).
std::size_t decideChange(json::Json& book, const std::string& id, bool accept);

// Accepts or rejects every change of the book, or of the element at index
// `only` (and the notes it cites) when `only` >= 0. Answers how many changes.
std::size_t decideAll(json::Json& book, bool accept, long only = -1);

// Comments. Each answers false when the comment does not exist.
bool replyToComment(json::Json& book, const std::string& id, const std::string& text, std::int64_t nowMs);
bool resolveComment(json::Json& book, const std::string& id, std::int64_t nowMs);  // anchors removed, `resolved` set
bool deleteComment(json::Json& book, const std::string& id);                        // anchors and record removed

struct ReopenOutcome {
    bool ok = false;
    std::string message;
};
// Anchors a resolved comment again on the first text of its element that
// holds its quote (outside deletions and other anchors).
ReopenOutcome reopenComment(json::Json& book, const std::string& id);

}  // namespace orvelle::aids
