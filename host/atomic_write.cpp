#include "host/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/ids.h"
#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// How many fresh names to try when a temporary name is taken; a clash means
// another writer (or a leftover) uses the name, never a full folder.
constexpr int TEMP_NAME_TRIES = 16;
constexpr std::string_view TEMP_SUFFIX = ".saving";
// The unique part of a temporary name is uid(): at most 8 of 0-9 and a-z.
// Up to 16 are accepted, in case it grows.
constexpr std::size_t MAX_UNIQUE_PART = 16;
// A writer takes its lock right after making its file; a leftover changed
// this recently may be one whose writer has not taken it yet.
constexpr std::int64_t FRESH_SECONDS = 5;
// Where locks can't be tested (some network and FUSE file systems), a
// leftover counts as abandoned only after an hour without change.
constexpr std::int64_t UNTESTED_SECONDS = 3600;
constexpr std::size_t COPY_CHUNK = std::size_t{1} << 20;

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

int retryInterrupted(int (*call)(int), int fd) {
    int result;
    do result = call(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the rest of from into to: in the kernel where it can, else through
// a small buffer.
bool copyAll(int from, int to) {
    for (;;) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, COPY_CHUNK, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) return false;
        break;
    }
    std::unique_ptr<char[]> buffer(new char[COPY_CHUNK]);
    for (;;) {
        ssize_t n = ::read(from, buffer.get(), COPY_CHUNK);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
    }
}

void syncFolder(const std::string& folder) {
    // A folder that cannot be opened or flushed (some file systems refuse
    // fsync on folders) still holds the renamed file; only durability across
    // a power cut is lost, which is no reason to report the save as failed.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    retryInterrupted(::fsync, fd);
    ::close(fd);
}

// A file nobody may write (no write bit at all, which also holds for the
// superuser), or that this user may not write.
bool notWritable(const std::string& path, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return true;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM;
}

// The old file's owner, group and permission bits on the new one. Only the
// permission bits travel (never set-user-ID and the like); a change of owner
// the system refuses (anyone but the superuser giving a file away) is left.
void carryOver(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
        (void)::fchown(fd, old.st_uid, old.st_gid);
    (void)::fchmod(fd, old.st_mode & 0777);
}

bool isUniquePart(std::string_view part) {
    if (part.size() > MAX_UNIQUE_PART) return false;
    for (char c : part)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Removes a leftover when no live writer holds it and it is old enough.
bool removeIfAbandoned(const std::string& path, std::int64_t now, std::int64_t minAge) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool removed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::int64_t age = now - static_cast<std::int64_t>(info.st_mtim.tv_sec);
        bool abandoned;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) abandoned = age >= minAge;
        else abandoned = errno != EWOULDBLOCK && age >= std::max(minAge, UNTESTED_SECONDS);
        struct stat named {};
        // Still the same file under that name: never someone else's newer one.
        if (abandoned && ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino)
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

std::size_t removeLeftovers(const std::string& folder, std::string_view targetName, std::int64_t now,
                            std::int64_t minAge) {
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return 0;
    std::vector<std::string> found;
    while (dirent* item = ::readdir(dir.get()))
        if (isTemporaryName(item->d_name, targetName)) found.emplace_back(item->d_name);
    std::size_t removed = 0;
    for (const std::string& name : found)
        if (removeIfAbandoned(joinPath(folder, name), now, minAge)) ++removed;
    return removed;
}

// The common steps of a replace; fill writes the contents into the open
// temporary file.
std::optional<ReplaceFailure> replaceUsing(const std::string& target, const std::function<bool(int)>& fill,
                                           std::optional<unsigned> newMode) {
    auto folder = parentFolder(target);
    std::string name = fileName(target);
    if (!folder || name.empty()) return ReplaceFailure{ReplaceFailure::Step::Write, systemError(EISDIR)};

    struct stat old {};
    bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && notWritable(target, old)) return ReplaceFailure{ReplaceFailure::Step::ReadOnly, systemError(EACCES)};
    // Made with the old file's bits from the start, so the new bytes are never
    // readable by more people than the old ones were, not even for a moment.
    mode_t mode = replacing ? (old.st_mode & 0777) : newMode ? (*newMode & 0777) : 0666;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_NAME_TRIES && fd < 0; ++attempt) {
        temp = joinPath(*folder, "." + name + "." + uid() + std::string(TEMP_SUFFIX));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return ReplaceFailure{ReplaceFailure::Step::Write, systemError(errno)};
    // Held until the file is renamed or removed: a sweep never takes a
    // temporary whose writer is alive. Where locks aren't supported the sweep
    // goes by age instead.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    if (replacing) carryOver(fd, old);

    if (!fill(fd) || retryInterrupted(::fsync, fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        return ReplaceFailure{ReplaceFailure::Step::Write, systemError(error)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        return ReplaceFailure{ReplaceFailure::Step::Rename, systemError(error)};
    }
    // Closed after the rename, so the lock covers the whole life of the name.
    ::close(fd);
    syncFolder(*folder);
    // This target's earlier writers are done (one lock per path serialises
    // them in this process), so what they left behind is a crash's leftover.
    removeLeftovers(*folder, name, static_cast<std::int64_t>(::time(nullptr)), FRESH_SECONDS);
    return std::nullopt;
}

}  // namespace

std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes) {
    return replaceUsing(target, [bytes](int fd) { return writeAll(fd, bytes); }, std::nullopt);
}

