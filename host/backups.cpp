// Making backup copies, thinning them, listing backup folders and removing
// copies on the user's request.
#include "host/backups.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <set>

#include "host/atomic_write.h"
#include "host/books_folder.h"
#include "host/file_names.h"
#include "host/file_paths.h"
#include "host/file_read.h"
#include "host/real_paths.h"

namespace orvelle::host {
namespace {

constexpr std::int64_t DAY = 86'400;
constexpr std::int64_t THIRTY_DAYS = 30 * DAY;
// The newest copies that stay whatever their age or size.
constexpr std::size_t ALWAYS_KEPT = 5;

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::tm localTm(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::string localDate(std::int64_t seconds) {
    std::tm local = localTm(seconds);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

// ISO 8601 week-numbering year and week: the days of a week that spans New
// Year share one week.
std::string isoWeek(std::int64_t seconds) {
    std::tm local = localTm(seconds);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%G-W%V", &local);
    return buffer;
}

}  // namespace

std::vector<std::size_t> copiesToDrop(const std::vector<BackupCopy>& newestFirst, std::int64_t now,
                                      std::uint64_t limitBytes) {
    std::vector<bool> kept(newestFirst.size(), true);
    std::set<std::string> days, weeks;
    auto thinnable = [&](std::size_t i) { return i >= ALWAYS_KEPT && !newestFirst[i].named; };
    // Newest first, so the copy that stays for a day or a week is its newest.
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        std::int64_t age = now - newestFirst[i].time;
        if (age < DAY || !thinnable(i)) continue;
        if (age >= THIRTY_DAYS) kept[i] = weeks.insert(isoWeek(newestFirst[i].time)).second;
        else kept[i] = days.insert(localDate(newestFirst[i].time)).second;
    }
    if (limitBytes != 0) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < newestFirst.size(); ++i)
            if (kept[i]) total += newestFirst[i].size;
        for (std::size_t i = newestFirst.size(); i-- > 0 && total > limitBytes;) {
            if (!kept[i] || !thinnable(i)) continue;
            kept[i] = false;
            total -= newestFirst[i].size;
        }
    }
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!kept[i]) dropped.push_back(i);
    return dropped;
}

Backups::Backups(Clock& clock, Trash& trash, const BooksFolder& booksFolder)
    : clock_(clock), trash_(trash), booksFolder_(booksFolder) {}

Result<BackupMade> Backups::make(const std::string& bookPath, std::string_view reason, std::string_view label,
                                 std::uint64_t limitBytes) {
    auto folder = backupFolderOf(bookPath);
    if (!folder) return fail("The book has no folder");
    std::int64_t now = clock_.nowSeconds();
    std::string cleanLabel = cleanBackupLabel(label);
    auto copies = listBackupCopies(*folder);
    // Automatic saves come two seconds after each change; one copy a quarter
    // hour is plenty while the author types. Saves, closes and named copies
    // always make one.
    if (reason == "auto" && cleanLabel.empty() && !copies.empty() && now - copies.front().time < AUTO_BACKUP_GAP)
        return BackupMade{};
    if (auto made = makeFolders(*folder); !made) return fail("Couldn’t make the backups folder: " + made.error());

    std::string copyPath = joinPath(*folder, backupCopyName(fileStem(fileName(bookPath)), now, cleanLabel));
    // Streamed from the file just stored: a large book is never held in
    // memory a second time for its copy.
    if (auto failure = replaceFileWithCopy(copyPath, bookPath))
        return fail("Couldn’t make a backup copy: " + failure->reason);

    BackupMade made;
    made.path = copyPath;
    copies = listBackupCopies(*folder);
    for (std::size_t i : copiesToDrop(copies, now, limitBytes))
        if (trash_.moveToTrash(copies[i].path)) ++made.trashed;  // a copy that stays is dropped again next time
    return made;
}

json::Json Backups::folders(const std::vector<std::string>& books) const {
    std::vector<std::string> places{joinPath(booksFolder_.current(), BACKUPS_FOLDER_NAME)};
    for (const std::string& book : books) {
        // "<somewhere>/.." would list the backups of a folder the page never named.
        auto folder = isFullPath(book) && !hasDotComponent(book) ? parentFolder(book) : std::nullopt;
        if (!folder) continue;
        std::string place = joinPath(*folder, BACKUPS_FOLDER_NAME);
        bool known = false;
        for (const std::string& p : places) known = known || samePath(p, place);
        if (!known) places.push_back(place);
    }

    json::Json out = json::Json::array();
    for (const std::string& place : places) {
        std::unique_ptr<DIR, DirClose> dir(::opendir(place.c_str()));
        if (!dir) continue;
        auto owner = parentFolder(place);
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string folder = joinPath(place, name);
            struct stat info {};
            if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            std::string book = joinPath(owner.value_or("/"), name + "." + std::string(BOOK_EXTENSION));
            struct stat bookInfo {};
            json::Json copies = json::Json::array();
            std::uint64_t total = 0;
            for (const BackupCopy& copy : listBackupCopies(folder)) {
                json::Json record = json::Json::object();
                record["path"] = copy.path;
                record["name"] = copy.name;
                record["time"] = copy.time;
                record["size"] = copy.size;
                record["named"] = copy.named;
                copies.push_back(std::move(record));
                total += copy.size;
            }
            json::Json record = json::Json::object();
            record["folder"] = folder;
            record["book"] = book;
            record["book_found"] = ::stat(book.c_str(), &bookInfo) == 0;
            record["size"] = total;
            record["copies"] = std::move(copies);
            out.push_back(std::move(record));
        }
    }
    return out;
}

Result<std::uint64_t> Backups::moveToTrash(const std::vector<std::string>& paths) {
    std::uint64_t moved = 0;
    for (const std::string& path : paths) {
        if (!isFullPath(path)) return fail("Not a full path");
        const std::string refused = "Only backup copies can be removed here: " + path;
        // The check must hold for the item that actually moves: "." and ".."
        // would let a backup-looking text name the books folder itself, and a
        // linked folder on the way would lead anywhere. So the folder holding
        // the item is resolved first and the rule is applied to the real path.
        std::string name = fileName(path);
        auto folder = parentFolder(path);
        if (hasDotComponent(path) || name.empty() || !folder) return fail(refused);
        std::unique_ptr<char, decltype(&::free)> real(::realpath(folder->c_str(), nullptr), &::free);
        if (!real) return fail("Couldn’t move " + path + " to the Trash: " + systemError(errno));
        std::string item = joinPath(real.get(), name);
        struct stat info {};
        bool isFolder = ::lstat(item.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        bool wholeFolder = isFolder && fileName(real.get()) == BACKUPS_FOLDER_NAME;
        if (!isBackupCopyPath(item) && !wholeFolder) return fail(refused);
        if (auto trashed = trash_.moveToTrash(item); !trashed)
            return fail("Couldn’t move " + path + " to the Trash: " + trashed.error());
        ++moved;
    }
    return moved;
}

}  // namespace orvelle::host
