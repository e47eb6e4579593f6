// New book paths and moving books into the books folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "host/atomic_write.h"
#include "host/backups.h"
#include "host/books_folder.h"
#include "host/chosen_files.h"
#include "host/file_names.h"
#include "host/file_paths.h"
#include "host/file_read.h"
#include "host/files.h"

namespace orvelle::host {
namespace {

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// lstat is used, so a link that leads nowhere still counts as taken.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// With n of 1 the base name is used as it is, e.g. "Notes.orvelle", and then "Notes 2.orvelle",
// "Notes 3.orvelle" and so on.
std::string numberedName(const std::string& base, int n) {
    std::string name = n == 1 ? base : base + " " + std::to_string(n);
    return name + "." + std::string(BOOK_EXTENSION);
}

// The regular files below a folder as (relative path, size), sorted;
// symbolic links are neither copied nor counted.
Result<std::vector<std::pair<std::string, std::uint64_t>>> listTree(const std::string& root) {
    // Depth-first walk using a stack of relative paths, where "" stands for root. Any folder or
    // entry that can't be read fails the whole listing.
    std::vector<std::pair<std::string, std::uint64_t>> files;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string rel = std::move(pending.back());
        pending.pop_back();
        std::string folder = rel.empty() ? root : joinPath(root, rel);
        std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
        if (!dir) return fail(systemError(errno));
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string childRel = rel.empty() ? name : rel + "/" + name;
            struct stat info {};
            if (::lstat(joinPath(folder, name).c_str(), &info) != 0) return fail(systemError(errno));
            if (S_ISDIR(info.st_mode)) pending.push_back(childRel);
            else if (S_ISREG(info.st_mode)) files.emplace_back(childRel, static_cast<std::uint64_t>(info.st_size));
        }
    }
    // Sorting makes two listings comparable whatever order readdir returns. Pairs compare by path
    // first, then by size.
    std::sort(files.begin(), files.end());
    return files;
}

// Copies the folder tree at from to to, making folders as needed.
Status copyTree(const std::string& from, const std::string& to) {
    if (auto made = makeFolders(to); !made) return fail("Couldn’t make the folder " + to + ": " + made.error());
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string rel = std::move(pending.back());
        pending.pop_back();
        std::string source = rel.empty() ? from : joinPath(from, rel);
        std::unique_ptr<DIR, DirClose> dir(::opendir(source.c_str()));
        if (!dir) return fail("Couldn’t read " + source + ": " + systemError(errno));
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string childRel = rel.empty() ? name : rel + "/" + name;
            std::string sourcePath = joinPath(from, childRel), targetPath = joinPath(to, childRel);
            struct stat info {};
            if (::lstat(sourcePath.c_str(), &info) != 0)
                return fail("Couldn’t read " + sourcePath + ": " + systemError(errno));
            if (S_ISDIR(info.st_mode)) {
                if (auto made = makeFolders(targetPath); !made)
                    return fail("Couldn’t make the folder " + targetPath + ": " + made.error());
                pending.push_back(childRel);
            } else if (S_ISREG(info.st_mode)) {
                if (auto failure = replaceFileWithCopy(targetPath, sourcePath))
                    return fail("Couldn’t write " + targetPath + ": " + failure->reason);
            }
        }
    }
    return ok();
}

