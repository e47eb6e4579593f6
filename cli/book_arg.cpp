/*
 * Turns a command-line path into a book. The bytes are read once and told apart as a zipped book
 * file or as JSON, then read by the matching reader, and every book that comes back has its
 * defaults filled in. On any failure the sentence goes to the given stream, the caller's `code` is
 * set and no book is returned.
 */
#include "cli/book_arg.h"

#include <iostream>
#include <string_view>
#include <utility>

#include "cli/cli.h"
#include "core/model/book.h"
#include "core/model/book_file.h"

namespace orvelle::cli {

bool isBookFilePath(const std::string& path) {
    constexpr std::string_view EXTENSION = ".orvelle";
    if (path.size() < EXTENSION.size()) return false;
    std::string tail = path.substr(path.size() - EXTENSION.size());
    // Only ASCII A–Z are lowered, so "Draft.ORVELLE" matches; a path shorter than the
    // eight-character extension was already refused above.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == EXTENSION;
}

bool isBookFileData(const std::string& path, const std::string& bytes) {
    // A book file written under another name (`import -o book.json`) is
    // still a book file: its zip signature says so.
    return isBookFilePath(path) || (bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0);
}

std::optional<json::Json> readBookArg(const std::string& path, int& code, std::ostream& err) {
    auto complain = [&err](const std::string& sentence, int exitCode) {
        err << sentence << "\n";
        return exitCode;
    };
    auto bytes = readFile(path);
    if (!bytes) {
        code = complain("Orvelle couldn’t read “" + path + "”.", EXIT_USAGE);
        return std::nullopt;
    }
    std::optional<json::Json> book;
    if (isBookFileData(path, *bytes)) {
        auto file = model::readBookFile(std::move(*bytes), path);
        if (!file) {
            code = complain(file.error(), EXIT_FAILED);
            return std::nullopt;
        }
        book = std::move(file->book);
    } else {
        auto data = json::parse(*bytes);
        book = data ? model::migrate(std::move(*data)) : std::nullopt;
    }
    // Parsed JSON that is not an object, such as a list, is refused with the same sentence as a
    // failed parse or a failed migration.
    if (!book || !book->is_object()) {
        code = complain("That book couldn’t be read.", EXIT_FAILED);
        return std::nullopt;
    }
    model::ensureDefaults(*book);
    return book;
}

std::optional<json::Json> readBookArg(const std::string& path, int& code) { return readBookArg(path, code, std::cerr); }

}  // namespace orvelle::cli
