/*
 * Pure text operations on paths. pathComponents splits on "/" and drops empty and "." parts, and
 * samePath, normalPath, parentFolder and fileName all work from that list, so none of them touches
 * the file system or resolves "..". The extension helpers find the last dot of a name but ignore a
 * dot in first place. systemError wraps the GNU strerror_r.
 */
#include "host/file_paths.h"

#include <cstring>

namespace orvelle::host {

bool isFullPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The loop runs while pos is at most the size, so a path not ending in "/" still yields its
    // last part; "/a//b/" gives "a" and "b".
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") out.push_back(part);
        pos = end + 1;
    }
    return out;
}

bool samePath(std::string_view a, std::string_view b) {
    bool aRooted = !a.empty() && a.front() == '/';
    bool bRooted = !b.empty() && b.front() == '/';
    // Rootedness is compared too, since "a/b" and "/a/b" have the same components.
    return aRooted == bRooted && pathComponents(a) == pathComponents(b);
}

std::string normalPath(std::string_view path) {
    std::string out;
    for (std::string_view part : pathComponents(path)) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

std::optional<std::string> parentFolder(std::string_view path) {
    auto parts = pathComponents(path);
    if (parts.empty()) return std::nullopt;
    bool rooted = !path.empty() && path.front() == '/';
    // A single component's parent is "/" when the path is rooted; a relative "a" has no parent.
    if (parts.size() == 1) return rooted ? std::optional<std::string>("/") : std::nullopt;
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // Relative paths get no leading slash: "a/b/c" gives "a/b".
        if (i > 0 || rooted) out += '/';
        out += parts[i];
    }
    return out;
}

std::string fileName(std::string_view path) {
    auto parts = pathComponents(path);
    // ".." is not given as a name, because it refers to a folder above rather than to a file.
    if (parts.empty() || parts.back() == "..") return {};
    return std::string(parts.back());
}

namespace {

// Where the extension's dot is, or npos.
std::size_t extensionDot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A dot in first place starts no extension; "a." has an empty extension and the stem "a".
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string fileStem(std::string_view name) {
    std::size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string fileExtension(std::string_view name) {
    std::size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool isBookFile(std::string_view path) {
    return equalsIgnoringAsciiCase(fileExtension(fileName(path)), BOOK_EXTENSION);
}

bool isBackupCopyPath(std::string_view path) {
    // The case must match exactly here, unlike isBookFile, so "x.ORVELLE" inside a backups folder
    // is not a backup copy.
    if (fileExtension(fileName(path)) != BOOK_EXTENSION) return false;
    auto parts = pathComponents(path);
    // "Orvelle Backups/../x.orvelle" names a file beside the backups folder,
    // not a copy inside it.
    return parts.size() >= 3 && parts[parts.size() - 3] == BACKUPS_FOLDER_NAME && parts[parts.size() - 2] != "..";
}

std::string systemError(int error) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace orvelle::host
