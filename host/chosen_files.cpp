/*
 * Keeps four pieces of state behind one mutex: the paths chosen for good, the paths allowed for
 * this run only, a queue of files to open, and the new-book paths already claimed. Sets are keyed
 * by normalPath forms, so "/a//b" and "/a/b" count once, while kept_ stores the text as given for
 * writing back. load() fills the sets from the saved file; remember() rewrites the whole file each
 * time it adds a new path.
 */
#include "host/chosen_files.h"

#include <utility>

#include "core/base/json.h"
#include "host/file_paths.h"

namespace orvelle::host {

ChosenFiles::ChosenFiles(const HostPaths& paths) : paths_(paths) {}

void ChosenFiles::load() {
    auto text = readConfigFile(paths_, CHOSEN_FILES_FILE);
    if (!text) return;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) return;
    std::lock_guard hold(mutex_);
    for (const auto& item : *parsed) {
        if (!item.is_string()) continue;
        const std::string& path = item.get_ref<const std::string&>();
        if (!isFullPath(path)) continue;
        // When the file lists one path twice under different spellings, only the first spelling is
        // kept.
        if (keptKeys_.insert(normalPath(path)).second) kept_.push_back(path);
    }
}

void ChosenFiles::remember(const std::string& path) {
    std::lock_guard hold(mutex_);
    if (!keptKeys_.insert(normalPath(path)).second) return;
    kept_.push_back(path);
    saveLocked();
}

void ChosenFiles::rememberForRun(const std::string& path) {
    std::lock_guard hold(mutex_);
    runKeys_.insert(normalPath(path));
}

bool ChosenFiles::contains(std::string_view path) const {
    std::lock_guard hold(mutex_);
    std::string key = normalPath(path);
    return keptKeys_.count(key) > 0 || runKeys_.count(key) > 0;
}

void ChosenFiles::queueOpened(const std::vector<std::string>& paths) {
    std::lock_guard hold(mutex_);
    opened_.insert(opened_.end(), paths.begin(), paths.end());
}

std::vector<std::string> ChosenFiles::takeOpened() {
    std::lock_guard hold(mutex_);
    // Swaps in an empty vector, so each queued path is handed out exactly once.
    return std::exchange(opened_, {});
}

bool ChosenFiles::claimNewPath(const std::string& path) {
    std::lock_guard hold(mutex_);
    return claimed_.insert(normalPath(path)).second;
}

bool ChosenFiles::isClaimed(std::string_view path) const {
    std::lock_guard hold(mutex_);
    return claimed_.count(normalPath(path)) > 0;
}

void ChosenFiles::saveLocked() const {
    json::Json list = json::Json::array();
    for (const std::string& path : kept_) list.push_back(path);
    // Losing this file costs only the right to reopen those files without a
    // dialog; the save in hand must not fail over it.
    (void)writeConfigFile(paths_, CHOSEN_FILES_FILE, json::stringify(list));
}

}  // namespace orvelle::host
