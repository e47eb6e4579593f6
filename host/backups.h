// Backup copies of book files. Each save keeps a dated copy in
// "Orvelle Backups/<book name>/" beside the book; old copies are thinned so a
// book's backups don't grow without bound (all of the last day, then one a
// day, after 30 days one an ISO week, then a size limit taken from the
// oldest), and what thinning drops goes to the Trash, never straight away.
// Copies the user named, and the five newest, always stay.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "host/platform.h"

namespace orvelle::host {

class BooksFolder;

// Between the time and the label of a named copy: space, U+2605, space.
inline constexpr std::string_view BACKUP_STAR = " \u2605 ";
// An "auto" save makes a copy only when the newest is this old (seconds).
inline constexpr std::int64_t AUTO_BACKUP_GAP = 900;
inline constexpr std::uint64_t DEFAULT_BACKUP_LIMIT = 50ull * 1024 * 1024;

struct BackupCopy {
    std::string path;
    std::string name;        // file name without ".orvelle"
    std::int64_t time = 0;   // seconds since 1970: from the name, else the file's modification time
    std::uint64_t size = 0;
    bool named = false;
};

// "<folder of the book>/Orvelle Backups/<stem>"; nullopt without a folder or a stem.
std::optional<std::string> backupFolderOf(std::string_view bookPath);
// "<stem> YYYY-MM-DD HH.MM[ ★ label].orvelle" at local time now.
std::string backupCopyName(std::string_view stem, std::int64_t now, std::string_view cleanedLabel);
// The local time written in a copy's name (its last 16 characters before the
// first " ★ "); nullopt when it is not there, not a real time, or a local
// time that a clock change skips or repeats.
std::optional<std::int64_t> timeFromCopyName(std::string_view name);
// The copies in a backup folder, newest first; a folder that can't be listed has none.
std::vector<BackupCopy> listBackupCopies(const std::string& folder);
// Positions in a newest-first list that thinning drops; limitBytes 0 means no size limit.
std::vector<std::size_t> copiesToDrop(const std::vector<BackupCopy>& newestFirst, std::int64_t now,
                                      std::uint64_t limitBytes);

struct BackupMade {
    std::optional<std::string> path;  // the copy made, if any
    std::uint64_t trashed = 0;        // old copies moved to the Trash
};

class Backups {
public:
    Backups(Clock& clock, Trash& trash, const BooksFolder& booksFolder);

    // A copy of the book file for a write with reason "save", "close" or
    // "auto"; then thinning.
    Result<BackupMade> make(const std::string& bookPath, std::string_view reason, std::string_view label,
                            std::uint64_t limitBytes);
    // ov_backups: the backup folders beside the books folder and beside each book.
    json::Json folders(const std::vector<std::string>& books) const;
    // ov_trash: each path must be a backup copy or a whole backup folder.
    Result<std::uint64_t> moveToTrash(const std::vector<std::string>& paths);

private:
    Clock& clock_;
    Trash& trash_;
    const BooksFolder& booksFolder_;
};

}  // namespace orvelle::host
