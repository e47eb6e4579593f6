/*
 * Builds a PackageFiles from either an opened zip or a folder on disk by filling its read, sizeOf
 * and readHead callbacks with lambdas. The lambdas share their state through shared pointers, so
 * copies of the PackageFiles keep working after the builder returns. Each callback first checks
 * the path against the listed paths and gives nothing for any other name. The zip version keeps
 * the reader and a name-to-size map. The folder version keeps the root, the set of known paths and
 * a running byte total. has, size and head sit on top of these callbacks.
 */
#include "core/import/package.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "core/base/picture_size.h"
#include "core/base/zip.h"
#include "core/import/docx_package.h"

namespace orvelle::import {

namespace {

// Reads at most `limit` bytes of a file; nothing when it is longer or unreadable.
std::optional<std::string> readUpTo(const std::filesystem::path& path, std::uint64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string out;
    char chunk[64 * 1024];
    // read fails on a final partial chunk, but gcount still reports the bytes it took, so the loop
    // runs once more to keep them.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        // The check comes before appending, so a file exactly at the limit passes: with a limit of
        // 100 and a 100-byte file, 0 + 100 > 100 is false.
        if (out.size() + static_cast<std::uint64_t>(in.gcount()) > limit) return std::nullopt;
        out.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file sets failbit, which ends the loop normally; only badbit marks a
    // read error.
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace

bool PackageFiles::has(std::string_view path) const {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::optional<std::uint64_t> PackageFiles::size(const std::string& path) const {
    return sizeOf ? sizeOf(path) : std::nullopt;
}

std::string PackageFiles::head(const std::string& path) const {
    // Without readHead the whole file is read and then cut to PICTURE_HEAD_BYTES below; a longer
    // answer from readHead is cut the same way.
    std::optional<std::string> bytes = readHead ? readHead(path, PICTURE_HEAD_BYTES) : read(path);
    if (!bytes) return "";
    if (bytes->size() > PICTURE_HEAD_BYTES) bytes->resize(PICTURE_HEAD_BYTES);
    return std::move(*bytes);
}

Result<PackageFiles> packageFromZip(std::string bytes) {
    auto opened = zip::Reader::open(std::move(bytes), docx::manuscriptZipLimits());
    if (!opened) return fail(opened.error());
    auto reader = std::make_shared<zip::Reader>(std::move(*opened));
    PackageFiles out;
    auto sizes = std::make_shared<std::map<std::string, std::uint64_t>>();
    for (const zip::EntryInfo& e : reader->entries())
        if (!e.isDirectory) {
            out.paths.push_back(e.name);
            sizes->emplace(e.name, e.size);
        }
    out.read = [reader, sizes](const std::string& path) -> std::optional<std::string> {
        // Only names listed from the archive reach the reader.
        if (!sizes->count(path)) return std::nullopt;
        auto bytes = reader->read(path);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
    out.sizeOf = [sizes](const std::string& path) -> std::optional<std::uint64_t> {
        auto it = sizes->find(path);
        if (it == sizes->end()) return std::nullopt;
        return it->second;
    };
    out.readHead = [reader, sizes](const std::string& path, std::size_t n) -> std::optional<std::string> {
        if (!sizes->count(path)) return std::nullopt;
        auto bytes = reader->readHead(path, n);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
    return out;
}

Result<PackageFiles> packageFromFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const char* const UNREADABLE = "That folder couldn\u2019t be read.";
    const zip::Limits limits = docx::manuscriptZipLimits();
    std::error_code ec;
    fs::path root(folder);
    if (!fs::is_directory(root, ec)) return fail(UNREADABLE);
    PackageFiles out;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return fail(UNREADABLE);
    for (; it != end; it.increment(ec)) {
        if (ec) return fail(UNREADABLE);
        // is_regular_file follows links, so a link to a file would pass without the separate
        // is_symlink test.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        out.paths.push_back(fs::relative(it->path(), root, ec).generic_string());
        // The walk stops as soon as the count passes maxEntries instead of finishing a large tree.
        if (out.paths.size() > limits.maxEntries) return fail(UNREADABLE);
    }
    // Sorting gives a listing order that does not depend on the order of the directory walk.
    std::sort(out.paths.begin(), out.paths.end());
    auto known = std::make_shared<std::set<std::string>>(out.paths.begin(), out.paths.end());
    // What all reads of this package have taken, against the total limit.
    auto total = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto regular = [root, known](const std::string& path) -> std::optional<fs::path> {
        if (!known->count(path)) return std::nullopt;
        std::error_code e;
        fs::path full = root / fs::path(path);
        // The file is checked again at each call, since the tree can change between listing and
        // reading.
        if (fs::is_symlink(full, e) || e || !fs::is_regular_file(full, e) || e) return std::nullopt;
        return full;
    };
    out.read = [regular, total, limits](const std::string& path) -> std::optional<std::string> {
        auto full = regular(path);
        if (!full) return std::nullopt;
        std::uint64_t used = total->load();
        if (used >= limits.maxTotalSize) return std::nullopt;
        // One read may take the smaller of the per-file limit and what is left of the total. For
        // example, with a total of 10 MB and 9 MB used, a 2 MB file is over the 1 MB left and
        // reads as nothing.
        auto bytes = readUpTo(*full, std::min(limits.maxEntrySize, limits.maxTotalSize - used));
        if (bytes) *total += bytes->size();
        return bytes;
    };
    out.sizeOf = [regular](const std::string& path) -> std::optional<std::uint64_t> {
        auto full = regular(path);
        if (!full) return std::nullopt;
        std::error_code e;
        std::uintmax_t n = fs::file_size(*full, e);
        if (e) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    };
    // Head reads are not added to the shared total.
    out.readHead = [regular](const std::string& path, std::size_t n) -> std::optional<std::string> {
        auto full = regular(path);
        if (!full) return std::nullopt;
        std::ifstream in(*full, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes(n, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        if (in.bad()) return std::nullopt;
        // For a file shorter than n, gcount trims the string to the bytes actually read.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    };
    return out;
}

}  // namespace orvelle::import