// Removes what a failed move made: only ever the new copy and the backup
// folder made for it, both of which did not exist before the move.
void removeTree(const std::string& root) {
    struct stat info {};
    // lstat, so a link at root is unlinked and not followed.
    if (::lstat(root.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(root.c_str());
        return;
    }
    std::vector<std::string> folders{root};
    std::vector<std::string> order;
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        order.push_back(folder);
        std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
        // A folder that can't be opened keeps its contents, so its rmdir fails later and is
        // ignored.
        if (!dir) continue;
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string path = joinPath(folder, name);
            if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(path);
            else ::unlink(path.c_str());
        }
    }
    // Folders are removed deepest first, so children go before their parents. An rmdir that fails
    // leaves that folder in place.
    for (auto it = order.rbegin(); it != order.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace

Result<std::string> BookFiles::newPath(std::string_view title) {
    std::string folder = booksFolder_.current();
    if (auto made = makeFolders(folder); !made) return fail("Couldn’t make " + folder + ": " + made.error());
    std::string base = cleanFileName(title);
    // The loop goes on until a number gives a path that doesn't exist and that chosen_ accepts.
    for (int n = 1;; ++n) {
        std::string path = joinPath(folder, numberedName(base, n));
        // The file is made later by the page's first write, so a name handed
        // to one window is claimed here, not left for the next caller to take.
        if (pathExists(path) || !chosen_.claimNewPath(path)) continue;
        chosen_.remember(path);
        return path;
    }
}

Result<std::string> BookFiles::moveBook(const std::string& path) {
    if (!isFullPath(path)) return fail("Not a full path");
    // The source must pass the write access rule; when it doesn't, the page is shown
    // allowListText.
    auto source = allowed(path, Access::Write);
    if (!source) return fail(allowListText(path));
    if (!isBookFile(source->named) || source->kind != RealPath::Kind::File) return fail("Not a Orvelle book: " + path);
    // The item moved is the one the user chose: a link goes to the Trash as
    // a link, and the file it leads to stays where it is.
    const std::string& named = source->named;

    std::string folder = booksFolder_.current();
    // A book already in the books folder is not moved, and its path is returned unchanged.
    if (auto parent = parentFolder(named); parent && samePath(*parent, realFolder(folder))) {
        chosen_.remember(path);
        return path;
    }
    if (auto made = makeFolders(folder); !made) return fail("Couldn’t make " + folder + ": " + made.error());

    // The guard holds the source's lock until the function returns, over both the copy and the
    // trashing.
    auto sourceGuard = locks_.lock(source->real);
    std::string stem = fileStem(fileName(named));
    std::string destination, destinationBackups;
    // Both the book name and its backup folder must be free. This keeps the copy from merging into
    // old backups, and means an undo removes only what this move made.
    for (int n = 1;; ++n) {
        destination = joinPath(folder, numberedName(stem, n));
        // Without a backup folder this is "", which lstat reports as missing and removeTree leaves
        // alone.
        destinationBackups = backupFolderOf(destination).value_or("");
        if (pathExists(destination) || pathExists(destinationBackups) || !chosen_.claimNewPath(destination)) continue;
        break;
    }
    auto destinationGuard = locks_.lock(realFolder(folder) + "/" + fileName(destination));

    auto bytes = readWholeFile(named);
    if (!bytes) return fail("Couldn’t read " + path + ": " + bytes.error());
    // The moved book is exactly as private as it was.
    struct stat sourceInfo {};
    // stat follows a link, so the mode comes from the file actually read. When stat fails, 0666 is
    // used.
    unsigned mode = ::stat(named.c_str(), &sourceInfo) == 0 ? sourceInfo.st_mode & 0777 : 0666;
    if (auto stored = storeAtomically(destination, *bytes, {}, mode); !stored) return fail(stored.error());
    // Reads the new file back and compares every byte before anything is removed from the old
    // place.
    auto copy = readWholeFile(destination);
    if (!copy || *copy != *bytes) {
        removeTree(destination);
        removeTree(destinationBackups);
        return fail("The copy of " + path + " didn’t match, so the book was left where it is");
    }

    auto sourceBackups = backupFolderOf(named);
    bool hasBackups = sourceBackups && isFolder(*sourceBackups);
    if (hasBackups) {
        auto undo = [&] {
            removeTree(destination);
            removeTree(destinationBackups);
        };
        if (auto copied = copyTree(*sourceBackups, destinationBackups); !copied) {
            undo();
            return fail(copied.error());
        }
        // The trees must match in relative paths and sizes.
        auto before = listTree(*sourceBackups);
        auto after = listTree(destinationBackups);
        if (!before || !after || *before != *after) {
            undo();
            return fail("The backup copies of " + path + " didn’t copy whole, so the book was left where it is");
        }
    }

    // The original is trashed only after both copies are checked. If trashing fails, the book
    // exists in both places and the message names the new one.
    if (auto trashed = trash_.moveToTrash(named); !trashed)
        return fail("The book was copied to " + destination + ", but the old file couldn’t be moved to the Trash: " +
                    trashed.error());
    if (hasBackups) (void)trash_.moveToTrash(*sourceBackups);  // the book is safe in its new place either way
    // The new path is remembered and returned in place of the one the page passed in.
    chosen_.remember(destination);
    return destination;
}

}  // namespace orvelle::host
