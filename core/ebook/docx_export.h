// The Word export: a book written as a WordprocessingML package for an editor,
// a beta reader or a store that wants a manuscript. Every element gets a
// heading, content blocks become paragraphs in the program's own named
// styles (the same names the Word import reads back), notes become real
// footnotes and endnotes, and in review mode comments and tracked changes
// become Word comments and revisions.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::ebook {

struct DocxOptions {
    // Comments and tracked changes as Word comments and revisions; without it
    // a clean copy (insertions kept, deletions and comments gone).
    bool review = false;
    // Only these element ids (a partial export); none means the whole book.
    std::optional<std::set<std::string>> only;
    // The time written as the modification time and on changes without one;
    // 0 means now. Fixed in tests so the bytes can be compared.
    std::int64_t nowMs = 0;
};

// The DOCX bytes of the book. Fails only when the archive cannot be written.
Result<std::string> buildDocx(const json::Json& book, const DocxOptions& options = {});

// The file name offered for saving: the title's slug ("Untitled" when there is
// none), for a partial export " (N part|parts)", then ".docx". chosen is the
// number of chosen elements, 0 for the whole book.
std::string docxFileName(const json::Json& book, std::size_t chosen = 0);

// Whether an element can be chosen for (and appears in) the Word file: not a
// title page, half title, contents or empty page.
bool docxExportable(const json::Json& book, const json::Json& element);

// Whether the book holds open comments or tracked changes, so the export asks
// whether to include them.
bool docxHasReviewMarks(const json::Json& book);

}  // namespace orvelle::ebook
