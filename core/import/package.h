// The files of a package another program saves as a folder (a Vellum book, a
// Scrivener project), whether it arrives as a zip (the desktop packs a picked
// package folder, the page a dropped one) or as a folder on disk (the command
// line). Paths are relative, with "/" between parts; only the paths listed can
// be read, so a name taken from inside a file never reaches the file system.
#pragma once
#include <cstddef>
#include <cstdint>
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
    // The size of one of `paths` as the package records it, known before it
    // is read; may be left empty (nothing known).
    std::function<std::optional<std::uint64_t>(const std::string&)> sizeOf;
    // The first bytes of one of `paths`, the rest left unread; may be left
    // empty (then `head` reads the whole file).
    std::function<std::optional<std::string>(const std::string&, std::size_t)> readHead;

    // True when `path` is one of `paths`.
    bool has(std::string_view path) const;
    std::optional<std::uint64_t> size(const std::string& path) const;
    // Enough of a file to judge it by its header ("" when unreadable).
    std::string head(const std::string& path) const;
};

// Both kinds of package are held to the limits of the word-processor readers
// (docx::manuscriptZipLimits: files, bytes of one file, bytes in all).

// The entries of a zip (directories left out). Failure: the zip reader's sentence.
Result<PackageFiles> packageFromZip(std::string bytes);
// The regular files under a folder (symbolic links are not followed). A file
// over the limit reads as unreadable, and so does every file once the bytes
// read reach the total. Failure: "That folder couldn’t be read."
Result<PackageFiles> packageFromFolder(const std::string& folder);

}  // namespace orvelle::import