std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes, unsigned newMode) {
    return replaceUsing(target, [bytes](int fd) { return writeAll(fd, bytes); }, newMode);
}

std::optional<ReplaceFailure> replaceFileWithCopy(const std::string& target, const std::string& source) {
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return ReplaceFailure{ReplaceFailure::Step::Write, systemError(errno)};
    // A copy is as private as its source: a backup of a 0600 book is 0600 too.
    struct stat info {};
    std::optional<unsigned> mode;
    if (::fstat(from, &info) == 0) mode = info.st_mode & 0777;
    auto failure = replaceUsing(target, [from](int fd) { return copyAll(from, fd); }, mode);
    ::close(from);
    return failure;
}

Status makeFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return ok();
        return fail(systemError(ENOTDIR));
    }
    if (auto parent = parentFolder(folder); parent && *parent != folder)
        if (auto made = makeFolders(*parent); !made) return made;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(systemError(errno));
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail(systemError(ENOTDIR));
    return ok();
}

std::string readOnlyText(std::string_view path) {
    return "Couldn’t save “" + fileName(path) +
           "”: the file is read-only, so Orvelle left it as it was. Make it writable, or choose File ▸ Save As… "
           "to keep your changes in another file.";
}

namespace {

Status store(const std::string& target, std::string_view bytes, std::string_view shown,
             std::optional<unsigned> newMode) {
    std::string named = shown.empty() ? target : std::string(shown);
    auto folder = parentFolder(target);
    if (!folder || fileName(target).empty()) return fail("No folder");
    if (auto made = makeFolders(*folder); !made)
        return fail("Couldn’t make the folder " + *folder + ": " + made.error());
    auto failure = newMode ? replaceFile(target, bytes, *newMode) : replaceFile(target, bytes);
    if (failure) {
        if (failure->step == ReplaceFailure::Step::ReadOnly) return fail(readOnlyText(named));
        const char* what = failure->step == ReplaceFailure::Step::Write ? "Couldn’t write " : "Couldn’t save ";
        return fail(what + named + ": " + failure->reason);
    }
    return ok();
}

}  // namespace

Status storeAtomically(const std::string& target, std::string_view bytes, std::string_view shown) {
    return store(target, bytes, shown, std::nullopt);
}

Status storeAtomically(const std::string& target, std::string_view bytes, std::string_view shown, unsigned newMode) {
    return store(target, bytes, shown, newMode);
}

bool isTemporaryName(std::string_view name, std::string_view targetName) {
    if (name.size() <= 1 + TEMP_SUFFIX.size() || name.front() != '.' ||
        name.substr(name.size() - TEMP_SUFFIX.size()) != TEMP_SUFFIX)
        return false;
    std::string_view inner = name.substr(1, name.size() - 1 - TEMP_SUFFIX.size());
    if (targetName.empty()) {
        std::size_t dot = inner.rfind('.');
        return dot != std::string_view::npos && dot > 0 && isUniquePart(inner.substr(dot + 1));
    }
    if (inner == targetName) return true;
    return inner.size() > targetName.size() && inner.substr(0, targetName.size()) == targetName &&
           inner[targetName.size()] == '.' && isUniquePart(inner.substr(targetName.size() + 1));
}

std::size_t removeLeftoverTemporaries(const std::string& folder, std::string_view targetName) {
    if (targetName.empty()) return 0;
    return removeLeftovers(folder, targetName, static_cast<std::int64_t>(::time(nullptr)), FRESH_SECONDS);
}

std::size_t sweepLeftoverTemporaries(const std::string& folder, std::int64_t now, std::int64_t minAge) {
    return removeLeftovers(folder, {}, now, minAge);
}

}  // namespace orvelle::host
