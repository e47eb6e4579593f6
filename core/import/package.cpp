#include "core/import/package.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "core/base/zip.h"

namespace orvelle::import {

namespace {

constexpr std::size_t MAX_FILES = 20000;
constexpr std::uintmax_t MAX_FILE = 1ull << 30;

}  // namespace

bool PackageFiles::has(std::string_view path) const {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

Result<PackageFiles> packageFromZip(std::string bytes) {
    auto opened = zip::Reader::open(std::move(bytes));
    if (!opened) return fail(opened.error());
    auto reader = std::make_shared<zip::Reader>(std::move(*opened));
    PackageFiles out;
    for (const zip::EntryInfo& e : reader->entries())
        if (!e.isDirectory) out.paths.push_back(e.name);
    auto known = std::make_shared<std::set<std::string>>(out.paths.begin(), out.paths.end());
    out.read = [reader, known](const std::string& path) -> std::optional<std::string> {
        if (!known->count(path)) return std::nullopt;
        auto bytes = reader->read(path);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    };
    return out;
}

Result<PackageFiles> packageFromFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const char* const UNREADABLE = "That folder couldn\u2019t be read.";
    std::error_code ec;
    fs::path root(folder);
    if (!fs::is_directory(root, ec)) return fail(UNREADABLE);
    PackageFiles out;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return fail(UNREADABLE);
    for (; it != end; it.increment(ec)) {
        if (ec) return fail(UNREADABLE);
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        out.paths.push_back(fs::relative(it->path(), root, ec).generic_string());
        if (out.paths.size() > MAX_FILES) return fail(UNREADABLE);
    }
    std::sort(out.paths.begin(), out.paths.end());
    auto known = std::make_shared<std::set<std::string>>(out.paths.begin(), out.paths.end());
    out.read = [root, known](const std::string& path) -> std::optional<std::string> {
        if (!known->count(path)) return std::nullopt;
        std::error_code e;
        fs::path full = root / fs::path(path);
        if (fs::is_symlink(full, e) || fs::file_size(full, e) > MAX_FILE || e) return std::nullopt;
        std::ifstream in(full, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    return out;
}

}  // namespace orvelle::import
