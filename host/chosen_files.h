// The Files state: the paths the user chose (in a dialog, on the command line,
// or that the host made or moved for the page), the book files queued for the
// library window to open, and the new-book paths already handed out. Behind
// one lock, held only for each short read or change.
#pragma once
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/config.h"

namespace orvelle::host {

inline constexpr std::string_view CHOSEN_FILES_FILE = "files-you-chose.json";

class ChosenFiles {
public:
    explicit ChosenFiles(const HostPaths& paths);

    // Reads "files-you-chose.json"; a missing or malformed file leaves the set
    // as it is (empty at start-up).
    void load();
    // Adds a path for good; when it is new the whole set is written to
    // "files-you-chose.json" under the lock (write failures are ignored).
    void remember(const std::string& path);
    // Adds a path for this run of the program only (folder scans).
    void rememberForRun(const std::string& path);
    bool contains(std::string_view path) const;

    void queueOpened(const std::vector<std::string>& paths);
    std::vector<std::string> takeOpened();

    // Claims a new book path; false when it was handed out before in this run,
    // so two windows never get the same new file.
    bool claimNewPath(const std::string& path);
    bool isClaimed(std::string_view path) const;

private:
    void saveLocked() const;

    const HostPaths& paths_;
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;                 // persisted, in the order they were chosen
    std::set<std::string, std::less<>> keptKeys_;   // normal forms of kept_
    std::set<std::string, std::less<>> runKeys_;    // normal forms of this run's paths
    std::vector<std::string> opened_;
    std::set<std::string, std::less<>> claimed_;    // normal forms
};

}  // namespace orvelle::host
