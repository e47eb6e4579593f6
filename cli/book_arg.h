// The book a subcommand names on its command line.
#pragma once
#include <optional>
#include <string>

#include "core/base/json.h"

namespace orvelle::cli {

// Whether a path names a book file (".orvelle", in any case); anything
// else is read as the JSON of a book.
bool isBookFilePath(const std::string& path);

// Reads a book file or the JSON of a book, migrated and with its defaults.
// When it can't, the sentence is printed on standard error, `code` holds the
// exit code and nothing comes back.
std::optional<json::Json> readBookArg(const std::string& path, int& code);

}  // namespace orvelle::cli
