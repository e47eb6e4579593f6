/*
 * Lists the importable items in a chosen folder without recursion, using a stack of folders, each
 * tagged with its depth and its path relative to the chosen one. Every entry becomes either an
 * item (a manuscript or book file, or a package folder kept as one item sized by treeSize) or a
 * count under other. Hidden names are skipped without counting. The item list is capped, then
 * sorted by relative path.
 */
#include "host/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// Checked before each addition, so the list never passes 2000; matching files found after that go
// to other.
constexpr std::size_t MAX_ITEMS = 2000;
// Folders at this level below the chosen one are read; folders found in them are not entered.
constexpr int DEEPEST_LEVEL = 6;

constexpr std::string_view FILE_EXTENSIONS[] = {"vellum", "scriv", "orvelle", "epub", "docx", "odt", "rtf",
                                                "md", "markdown", "txt", "text", "html", "htm", "xhtml"};

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isHidden(std::string_view name) {
    // Names starting with "." or "~$", the backups folder and "__MACOSX" are dropped silently
    // rather than counted in other.
    return name.substr(0, 1) == "." || name.substr(0, 2) == "~$" || name == BACKUPS_FOLDER_NAME || name == "__MACOSX";
}

// The total size of the regular files below a package folder.
std::uint64_t treeSize(const std::string& root) {
    // Unreadable folders and entries are skipped rather than failing, so the total can come out
    // short; links are not followed, so they add nothing.
    std::uint64_t total = 0;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
        if (!dir) continue;
        while (dirent* item = ::readdir(dir.get())) {
            std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string path = joinPath(folder, name);
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) pending.push_back(std::move(path));
            else if (S_ISREG(info.st_mode)) total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

}  // namespace

FolderScan scanFolder(const std::string& folder) {
    FolderScan scan;
    scan.name = fileName(folder);
    struct Pending {
        std::string path, rel;
        int level;
    };
    // The chosen folder is level 0; a folder pushed from level n gets n + 1.
    std::vector<Pending> pending{{folder, "", 0}};
    while (!pending.empty()) {
        Pending current = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<DIR, DirClose> dir(::opendir(current.path.c_str()));
        if (!dir) continue;
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == ".." || isHidden(name)) continue;
            std::string path = joinPath(current.path, name);
            std::string rel = current.rel.empty() ? name : current.rel + "/" + name;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                ++scan.other;
                continue;
            }
            // A linked file counts like the file; a linked folder is not
            // entered, since a link to "/" or to a parent would walk far
            // beyond what the user chose.
            bool linked = S_ISLNK(info.st_mode);
            // stat follows the link: a link that leads nowhere counts as other, and otherwise info
            // now describes the target.
            if (linked && ::stat(path.c_str(), &info) != 0) {
                ++scan.other;
                continue;
            }
            // Lowercased so that "Draft.DOCX" matches "docx" in the list.
            std::string extension = lowerAscii(fileExtension(name));
            bool full = scan.files.size() >= MAX_ITEMS;
            if (S_ISDIR(info.st_mode) && linked) {
                ++scan.other;
            } else if (S_ISDIR(info.st_mode)) {
                // A package is one item and is never entered; once the list is full, it is handled
                // like an ordinary folder and walked if the level allows.
                if ((extension == "scriv" || extension == "vellum") && !full) {
                    scan.files.push_back({rel, path, treeSize(path)});
                } else if (current.level < DEEPEST_LEVEL) {
                    pending.push_back({path, rel, current.level + 1});
                } else {
                    ++scan.other;
                }
            } else if (S_ISREG(info.st_mode) && !full &&
                       std::find(std::begin(FILE_EXTENSIONS), std::end(FILE_EXTENSIONS), extension) !=
                           std::end(FILE_EXTENSIONS)) {
                scan.files.push_back({rel, path, static_cast<std::uint64_t>(info.st_size)});
            } else {
                ++scan.other;
            }
        }
    }
    // std::string comparison goes byte by byte, so "B.txt" sorts before "a.txt".
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ScannedItem& a, const ScannedItem& b) { return a.rel < b.rel; });
    return scan;
}

}  // namespace orvelle::host
