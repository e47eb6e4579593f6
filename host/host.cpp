#include "host/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/file_paths.h"

namespace orvelle::host {

std::optional<json::Json> UpdatesState::found() const {
    std::lock_guard hold(mutex_);
    return found_;
}

void UpdatesState::setFound(std::optional<json::Json> update) {
    std::lock_guard hold(mutex_);
    found_ = std::move(update);
}

std::optional<std::string> UpdatesState::downloaded() const {
    std::lock_guard hold(mutex_);
    return downloaded_;
}

void UpdatesState::setDownloaded(std::optional<std::string> package) {
    std::lock_guard hold(mutex_);
    downloaded_ = std::move(package);
}

void UpdatesState::setInstaller(std::function<void(const std::string&)> installer) {
    std::lock_guard hold(mutex_);
    installer_ = std::move(installer);
}

void UpdatesState::installIfDownloaded() const {
    std::optional<std::string> package;
    std::function<void(const std::string&)> installer;
    {
        std::lock_guard hold(mutex_);
        package = downloaded_;
        installer = installer_;
    }
    if (package && installer) installer(*package);
}

Host::Host(HostPaths paths, Platform platform)
    : paths_(std::move(paths)),
      platform_(platform),
      chosen_(paths_),
      places_(paths_),
      booksFolder_(paths_),
      backups_(platform_.clock, platform_.trash, booksFolder_),
      files_(chosen_, booksFolder_, backups_, platform_.trash, platform_.fileManager, platform_.dialogs),
      windows_(platform_.windows, platform_.clock, places_) {
    windows_.setBeforeExit([this] { updates_.installIfDownloaded(); });
}

Status Host::start(const std::vector<std::string>& args) {
    if (auto made = windows_.openLibraryWindow(); !made) return made;
    chosen_.load();
    places_.load();
    windows_.placeWindow(std::string(LIBRARY_LABEL));
    takeCommandLineBooks(args);
    // Saves cut short by a crash leave hidden temporary files beside their
    // books; a day later nobody is still writing them.
    files_.sweepLeftovers(platform_.clock.nowSeconds());
    return ok();
}

void Host::takeCommandLineBooks(const std::vector<std::string>& args) {
    std::string workingFolder;
    if (std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free); cwd) workingFolder = cwd.get();
    std::vector<std::string> books;
    for (const std::string& arg : args) {
        if (arg.empty() || !isBookFile(arg) || (arg.front() != '/' && workingFolder.empty())) continue;
        // The page refuses relative paths, so a file named relative to where
        // the program was started is made absolute here.
        std::string path = arg.front() == '/' ? arg : joinPath(workingFolder, arg);
        struct stat info {};
        if (!isFullPath(path) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        books.push_back(path);
    }
    if (books.empty()) return;
    for (const std::string& path : books) chosen_.remember(path);
    chosen_.queueOpened(books);
    platform_.windows.emit(OPENED_EVENT, nullptr);
    windows_.focusWindow(std::string(LIBRARY_LABEL));
}

}  // namespace orvelle::host
