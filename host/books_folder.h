// The books folder: where new book files go. The user's choice lives in
// "books-folder.json"; while a chosen folder cannot be reached (an unplugged
// drive, a cloud folder not synced yet) the default "Orvelle Books" in the
// documents folder is current, and the choice comes back by itself.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "host/config.h"

namespace orvelle::host {

class Dialogs;

inline constexpr std::string_view BOOKS_FOLDER_FILE = "books-folder.json";
inline constexpr std::string_view BOOKS_FOLDER_NAME = "Orvelle Books";

class BooksFolder {
public:
    explicit BooksFolder(const HostPaths& paths);

    // The documents folder (else the temporary-files folder) joined with
    // "Orvelle Books". Not created here.
    std::string defaultFolder() const;
    // The choice in "books-folder.json": one JSON text holding an absolute path.
    std::optional<std::string> chosen() const;
    // The chosen folder when it exists as a folder, else the default.
    std::string current() const;
    // {"path", "chosen", "reachable", "default"}
    json::Json record() const;

    // ov_choose_books_folder: with reset, forgets the choice and answers the
    // default; otherwise asks for a folder (null when cancelled) and keeps it.
    Result<json::Json> choose(bool reset, Dialogs& dialogs);

private:
    const HostPaths& paths_;
};

bool isFolder(const std::string& path);  // follows symbolic links

}  // namespace orvelle::host
