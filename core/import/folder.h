// Importing a folder or many dropped files: which of them are books, a rough
// word count of each without converting it, and the proposal the author
// confirms before anything comes in.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::import {

// True when a file or folder name holds a word that marks notes ("Plot
// outline", "characters", "to-do"), read whole-word in any case with "_",
// "." and "-" as spaces.
bool isNotesName(std::string_view name);

// The rough word count of a file by its kind; nothing for packages, ebooks,
// book files and files over 20 000 000 bytes, or when the file can't be read.
std::optional<std::size_t> roughWords(std::string_view name, std::string_view bytes);

struct LooseFiles {
    std::vector<std::string> files;  // relative paths of book-like files
    int other = 0;                   // other items, Scrivener packages among them
};
// The book-like files among a folder's relative paths (importLoose): hidden,
// temporary, "__MACOSX" and "Orvelle Backups" parts and files inside .scriv
// or .vellum packages are skipped; ".zip" only at the top level.
LooseFiles collectLoose(const std::vector<std::string>& paths);

struct FolderFile {
    std::string rel;
    std::string bytes;
    bool readable = true;
};
struct LibraryBook {
    std::string title;
    std::string language;
    std::string editionLabel;
};
struct FolderRow {
    std::string rel;
    std::string name;
    std::optional<std::size_t> words;
    bool ticked = false;
    bool notes = false;
    bool shortFile = false;
    std::string reason;  // why it is not ticked
};
// The proposal (sortFolder): rows ordered by series, number and name, ticked
// unless unreadable, notes, short, a second copy or already in the library.
std::vector<FolderRow> sortFolder(const std::vector<FolderFile>& files, const std::vector<LibraryBook>& library);

}  // namespace orvelle::import
