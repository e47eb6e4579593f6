/*
 * Resolves where new book files go: the path stored in the config file, re-checked as a folder on
 * each call, else the default under the documents folder or the temporary folder. chosen() only
 * parses and validates the stored JSON string. current() and record() add a live folder check on
 * top of it, so an unreachable choice falls back to the default without being forgotten. choose()
 * either deletes the stored choice or shows a folder dialog and stores the answer; it removes the
 * file instead when the answer is the default.
 */
#include "host/books_folder.h"

#include <sys/stat.h>

#include "host/dialogs.h"
#include "host/file_paths.h"

namespace orvelle::host {

bool isFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder; any stat failure,
    // such as a missing path, gives false.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

BooksFolder::BooksFolder(const HostPaths& paths) : paths_(paths) {}

std::string BooksFolder::defaultFolder() const {
    return joinPath(paths_.documents.empty() ? paths_.tempFolder : paths_.documents, BOOKS_FOLDER_NAME);
}

std::optional<std::string> BooksFolder::chosen() const {
    auto text = readConfigFile(paths_, BOOKS_FOLDER_FILE);
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    const std::string& path = parsed->get_ref<const std::string&>();
    if (!isFullPath(path)) return std::nullopt;
    return path;
}

std::string BooksFolder::current() const {
    auto choice = chosen();
    return choice && isFolder(*choice) ? *choice : defaultFolder();
}

json::Json BooksFolder::record() const {
    auto choice = chosen();
    // Having no choice counts as reachable because the default is then current, so reachable is
    // false only for a stored path that is not a folder now.
    bool reachable = !choice || isFolder(*choice);
    json::Json out = json::Json::object();
    out["path"] = choice && reachable ? *choice : defaultFolder();
    out["chosen"] = choice ? json::Json(*choice) : json::Json(nullptr);
    out["reachable"] = reachable;
    out["default"] = defaultFolder();
    return out;
}

Result<json::Json> BooksFolder::choose(bool reset, Dialogs& dialogs) {
    if (reset) {
        (void)removeConfigFile(paths_, BOOKS_FOLDER_FILE);
        return json::Json(defaultFolder());
    }
    std::string start = current();
    auto picked = dialogs.pickFolder(FolderDialog{isFolder(start) ? start : std::string()});
    if (!picked) return fail(picked.error());
    if (!*picked) return json::Json(nullptr);
    const std::string& folder = **picked;
    if (fileName(folder) == BACKUPS_FOLDER_NAME)
        return fail("That’s a backups folder: choose the folder the books should go in.");
    // The default is used by the absence of a choice, so choosing it again
    // leaves nothing behind that could go stale.
    Status kept = samePath(folder, defaultFolder()) ? removeConfigFile(paths_, BOOKS_FOLDER_FILE)
                                                     : writeConfigFile(paths_, BOOKS_FOLDER_FILE, json::stringify(folder));
    if (!kept) return fail("Couldn’t keep the choice: " + kept.error());
    return json::Json(folder);
}

}  // namespace orvelle::host
