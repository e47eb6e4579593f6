// The book a subcommand names on its command line.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>

#include "core/base/json.h"

namespace orvelle::cli {

// Whether a path names a book file (".orvelle", in any case); anything
// else is read as the JSON of a book.
bool isBookFilePath(const std::string& path);
// Whether bytes read from `path` are a book file: by its extension, or by
// the zip signature of one written under another name.
bool isBookFileData(const std::string& path, const std::string& bytes);

// Reads a book file or the JSON of a book, migrated and with its defaults.
// When it can't, the sentence is printed on standard error, `code` holds the
// exit code and nothing comes back.
std::optional<json::Json> readBookArg(const std::string& path, int& code);
// The same, with the sentence written to `err` (a run of several books
// prints each book's messages together, after its path).
std::optional<json::Json> readBookArg(const std::string& path, int& code, std::ostream& err);

}  // namespace orvelle::cli
