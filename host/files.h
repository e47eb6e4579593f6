// The book-file commands: reading, writing with a stamp check and a backup,
// stamps, existence, new and moved book files, showing a file in the file
// manager, and the file dialogs. All of them obey one rule about which paths
// the page may touch: book files in the default books folder, anything in the
// folder the user chose for books, and the files the user chose.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/commands/registry.h"
#include "host/path_locks.h"
#include "host/platform.h"
#include "host/real_paths.h"

namespace orvelle::host {

class Backups;
class BooksFolder;
class ChosenFiles;
class Dialogs;

// A write header's value: counted only when made of visible ASCII and tabs,
// then percent-decoded and read as UTF-8 (malformed sequences as U+FFFD).
std::optional<std::string> writeHeader(const std::map<std::string, std::string>& headers, std::string_view name);
// "x-limit" in megabytes to bytes: an unsigned decimal with an optional "+";
// anything else means 50 MB; 0 means no limit.
std::uint64_t backupLimitFrom(const std::optional<std::string>& megabytes);

class BookFiles {
public:
    BookFiles(ChosenFiles& chosen, const BooksFolder& booksFolder, Backups& backups, Trash& trash,
              FileManager& fileManager, Dialogs& dialogs);

    // The access rule, applied to the path once it is resolved
    // (real_paths.h): a path with "." or ".." never passes; the folders on the
    // way are compared by their real paths; a symbolic link is judged by its
    // own name and folder, and followed only where it leads to a book file,
    // to something the rule allows in its own right, or when the user chose
    // the link itself. Reading also needs a regular file, or a ".scriv" or
    // ".vellum" package folder the user chose.
    bool mayRead(std::string_view path) const;
    bool mayWrite(std::string_view path) const;

    // ov_read: the file's bytes, or a folder as a stored ZIP.
    Result<commands::Bytes> read(const std::string& path) const;
    // ov_write: {"backup", "trashed", "stamp"}. When the book was stored but
    // its backup copy failed, the write still answers its new stamp, with the
    // backup's failure under "backupError".
    Result<json::Json> write(const std::string& body, const std::map<std::string, std::string>& headers);
    // ov_stamp
    Result<std::optional<std::string>> stamp(const std::string& path) const;
    // ov_exists: false only when the file is surely gone.
    bool exists(const std::string& path) const;
    // ov_new_path: a free name in the books folder, never handed out twice.
    Result<std::string> newPath(std::string_view title);
    // ov_move_book: copies a book (and its backups) into the books folder,
    // checks the copy, then moves the old one to the Trash.
    Result<std::string> moveBook(const std::string& path);
    // ov_reveal
    Status reveal(const std::string& path) const;

    Result<std::optional<std::vector<std::string>>> pickOpen();
    Result<std::optional<std::string>> pickSave(std::string_view name, const std::optional<std::string>& folder);
    // {"name", "files", "other"} or null when cancelled.
    Result<json::Json> pickFolder();

    // Removes leftover temporary files of interrupted saves, last changed a
    // day or more before now, from the books folder (and the default one).
    std::size_t sweepLeftovers(std::int64_t now) const;

private:
    enum class Access { Read, Write };
    // The resolved path when the page may touch it.
    std::optional<RealPath> allowed(std::string_view path, Access access) const;
    // A book file in the default books folder, or anything in the chosen one
    // (named: a resolved path).
    bool inBooksFolder(std::string_view named) const;
    std::string allowListText(const std::string& path) const;

    ChosenFiles& chosen_;
    const BooksFolder& booksFolder_;
    Backups& backups_;
    Trash& trash_;
    FileManager& fileManager_;
    Dialogs& dialogs_;
    PathLocks locks_;
};

}  // namespace orvelle::host
