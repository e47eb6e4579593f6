#include "host/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/ids.h"
#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// How many fresh names to try when a temporary name is taken; a clash means
// another writer (or a leftover) uses the name, never a full folder.
constexpr int TEMP_NAME_TRIES = 16;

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

void syncFolder(const std::string& folder) {
    // A folder that cannot be opened or flushed (some file systems refuse
    // fsync on folders) still holds the renamed file; only durability across
    // a power cut is lost, which is no reason to report the save as failed.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    retryInterrupted(::fsync, fd);
    ::close(fd);
}

}  // namespace

std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes) {
    auto folder = parentFolder(target);
    std::string name = fileName(target);
    if (!folder || name.empty()) return ReplaceFailure{ReplaceFailure::Step::Write, systemError(EISDIR)};

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_NAME_TRIES && fd < 0; ++attempt) {
        temp = joinPath(*folder, "." + name + "." + uid() + ".saving");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return ReplaceFailure{ReplaceFailure::Step::Write, systemError(errno)};

    if (!writeAll(fd, bytes) || retryInterrupted(::fsync, fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return ReplaceFailure{ReplaceFailure::Step::Write, systemError(error)};
    }
    if (::close(fd) != 0 && errno != EINTR) {
        int error = errno;
        ::unlink(temp.c_str());
        return ReplaceFailure{ReplaceFailure::Step::Write, systemError(error)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return ReplaceFailure{ReplaceFailure::Step::Rename, systemError(error)};
    }
    syncFolder(*folder);
    return std::nullopt;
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

Status storeAtomically(const std::string& target, std::string_view bytes) {
    auto folder = parentFolder(target);
    if (!folder || fileName(target).empty()) return fail("No folder");
    if (auto made = makeFolders(*folder); !made)
        return fail("Couldn’t make the folder " + *folder + ": " + made.error());
    if (auto failure = replaceFile(target, bytes)) {
        const char* what = failure->step == ReplaceFailure::Step::Write ? "Couldn’t write " : "Couldn’t save ";
        return fail(what + target + ": " + failure->reason);
    }
    return ok();
}

}  // namespace orvelle::host
