/*
 * Moves a file or folder into a freedesktop trash folder by renaming it. moveToTrash uses the home
 * trash when the item's device matches the data home's (or that of its nearest existing ancestor).
 * Otherwise it uses a per-user folder at the top of the item's own mount. It creates the files and
 * info subfolders with mode 0700. It then claims a free name by creating the .trashinfo record
 * exclusively before renaming the item into files/.
 */
#include "host/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/atomic_write.h"
#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// How many "name.N" variants to try before giving up on a full Trash.
constexpr int MAX_NAME_TRIES = 10000;

// Every byte outside letters, digits, - _ . ~ and / becomes %XX in uppercase hex. Example: a space
// becomes %20, and each byte of a multi-byte UTF-8 character is escaped on its own.
std::string escapePath(std::string_view path) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string localTimeText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[32];
    // Local time without a zone: year-month-day, a T, then hours, minutes and seconds.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

// The device of a path, or of its nearest existing ancestor.
dev_t deviceOf(std::string path) {
    struct stat info {};
    // A path that does not exist yet climbs to its parent; 0 is returned when no ancestor can be
    // stat'ed.
    while (::stat(path.c_str(), &info) != 0) {
        auto parent = parentFolder(path);
        if (!parent) return 0;
        path = *parent;
    }
    return info.st_dev;
}

// The mount point holding a path: the highest ancestor on the same device.
std::string topFolderOf(const std::string& path, dev_t device) {
    std::string top = path;
    for (auto parent = parentFolder(path); parent; parent = parentFolder(*parent)) {
        struct stat info {};
        // Stops at the first parent on another device or one that cannot be stat'ed; the last
        // ancestor on the item's device is taken as the top.
        if (::stat(parent->c_str(), &info) != 0 || info.st_dev != device) break;
        top = *parent;
        if (*parent == "/") break;
    }
    return top;
}

Status makePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
    return fail(systemError(errno));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FreedesktopTrash::FreedesktopTrash(std::string dataHome, Clock& clock) : dataHome_(std::move(dataHome)), clock_(clock) {}

Status FreedesktopTrash::moveToTrash(const std::string& path) {
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) return fail(systemError(errno));
    std::string name = fileName(path);
    if (name.empty() || !isFullPath(path)) return fail(systemError(EINVAL));

    std::string trash, recordedPath;
    // With an empty data home, every item goes to its volume's trash.
    if (!dataHome_.empty() && deviceOf(dataHome_) == item.st_dev) {
        trash = joinPath(dataHome_, "Trash");
        if (auto made = makeFolders(dataHome_); !made) return made;
        if (auto made = makePrivateFolder(trash); !made) return made;
        recordedPath = normalPath(path);
    } else {
        // Example: /media/disk/books/a.epub with top /media/disk gives trash folder
        // /media/disk/.Trash-UID and recorded path books/a.epub. With top "/", only the leading
        // slash is cut.
        std::string top = topFolderOf(normalPath(path), item.st_dev);
        trash = joinPath(top, ".Trash-" + std::to_string(::getuid()));
        if (auto made = makePrivateFolder(trash); !made) return made;
        // On a volume the record holds the path below the volume's top, so the
        // item can be restored wherever the volume is mounted next.
        recordedPath = normalPath(path).substr(top == "/" ? 1 : top.size() + 1);
    }
    std::string files = joinPath(trash, "files"), info = joinPath(trash, "info");
    if (auto made = makePrivateFolder(files); !made) return made;
    if (auto made = makePrivateFolder(info); !made) return made;

    std::string record = "[Trash Info]\nPath=" + escapePath(recordedPath) +
                         "\nDeletionDate=" + localTimeText(clock_.nowSeconds()) + "\n";
    for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
        // Names run name, name.2, name.3 and so on; the record and the item always share the
        // chosen name.
        std::string trashName = n == 1 ? name : name + "." + std::to_string(n);
        std::string infoPath = joinPath(info, trashName + ".trashinfo");
        // The record is made first, exclusively: whoever creates it owns the name.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(systemError(errno));
        }
        bool written = writeAll(fd, record);
        // errno is saved before close, which may change it.
        int error = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.c_str());
            return fail(systemError(error));
        }
        std::string target = joinPath(files, trashName);
        struct stat taken {};
        // lstat is used so that a dangling link already in files/ still counts as taken.
        if (::lstat(target.c_str(), &taken) == 0) {
            // A leftover without its record: leave it and take the next name.
            ::unlink(infoPath.c_str());
            continue;
        }
        // rename works only within one file system, which is why the trash folder is chosen on the
        // item's device.
        if (::rename(path.c_str(), target.c_str()) != 0) {
            error = errno;
            ::unlink(infoPath.c_str());
            return fail(systemError(error));
        }
        return ok();
    }
    // Every try found the name taken, so the failure is reported as the name existing.
    return fail(systemError(EEXIST));
}

}  // namespace orvelle::host
