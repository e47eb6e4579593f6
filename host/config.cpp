/*
 * Builds HostPaths from the environment following the XDG base-directory rules, and reads, writes
 * and removes the host's own files inside configFolder. fromEnvironment() resolves home first
 * because the config, data and documents fallbacks all depend on it. An empty home leaves those
 * fallbacks empty rather than relative. The three file helpers treat an empty configFolder as
 * nothing stored: reads give nullopt, removal succeeds, and writes fail with the text for ENOENT.
 */
#include "host/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/atomic_write.h"
#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// XDG base directories count only when absolute; a relative value is ignored
// as the base-directory rules say.
std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    // Used when HOME is unset or relative; the password entry's folder must be absolute too,
    // otherwise home stays empty.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a shell-quoted text that
// is either "$HOME/…" or an absolute path.
std::optional<std::string> documentsFromUserDirs(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, KEY.size(), KEY) != 0) continue;
        std::size_t pos = start + KEY.size();
        if (pos >= line.size() || line[pos] != '"') continue;
        ++pos;
        std::string value;
        bool closed = false;
        for (; pos < line.size(); ++pos) {
            char c = line[pos];
            // A backslash takes the next character literally, so an escaped quote is added without
            // closing the value; a lone backslash at the end of the line is kept as it is.
            if (c == '\\' && pos + 1 < line.size()) value += line[++pos];
            else if (c == '"') {
                closed = true;
                break;
            } else value += c;
        }
        if (!closed) continue;
        // Only a leading "$HOME" is expanded: "$HOME/Books" with home "/home/u" becomes
        // "/home/u/Books", since substr(5) keeps the slash. Any other relative value skips the
        // line.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return std::nullopt;
}

}  // namespace

HostPaths HostPaths::fromEnvironment() {
    HostPaths paths;
    paths.home = homeFolder();
    std::string configHome = absoluteEnv("XDG_CONFIG_HOME");
    if (configHome.empty() && !paths.home.empty()) configHome = joinPath(paths.home, ".config");
    paths.configFolder = configHome.empty() ? std::string() : joinPath(configHome, APP_ID);
    paths.dataHome = absoluteEnv("XDG_DATA_HOME");
    if (paths.dataHome.empty() && !paths.home.empty()) paths.dataHome = joinPath(paths.home, ".local/share");
    paths.tempFolder = absoluteEnv("TMPDIR");
    if (paths.tempFolder.empty()) paths.tempFolder = "/tmp";
    // user-dirs.dirs is read from the config home itself, not from the APP_ID folder; the first
    // usable matching line wins, and unusable ones are skipped.
    if (!configHome.empty())
        if (auto documents = documentsFromUserDirs(joinPath(configHome, "user-dirs.dirs"), paths.home))
            paths.documents = *documents;
    if (paths.documents.empty() && !paths.home.empty()) paths.documents = joinPath(paths.home, "Documents");
    return paths;
}

std::optional<std::string> readConfigFile(const HostPaths& paths, std::string_view name) {
    if (paths.configFolder.empty()) return std::nullopt;
    std::ifstream in(joinPath(paths.configFolder, name), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened already gave nullopt above; here only a hard read error does,
    // so an empty file reads as an empty string.
    if (in.bad()) return std::nullopt;
    return bytes;
}

Status writeConfigFile(const HostPaths& paths, std::string_view name, std::string_view text) {
    if (paths.configFolder.empty()) return fail(systemError(ENOENT));
    if (auto made = makeFolders(paths.configFolder); !made) return made;
    if (auto failure = replaceFile(joinPath(paths.configFolder, name), text)) return fail(failure->reason);
    return ok();
}

Status removeConfigFile(const HostPaths& paths, std::string_view name) {
    if (paths.configFolder.empty()) return ok();
    // A missing file counts as removed, so removing twice still succeeds.
    if (::unlink(joinPath(paths.configFolder, name).c_str()) != 0 && errno != ENOENT) return fail(systemError(errno));
    return ok();
}

}  // namespace orvelle::host
