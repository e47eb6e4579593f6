// The file dialogs and showing a file in the file manager.
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "host/atomic_write.h"
#include "host/books_folder.h"
#include "host/chosen_files.h"
#include "host/dialogs.h"
#include "host/file_names.h"
#include "host/file_paths.h"
#include "host/files.h"
#include "host/folder_scan.h"
#include "host/real_paths.h"

namespace orvelle::host {
namespace {

// The extensions offered by the open dialog's single "Books" filter, written without dots.
const std::vector<std::string> OPEN_EXTENSIONS = {"orvelle", "json", "vellum", "scriv", "zip",      "epub",
                                                  "docx",    "odt",  "rtf",    "md",    "markdown", "txt",
                                                  "text",    "html", "htm",    "xhtml"};

}  // namespace

Status BookFiles::reveal(const std::string& path) const {
    if (!isFullPath(path)) return fail("Not a full path");
    // Paths with dot components are refused first; otherwise the path must be one that mayRead
    // accepts, a backup copy, or an existing folder.
    if (hasDotComponent(path) || (!mayRead(path) && !isBackupCopyPath(path) && !isFolder(path)))
        return fail(allowListText(path));
    // realpath resolves links and relative parts so the file manager gets the real file; the
    // buffer it returns is malloc'd, which is why the deleter is free.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return fail("Couldn’t show " + path + ": " + systemError(errno));
    return fileManager_.showItem(real.get());
}

Result<std::optional<std::vector<std::string>>> BookFiles::pickOpen() {
    std::string start = booksFolder_.current();
    // A start folder that does not exist is passed as empty, which leaves the choice to the
    // dialog.
    OpenDialog dialog{isFolder(start) ? start : std::string(), FileFilter{"Books", OPEN_EXTENSIONS}, true};
    auto picked = dialogs_.pickOpen(dialog);
    if (!picked) return fail(picked.error());
    if (*picked)
        for (const std::string& path : **picked) chosen_.remember(path);
    return std::move(*picked);
}

Result<std::optional<std::string>> BookFiles::pickSave(std::string_view name, const std::optional<std::string>& folder) {
    std::string cleaned = cleanFileName(name);
    std::string extension = fileExtension(cleaned);
    bool isBook = equalsIgnoringAsciiCase(extension, BOOK_EXTENSION);
    SaveDialog dialog;
    dialog.suggestedName = cleaned;
    // The filter offers only the suggested name's own extension, labelled "Orvelle book" when it
    // is a book.
    if (!extension.empty()) dialog.filter = FileFilter{isBook ? "Orvelle book" : extension, {extension}};
    // The caller's folder is used only when it is full, has no dot components and exists as a
    // folder; otherwise the books folder is tried.
    if (folder && isFullPath(*folder) && !hasDotComponent(*folder) && isFolder(*folder)) {
        dialog.startFolder = *folder;
    } else {
        std::string books = booksFolder_.current();
        if (isBook) (void)makeFolders(books);  // a folder that can't be made is simply not offered
        if (isFolder(books)) dialog.startFolder = books;
    }
    auto picked = dialogs_.pickSave(dialog);
    if (!picked) return fail(picked.error());
    if (!*picked) return std::optional<std::string>();
    std::string path = **picked;
    // A name typed without an extension gets the suggested one: "Notes" with suggested "Draft.md"
    // becomes "Notes.md".
    if (fileExtension(fileName(path)).empty() && !extension.empty()) path += "." + extension;
    chosen_.remember(path);
    return std::optional<std::string>(path);
}

Result<json::Json> BookFiles::pickFolder() {
    std::string start = booksFolder_.current();
    auto picked = dialogs_.pickFolder(FolderDialog{isFolder(start) ? start : std::string()});
    if (!picked) return fail(picked.error());
    if (!*picked) return json::Json(nullptr);
    FolderScan scan = scanFolder(**picked);
    json::Json files = json::Json::array();
    for (const ScannedItem& item : scan.files) {
        // Scanned files are allowed for this run only, unlike paths picked one by one.
        chosen_.rememberForRun(item.path);
        json::Json record = json::Json::object();
        record["rel"] = item.rel;
        record["path"] = item.path;
        record["size"] = item.size;
        files.push_back(std::move(record));
    }
    json::Json out = json::Json::object();
    out["name"] = scan.name;
    out["files"] = std::move(files);
    out["other"] = scan.other;
    return out;
}

}  // namespace orvelle::host
