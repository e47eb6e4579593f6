// The access rule, reading, writing, stamps and existence.
#include "host/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "core/base/text.h"
#include "host/atomic_write.h"
#include "host/backups.h"
#include "host/books_folder.h"
#include "host/chosen_files.h"
#include "host/file_paths.h"
#include "host/file_read.h"
#include "host/folder_package.h"
#include "host/stamps.h"

namespace orvelle::host {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool isBackupReason(std::string_view reason) { return reason == "save" || reason == "close" || reason == "auto"; }

// A ".scriv" or ".vellum" application package: the only folders ov_read packs.
bool isPackageFolder(std::string_view path) {
    std::string extension = fileExtension(fileName(path));
    return equalsIgnoringAsciiCase(extension, "scriv") || equalsIgnoringAsciiCase(extension, "vellum");
}

// How old a leftover temporary file must be before the start-up sweep takes it.
constexpr std::int64_t LEFTOVER_AGE = 86'400;

}  // namespace

std::optional<std::string> writeHeader(const std::map<std::string, std::string>& headers, std::string_view name) {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    for (unsigned char c : it->second)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    return text::toValidUtf8(percentDecode(it->second));
}

std::uint64_t backupLimitFrom(const std::optional<std::string>& megabytes) {
    constexpr std::uint64_t MEGABYTE = 1'048'576;
    if (!megabytes) return DEFAULT_BACKUP_LIMIT;
    std::string_view digits = *megabytes;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return DEFAULT_BACKUP_LIMIT;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return DEFAULT_BACKUP_LIMIT;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return DEFAULT_BACKUP_LIMIT;
        value = value * 10 + digit;
    }
    // A limit beyond what any disk holds is no limit to speak of; it saturates
    // rather than wrapping round to a tiny one.
    if (value > std::numeric_limits<std::uint64_t>::max() / MEGABYTE) return std::numeric_limits<std::uint64_t>::max();
    return value * MEGABYTE;
}

BookFiles::BookFiles(ChosenFiles& chosen, const BooksFolder& booksFolder, Backups& backups, Trash& trash,
                     FileManager& fileManager, Dialogs& dialogs)
    : chosen_(chosen),
      booksFolder_(booksFolder),
      backups_(backups),
      trash_(trash),
      fileManager_(fileManager),
      dialogs_(dialogs) {}

bool BookFiles::inBooksFolder(std::string_view named) const {
    auto folder = parentFolder(named);
    if (!folder) return false;
    if (isBookFile(named) && samePath(*folder, realFolder(booksFolder_.defaultFolder()))) return true;
    // A choice with "." or ".." can only come from editing the file by hand;
    // it counts for nothing here rather than for whatever it resolves to.
    auto chosenFolder = booksFolder_.chosen();
    return chosenFolder && !hasDotComponent(*chosenFolder) && samePath(*folder, realFolder(*chosenFolder));
}

std::optional<RealPath> BookFiles::allowed(std::string_view path, Access access) const {
    if (!isFullPath(path)) return std::nullopt;
    auto resolved = resolvePath(path);
    if (!resolved) return std::nullopt;
    // The user chose this very item, spelled as the page sends it or as it lies on disk.
    bool userChose = chosen_.contains(path) || chosen_.contains(resolved->named);
    if (!userChose && !inBooksFolder(resolved->named)) return std::nullopt;
    if (resolved->link && resolved->kind != RealPath::Kind::Missing) {
        // A link found in a books folder is followed only to a book file or to
        // something the rule allows anyway: a link the user made there for
        // other reasons ("notes.txt" to a file in ~/.ssh) leads nowhere.
        bool fit = userChose || isBookFile(resolved->real) || chosen_.contains(resolved->real) ||
                   inBooksFolder(resolved->real);
        if (!fit) return std::nullopt;
    }
    if (access == Access::Read) {
        // Devices and pipes are never read (a pipe would hold the read forever);
        // a folder is read whole only when it is a package the user picked.
        if (resolved->kind == RealPath::Kind::Other) return std::nullopt;
        if (resolved->kind == RealPath::Kind::Folder &&
            !(isPackageFolder(resolved->real) && (userChose || chosen_.contains(resolved->real))))
            return std::nullopt;
    }
    return resolved;
}

bool BookFiles::mayWrite(std::string_view path) const { return allowed(path, Access::Write).has_value(); }

bool BookFiles::mayRead(std::string_view path) const { return allowed(path, Access::Read).has_value(); }

std::string BookFiles::allowListText(const std::string& path) const {
    return "Orvelle may only open files you chose: " + path;
}

