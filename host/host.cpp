#include "host/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/file_paths.h"

namespace orvelle::host {

Host::Host(HostPaths paths, Platform platform)
    : paths_(std::move(paths)),
      platform_(platform),
      chosen_(paths_),
      places_(paths_),
      booksFolder_(paths_),
      backups_(platform_.clock, platform_.trash, booksFolder_),
      files_(chosen_, booksFolder_, backups_, platform_.trash, platform_.fileManager, platform_.dialogs),
      updater_(UpdaterConfig::fromBuild(), updates_, platform_.windows, paths_, InstallTools::forThisProcess(paths_)),
      windows_(platform_.windows, platform_.clock, places_) {
    windows_.setBeforeExit([this] { updater_.installAtExit(); });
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
