// The files of a package another program saves as a folder (a Vellum book, a
// Scrivener project), whether it arrives as a zip (the desktop packs a picked
// package folder, the page a dropped one) or as a folder on disk (the command
// line). Paths are relative, with "/" between parts; only the paths listed can
// be read, so a name taken from inside a file never reaches the file system.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace orvelle::import {

struct PackageFiles {
    std::vector<std::string> paths;
    // The bytes of one of `paths`, nothing when it cannot be read.
    std::function<std::optional<std::string>(const std::string&)> read;
    // True when `path` is one of `paths`.
    bool has(std::string_view path) const;
};

// The entries of a zip (directories left out). Failure: the zip reader's sentence.
Result<PackageFiles> packageFromZip(std::string bytes);
// The regular files under a folder (symbolic links are not followed), at most
// 20,000 of them. Failure: "That folder couldn’t be read."
Result<PackageFiles> packageFromFolder(const std::string& folder);

}  // namespace orvelle::import
