// Which heading level of a manuscript makes its chapters. Word processors
// leave the choice to the author: pandoc writes an ebook's chapters as
// Heading 2, many authors keep Heading 1 for the book's title or for parts,
// and house styles base "Chapter Title" on a heading style. The level that
// divides the book becomes chapters, headings above it parts, headings below
// it headings inside the chapters; the import check names the level and
// offers the others, and `relevelBook` switches between them afterwards.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

struct ChapterLevel {
    int level = 0;            // the source heading level chapters came from (0: no headings)
    std::vector<int> levels;  // source levels that could divide the book, the chosen one among them
    bool guessed = false;     // another level than plain level-1 chapters was taken, or one was left out
};

// Rewrites the top-level headings of a manuscript fragment: the chosen level
// becomes h1, levels above it h1 parts (a single heading opening the book is
// its title and goes to `title` when that is empty), levels below it h2 to
// h6. Every h1 keeps its source level in `data-level`. A fragment in the
// anthology shape (a part heading at level 1 followed by level-2 stories) is
// left alone: manuscript import reads that shape itself.
ChapterLevel chooseChapterLevel(html::Node& root, std::string& title);

// {level, levels} as the book keeps it (`chapterLevel`), null when nothing
// was guessed.
json::Json chapterLevelJson(const ChapterLevel& found);

// The book's imported elements regrouped so that chapters come from source
// level `level` (one of the book's `chapterLevel.levels`): chapters become
// parts or headings inside chapters, or headings become chapters, and the
// book's `chapterLevel` follows. Answers the count of chapters, or -1 when
// the book has no such level.
int relevelBook(json::Json& book, int level);

}  // namespace orvelle::import
