/*
 * Resolves a full path on disk. realFolder tries ever shorter prefixes of the folder path until
 * realpath accepts one, then appends the unresolved rest as written. resolvePath refuses dot
 * components and resolves the parent folder that way. It then inspects only the last component
 * with lstat, so a link there is reported beside its target rather than replacing it.
 */
#include "host/real_paths.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "host/file_paths.h"

namespace orvelle::host {
namespace {

std::optional<std::string> realpathOf(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

RealPath::Kind kindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return RealPath::Kind::Missing;
    if (S_ISREG(info.st_mode)) return RealPath::Kind::File;
    if (S_ISDIR(info.st_mode)) return RealPath::Kind::Folder;
    return RealPath::Kind::Other;
}

}  // namespace

bool hasDotComponent(std::string_view path) {
    std::size_t pos = 0;
    // The loop runs up to size inclusive, so a trailing empty part is also visited. Empty parts
    // from doubled slashes match neither dot form. Example: "/a/../b" gives "", "a", ".." and
    // returns true.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (part == "." || part == "..") return true;
        pos = end + 1;
    }
    return false;
}

std::string realFolder(std::string_view folder) {
    std::vector<std::string_view> parts = pathComponents(folder);
    // From the whole path towards the root: the first ancestor that resolves
    // gives the real start; what does not exist yet cannot be a link.
    for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
        // keep is the number of leading components in the prefix, counting down to zero (the
        // root). Example: for /home/u/new where only /home/u exists, keep 3 fails, keep 2
        // resolves, and "new" is appended.
        std::string prefix;
        for (std::size_t i = 0; i < keep; ++i) prefix += "/" + std::string(parts[i]);
        auto real = realpathOf(prefix.empty() ? "/" : prefix);
        if (!real) continue;
        std::string out = *real == "/" ? std::string() : *real;
        for (std::size_t i = keep; i < parts.size(); ++i) out += "/" + std::string(parts[i]);
        return out.empty() ? "/" : out;
    }
    return normalPath(folder);
}

std::optional<RealPath> resolvePath(std::string_view path) {
    if (hasDotComponent(path)) return std::nullopt;
    auto folder = parentFolder(path);
    std::string name = fileName(path);
    if (!folder || name.empty()) return std::nullopt;
    RealPath out;
    out.named = joinPath(realFolder(*folder), name);
    out.real = out.named;
    struct stat info {};
    // A name that cannot be lstat'ed comes back as Missing, with real equal to named.
    if (::lstat(out.named.c_str(), &info) != 0) return out;
    if (S_ISLNK(info.st_mode)) {
        out.link = true;
        if (auto target = realpathOf(out.named)) out.real = *target;
        else return out;  // a link to nothing: Missing
    }
    out.kind = kindOf(out.real);
    return out;
}

}  // namespace orvelle::host
