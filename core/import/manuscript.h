// Manuscripts becoming books: the dispatch by file kind, cutting a
// converter's HTML into elements with their types and titles, the guesses of
// title, language, series and edition from text and file names, the new book
// itself, the report of a batch of files, and adding a file's chapters to an
// open book.
//
// The engine makes the book; the page owns the library, so the duplicate
// question, saving and indexing stay with the caller.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/import/convert.h"
#include "core/import/package.h"

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

using json::Json;

// --- cutting into elements -----------------------------------------------------

struct HeadingClass {
    std::string type = "chapter";
    std::string title;
    bool numbered = true;
};
// What a heading's text says the element is ("Chapter 3: Arrival" is chapter 3
// titled Arrival; "Acknowledgements" the acknowledgments page).
HeadingClass classifyHeading(std::string_view text);

// The elements of a manuscript's HTML, cut at its level-1 headings (and
// level-2 ones in an anthology). Each is a new element record; text-kind
// elements carry canonical content HTML with review marks kept.
Json splitDocument(std::string_view html);
// The same over a parsed fragment's top-level children, which it may take
// out of `root` as it goes.
Json splitDocument(html::Node& root);

// What manuscriptElements found besides the elements.
struct Found {
    Json notes = Json::object();       // note id → {kind, html}
    Json headImages = Json::object();  // key → {src, alt}
    Json chapterLevel;                 // the heading level guessed for chapters (chapterLevelJson), or null
};
// The elements of a conversion record, or an empty list when it has no text.
// Fills the record's title and author from its title-page lines when empty.
Json manuscriptElements(ConvertResult& conv, Found& found);

// hashText: djb2 over UTF-16 units in base 36, a colon and the length.
std::string hashText(std::string_view text);
// The text an element's importText hashes: tags and &nbsp; as spaces,
// white space runs collapsed, trimmed.
std::string importPlainText(std::string_view html);

// --- guesses from text and names -------------------------------------------------

// Language code of a text from its commonest words, or "" when unsure.
std::string guessLanguage(std::string_view text);
// The code of the first word of a name that is a language's name ("French", "svenska").
std::string languageFromName(std::string_view name);
// A code or name as one of the known codes ("en-GB" → "en", "nb" → "no"), or "".
std::string languageCode(std::string_view value);
// The file's own regional tag ("en_gb" as "en-GB") when it is a well-formed
// tag of the language `code`, else "".
std::string regionalLanguage(std::string_view value, std::string_view code);
// A book title from a file name: extension, edition words and the language
// named in it dropped.
std::string titleFromFileName(std::string_view name);

struct SeriesGuess {
    std::string series;
    std::string number;
    std::string title;
};
std::optional<SeriesGuess> seriesFromName(std::string_view name);
// "Large Print", "Paperback", "Hardcover", "Print" or "".
std::string editionFromNames(const std::vector<std::string>& names);

// --- importing files -------------------------------------------------------------

// The lower-cased extension of a file name, without the dot ("" without one).
std::string extensionOf(std::string_view name);
// True when a converter reads files of this extension.
bool isManuscriptExtension(std::string_view ext);

// The conversion record of a manuscript file, with the sentence the author
// sees when it can't be made (empty file, unknown kind, damaged file, picture).
Result<ConvertResult> convertFile(std::string_view name, std::string_view bytes, const ConvertOptions& options = {});

struct ImportOptions {
    std::int64_t nowMs = 0;  // the import time; 0 means now
    ConvertOptions convert;
};

struct ImportedBook {
    Json book;
    Json userFonts = Json::object();  // fonts a book file carried (id → {name, cat, files})
    std::string message;   // what the author is told when the file came alone
    std::vector<std::string> notes;  // what the converter read past, for the import's report
    int chapters = 0;
    int others = 0;
};

// A book from a conversion record (importManuscript): elements, notes,
// heading pictures, title, author, language, series, edition, front matter,
// comments linked and an Endnotes page when needed; cleaned by the sanitiser.
Result<ImportedBook> importManuscript(ConvertResult conv, std::string_view fileName, std::string_view extension,
                                      const ImportOptions& options = {});

// Results of one import command.
struct ImportBatch {
    std::vector<std::string> done;       // titles imported
    std::vector<std::string> ids;
    std::vector<std::string> failed;     // names of files that added nothing
    std::vector<std::string> reasons;
    std::vector<std::string> notes;
    std::vector<std::string> summaries;
    bool backup = false;
    Json toJson() const;
};

// One file as books (a manuscript, a book file, or every book of a library
// backup). Failures go into the batch's reasons when there is one.
Result<std::vector<ImportedBook>> importFile(std::string_view name, std::string_view bytes, ImportBatch* batch,
                                             const ImportOptions& options = {});

// The books of a package folder's files, as from a zip of it: a Scrivener
// project when it holds a .scrivx file, else a Vellum book. Failures go into
// the batch's reasons when there is one.
Result<std::vector<ImportedBook>> importPackage(std::string_view name, const PackageFiles& files, ImportBatch* batch,
                                                const ImportOptions& options = {});

// The report of a batch (importSummary): {kind: "none" | "message" | "box",
// title, text, lines}.
Json importSummary(const ImportBatch& batch, std::size_t asked, bool opening);

struct AddedChapters {
    Json book;
    int at = 0;           // index of the first added element
    int count = 0;
    std::string message;
};
// A manuscript's chapters added to an open book after the selected element
// (-1 for none), with its notes and heading pictures.
Result<AddedChapters> addChaptersFromFile(Json book, int selected, std::string_view name, std::string_view bytes,
                                          const ImportOptions& options = {});

}  // namespace orvelle::import
