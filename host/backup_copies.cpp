// Naming, dating and listing backup copies.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/base/text.h"
#include "host/backups.h"
#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// The character count of the date and time at the end of a copy's name, before any star; it also
// fixes where that date starts when the name is read back.
constexpr std::size_t TIME_LENGTH = 16;  // "YYYY-MM-DD HH.MM"

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The one moment a local wall-clock minute names, trying it as standard and
// as summer time: none when a clock change skips it, two when it repeats.
std::optional<std::int64_t> fromLocalTime(int year, int month, int day, int hour, int minute) {
    // Each daylight-saving flag is tried in turn. If mktime moves a skipped minute, its round trip
    // no longer matches and that try is dropped. A repeated minute gives two different times, and
    // the result is none. Without a clock change nearby, both tries give the same moment and it is
    // kept.
    std::optional<std::int64_t> found;
    for (int dst : {0, 1}) {
        std::tm wanted{};
        wanted.tm_year = year - 1900;
        wanted.tm_mon = month - 1;
        wanted.tm_mday = day;
        wanted.tm_hour = hour;
        wanted.tm_min = minute;
        wanted.tm_isdst = dst;
        std::tm probe = wanted;
        std::time_t t = std::mktime(&probe);
        std::tm back{};
        if (!::localtime_r(&t, &back)) continue;
        // The seconds must come back as 0 because the name keeps only hours and minutes.
        if (back.tm_year != wanted.tm_year || back.tm_mon != wanted.tm_mon || back.tm_mday != wanted.tm_mday ||
            back.tm_hour != hour || back.tm_min != minute || back.tm_sec != 0)
            continue;
        if (found && *found != t) return std::nullopt;
        found = t;
    }
    return found;
}

}  // namespace

std::optional<std::string> backupFolderOf(std::string_view bookPath) {
    auto folder = parentFolder(bookPath);
    std::string name = fileName(bookPath);
    std::string stem = fileStem(name);
    // Both a folder and a non-empty stem are needed. The result is the folder, then
    // BACKUPS_FOLDER_NAME, then the stem.
    if (!folder || stem.empty()) return std::nullopt;
    return joinPath(joinPath(*folder, BACKUPS_FOLDER_NAME), stem);
}

std::string backupCopyName(std::string_view stem, std::int64_t now, std::string_view cleanedLabel) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    // Seconds are dropped, so two unlabelled copies made in the same minute get the same name.
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H.%M", &local);
    std::string name = std::string(stem) + " " + when;
    if (!cleanedLabel.empty()) name += std::string(BACKUP_STAR) + std::string(cleanedLabel);
    return name + "." + std::string(BOOK_EXTENSION);
}

std::optional<std::int64_t> timeFromCopyName(std::string_view name) {
    // With no star, find gives npos and the whole name is read.
    std::string_view dated = name.substr(0, name.find(BACKUP_STAR));
    // The last 16 characters, counted as characters so a title in any script
    // before the date doesn't shift it.
    std::vector<std::size_t> starts;
    // Records the byte offset where each code point starts. nextCodePoint must move pos forward,
    // or the loop never ends.
    for (std::size_t pos = 0; pos < dated.size();) {
        starts.push_back(pos);
        text::nextCodePoint(dated, pos);
    }
    if (starts.size() < TIME_LENGTH) return std::nullopt;
    // A name of six code points followed by the 16 date characters has 22 starts, so the date
    // begins at starts[6].
    std::string_view when = dated.substr(starts[starts.size() - TIME_LENGTH]);
    constexpr std::string_view SHAPE = "dddd-dd-dd dd.dd";
    // A multi-byte character among the last 16 makes the byte length differ from 16, and the name
    // is rejected.
    if (when.size() != SHAPE.size()) return std::nullopt;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        bool digit = when[i] >= '0' && when[i] <= '9';
        if (SHAPE[i] == 'd' ? !digit : when[i] != SHAPE[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int n = 0;
        for (std::size_t i = at; i < at + length; ++i) n = n * 10 + (when[i] - '0');
        return n;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2);
    // Day 31 passes here for any month; the round trip in fromLocalTime rejects it when mktime
    // rolls it into the next month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return std::nullopt;
    return fromLocalTime(year, month, day, hour, minute);
}

std::vector<BackupCopy> listBackupCopies(const std::string& folder) {
    std::vector<BackupCopy> copies;
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return copies;
    const std::string suffix = "." + std::string(BOOK_EXTENSION);
    while (dirent* item = ::readdir(dir.get())) {
        std::string file = item->d_name;
        // Temporary files ending in ".saving" and other names fail this check and are skipped.
        if (fileExtension(file) != BOOK_EXTENSION) continue;
        std::string path = joinPath(folder, file);
        struct stat info {};
        // stat follows links, so a link to a regular file is listed with the size of its target.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        BackupCopy copy;
        copy.path = path;
        copy.name = file.substr(0, file.size() - suffix.size());
        // When the name holds no readable time, the file's modification time is used.
        copy.time = timeFromCopyName(copy.name).value_or(static_cast<std::int64_t>(info.st_mtim.tv_sec));
        copy.size = static_cast<std::uint64_t>(info.st_size);
        copy.named = copy.name.find(BACKUP_STAR) != std::string::npos;
        copies.push_back(std::move(copy));
    }
    // The sort is stable, so copies with equal times keep their directory order.
    std::stable_sort(copies.begin(), copies.end(), [](const BackupCopy& a, const BackupCopy& b) { return a.time > b.time; });
    return copies;
}

}  // namespace orvelle::host
