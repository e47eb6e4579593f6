// What a chosen folder holds for import (ov_pick_folder): manuscripts, book
// files and application packages, at most 2000 of them and at most six levels
// down, so a scan of a whole home folder stays quick and bounded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::host {

struct ScannedItem {
    std::string rel;   // relative to the chosen folder, "/" between components
    std::string path;  // absolute
    std::uint64_t size = 0;  // for a package folder, the total of its files
};

struct FolderScan {
    std::string name;  // the chosen folder's own name
    std::vector<ScannedItem> files;  // sorted by rel, byte by byte
    std::uint64_t other = 0;  // things skipped
};

FolderScan scanFolder(const std::string& folder);

}  // namespace orvelle::host
