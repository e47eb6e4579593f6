/*
 * Finds the page's folder and reads the page's files for the web server, refusing any path that
 * could reach outside the folders it serves. readPageAsset decodes the URL path, rejects any
 * segment that is empty, starts with a dot or holds a backslash, then picks a source by prefix:
 * the tables built into the program, the print fonts, the vendored interface files or the page
 * root. Every file read from disk goes through readFileBelow, which resolves links on both sides
 * and keeps only regular files of at most MAX_ASSET bytes below that folder.
 */
#include "host/web/page_assets.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/base/data.h"
#include "core/render/fonts.h"
#include "host/web/http.h"

namespace orvelle::host::web {
namespace {

// A file larger than this is answered as missing rather than read into memory.
constexpr std::size_t MAX_ASSET = std::size_t{256} * 1024 * 1024;
constexpr std::string_view DATA_PREFIX = "data/";
// The print fonts fetched into the assets folder, which the page's @font-face
// rules name, so the editor shows the book in its own fonts.
constexpr std::string_view FONTS_PREFIX = "assets/print/fonts/";
// The interface's own font and icons, copied in at set-up from pinned
// packages (scripts/assets-vendor) and never kept in the page folder.
constexpr std::string_view VENDOR_PREFIX = "assets/vendor/";

std::string realPath(const std::string& path) {
    // realpath allocates its result with malloc, so the unique_ptr frees it with free. An empty
    // string stands for a path that cannot be resolved, including one that does not exist.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : std::string();
}

bool hasIndex(const std::string& folder) {
    struct stat info {};
    return ::stat((folder + "/index.html").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // The parent of "/usr/bin/orvelle" is "/usr/bin". The parent of "/orvelle" is "/", and the
    // parent of a bare name is ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A regular file below `root` (after resolving links), never outside it.
Result<PageAsset> readFileBelow(const std::string& root, const std::string& relative) {
    std::string rootReal = realPath(root);
    std::string real = realPath(root + "/" + relative);
    // Comparing against rootReal plus "/" keeps a sibling such as "/page-other" from passing as
    // inside "/page". It also refuses the root itself.
    if (rootReal.empty() || real.empty() || real.compare(0, rootReal.size() + 1, rootReal + "/") != 0)
        return fail("Not found");
    // The path is already resolved, and O_NOFOLLOW makes open fail if its last part is a symbolic
    // link when it is opened.
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail("Not found");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > MAX_ASSET) {
        ::close(fd);
        return fail("Not found");
    }
    PageAsset asset;
    asset.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < asset.bytes.size()) {
        ssize_t n = ::read(fd, asset.bytes.data() + got, asset.bytes.size() - got);
        // A read that fails or ends early stops the loop, and the asset then keeps only the bytes
        // read, as resized below.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    asset.bytes.resize(got);
    asset.mime = mimeTypeFor(real);
    return asset;
}

}  // namespace

Result<std::string> findPageRoot(const std::string& programPath) {
    std::string program = realPath(programPath);
    if (!program.empty()) {
        // This looks two levels up from the program, so a program at PREFIX/bin/orvelle looks in
        // PREFIX/share/orvelle/page.
        std::string installed = parentOf(parentOf(program)) + "/share/orvelle/page";
        if (hasIndex(installed)) return realPath(installed);
    }
#ifdef ORVELLE_SOURCE_PAGE
    // The source folder is tried only when the build defines ORVELLE_SOURCE_PAGE and the installed
    // folder has no index.html.
    if (hasIndex(ORVELLE_SOURCE_PAGE)) return realPath(ORVELLE_SOURCE_PAGE);
#endif
    return fail("Orvelle couldn’t find its page files (share/orvelle/page beside the program).");
}

Result<PageAsset> readPageAsset(const std::string& root, std::string_view urlPath) {
    auto decoded = percentDecode(urlPath);
    if (!decoded) return fail("Not found");
    std::string relative = *decoded;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty()) relative = "index.html";
    // Every segment must be a plain name: no "..", no ".", no hidden files,
    // no empty segments, no backslashes a later reader might treat as slashes.
    std::size_t start = 0;
    // The loop runs once for each "/"-separated segment. "a//b" and a trailing "/" give an empty
    // segment and fail, and ".", ".." and ".hidden" fail on their leading dot. Decoding came
    // first, so "%2e%2e" is caught too.
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        std::string_view segment = std::string_view(relative).substr(start, slash - start);
        if (segment.empty() || segment.front() == '.' || segment.find('\\') != std::string_view::npos)
            return fail("Not found");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The shared tables come from the copy built into the program, so the
    // page and the engine always read the same bytes.
    if (relative.rfind(DATA_PREFIX, 0) == 0) {
        std::string_view name = std::string_view(relative).substr(DATA_PREFIX.size());
        // Only a single name directly below "data/" is looked up. "data/x/y.json", and an empty or
        // unknown name, give no bytes and fail.
        std::string_view bytes = name.find('/') == std::string_view::npos ? data::file(name) : std::string_view();
        if (bytes.empty()) return fail("Not found");
        return PageAsset{std::string(bytes), mimeTypeFor(name)};
    }
    if (relative.rfind(FONTS_PREFIX, 0) == 0) {
        auto assets = render::assetsDir();
        if (!assets) return fail("Not found");
        // The prefix is removed, so "assets/print/fonts/a.woff2" reads "a.woff2" below the fonts
        // folder, under the same containment check as the page root.
        return readFileBelow(*assets + "/print/fonts", relative.substr(FONTS_PREFIX.size()));
    }
    if (relative.rfind(VENDOR_PREFIX, 0) == 0) {
        auto assets = render::assetsDir();
        if (!assets) return fail("Not found");
        return readFileBelow(*assets + "/vendor", relative.substr(VENDOR_PREFIX.size()));
    }
    return readFileBelow(root, relative);
}

std::string mimeTypeFor(std::string_view fileName) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type TYPES[] = {
        {".html", "text/html; charset=utf-8"},      {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},              {".svg", "image/svg+xml"},
        {".png", "image/png"},                      {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},                    {".gif", "image/gif"},
        {".webp", "image/webp"},                    {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},                   {".woff", "font/woff"},
        {".ttf", "font/ttf"},                       {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},      {".wasm", "application/wasm"},
    };
    // The first extension that matches the end of the name wins, compared case-sensitively, so
    // "a.PNG" matches nothing and falls through to application/octet-stream.
    for (const Type& type : TYPES)
        if (fileName.size() >= type.extension.size() &&
            fileName.substr(fileName.size() - type.extension.size()) == type.extension)
            return std::string(type.mime);
    return "application/octet-stream";
}

}  // namespace orvelle::host::web
