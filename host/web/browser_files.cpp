#include "host/web/browser_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/file_names.h"

namespace orvelle::host::web {

namespace {

// Writes a new file only this user may read; never through a link, never over
// something already there.
bool writeNewFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = error;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0;
}

}  // namespace

BrowserFiles::BrowserFiles(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

BrowserFiles::~BrowserFiles() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

Result<std::string> BrowserFiles::receive(std::string_view name, std::string_view bytes) {
    // A browser gives a file's own name; anything before a slash is dropped
    // rather than trusted.
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string clean = cleanFileName(name);
    auto failed = [&] { return fail("Couldn’t keep " + clean + ": " + std::strerror(errno)); };
    std::lock_guard hold(mutex_);
    if (folder_.empty()) {
        std::string pattern = (tempFolder_.empty() ? std::string("/tmp") : tempFolder_) + "/orvelle-uploads-XXXXXX";
        if (!::mkdtemp(pattern.data())) return failed();
        folder_ = pattern;
    }
    // A folder of its own for each upload, so two files of one name never meet.
    std::string folder = folder_ + "/" + std::to_string(++count_);
    if (::mkdir(folder.c_str(), 0700) != 0) return failed();
    std::string path = folder + "/" + clean;
    if (!writeNewFile(path, bytes)) return failed();
    return path;
}

Result<std::optional<std::vector<std::string>>> BrowserFiles::pickOpen(const OpenDialog&) {
    return fail(BROWSER_CHOOSES_FILES);
}

Result<std::optional<std::string>> BrowserFiles::pickSave(const SaveDialog&) { return fail(BROWSER_CHOOSES_FILES); }

Result<std::optional<std::string>> BrowserFiles::pickFolder(const FolderDialog&) {
    return fail(BROWSER_CHOOSES_FILES);
}

}  // namespace orvelle::host::web