Result<commands::Bytes> BookFiles::read(const std::string& path) const {
    if (!isFullPath(path)) return fail("Not a full path");
    auto target = allowed(path, Access::Read);
    if (!target) return fail(allowListText(path));
    if (target->kind == RealPath::Kind::Folder) {
        auto zip = packFolder(target->real);
        if (!zip) return fail(zip.error() == PACKAGE_TOO_BIG ? zip.error() : "Couldn’t open " + path + ": " + zip.error());
        return commands::Bytes{std::move(*zip), "application/zip"};
    }
    auto bytes = readWholeFile(target->real);
    if (!bytes) return fail("Couldn’t open " + path + ": " + bytes.error());
    return commands::Bytes{std::move(*bytes)};
}

Result<json::Json> BookFiles::write(const std::string& body, const std::map<std::string, std::string>& headers) {
    // A call with JSON arguments arrives without a body; an empty write would
    // only ever truncate a book.
    if (body.empty()) return fail("Nothing to save");
    std::string path = writeHeader(headers, "x-path").value_or("");
    if (!isFullPath(path)) return fail("Not a full path");
    if (pathComponents(path).empty()) return fail("No folder");  // "/": nothing to name, nothing to allow
    auto target = allowed(path, Access::Write);
    if (!target) return fail(allowListText(path));
    // Through a link the bytes go beside the file it leads to, which keeps
    // the link (and a synced folder behind it) working. A link that leads
    // nowhere, or to a folder, is not replaced by a file of ours.
    if (target->link && target->kind != RealPath::Kind::File)
        return fail("Couldn’t write " + path + ": " +
                    systemError(target->kind == RealPath::Kind::Missing ? ENOENT : EISDIR));
    const std::string& where = target->real;

    // Check, store and backup under the real file's lock: two windows writing
    // one book (by any spelling) take turns, so neither passes the check
    // against a stamp the other is about to change.
    auto guard = locks_.lock(where);
    std::string expect = writeHeader(headers, "x-expect").value_or("");
    if (!expect.empty())
        if (auto current = stampOf(where); current && *current != expect) return fail("changed elsewhere:" + *current);
    if (auto stored = storeAtomically(where, body, path); !stored) return fail(stored.error());

    auto stamp = stampOf(where);
    json::Json answer = json::Json::object();
    answer["backup"] = nullptr;
    answer["trashed"] = 0;
    answer["stamp"] = stamp ? json::Json(*stamp) : json::Json(nullptr);
    std::string reason = writeHeader(headers, "x-backup").value_or("");
    // The copies go beside the book as the user sees it, where the backups
    // dialog looks for them.
    if (isBackupReason(reason) && isBookFile(target->named)) {
        auto made = backups_.make(target->named, reason, writeHeader(headers, "x-label").value_or(""),
                                  backupLimitFrom(writeHeader(headers, "x-limit")));
        if (made) {
            if (made->path) answer["backup"] = *made->path;
            answer["trashed"] = made->trashed;
        } else {
            // The book itself is stored: the page must learn its new stamp,
            // or it would later take its own file for a change made elsewhere.
            answer["backupError"] = made.error();
        }
    }
    return answer;
}

Result<std::optional<std::string>> BookFiles::stamp(const std::string& path) const {
    if (!isFullPath(path)) return fail("Not a full path");
    auto target = allowed(path, Access::Read);
    if (!target) return fail(allowListText(path));
    return stampOf(target->real);
}

bool BookFiles::exists(const std::string& path) const {
    // The page stops writing a book whose file is gone, so only an answer of
    // "no such file" counts; a permission error or a network share's
    // time-out says nothing about the file.
    if (!isFullPath(path)) return true;
    auto target = allowed(path, Access::Read);
    if (!target) return true;
    struct stat info {};
    if (::stat(target->real.c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

std::size_t BookFiles::sweepLeftovers(std::int64_t now) const {
    // A books folder and each book's folder of backup copies, where copies
    // are written the same way.
    auto sweep = [now](const std::string& books) {
        std::size_t removed = sweepLeftoverTemporaries(books, now, LEFTOVER_AGE);
        std::string backups = joinPath(books, BACKUPS_FOLDER_NAME);
        std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(backups.c_str()), &::closedir);
        if (!dir) return removed;
        std::vector<std::string> folders;
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            struct stat info {};
            std::string path = joinPath(backups, name);
            if (name != "." && name != ".." && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                folders.push_back(path);
        }
        for (const std::string& folder : folders) removed += sweepLeftoverTemporaries(folder, now, LEFTOVER_AGE);
        return removed;
    };
    std::string current = booksFolder_.current(), fallback = booksFolder_.defaultFolder();
    std::size_t removed = sweep(current);
    if (!samePath(current, fallback)) removed += sweep(fallback);
    return removed;
}

}  // namespace orvelle::host
