/*
 * Packs a folder into one uncompressed ZIP archive held in a string. listFiles first walks the
 * tree and returns the regular files in sorted order, failing early when the count or a single
 * size cannot fit ZIP's 16- and 32-bit fields. packFolder then reads each file, appends its local
 * header and bytes to the output, and builds the matching central directory entry in a second
 * string. The central directory and the end record are appended last and point back at offsets
 * recorded during the first pass.
 */
#include "host/folder_package.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include <zlib.h>

#include "host/file_paths.h"
#include "host/file_read.h"

namespace orvelle::host {
namespace {

// The limits of ZIP without its 64-bit extension.
constexpr std::size_t MAX_ENTRIES = 0xFFFF;
constexpr std::uint64_t MAX_OFFSET = 0xFFFFFFFFull;

constexpr std::uint16_t VERSION = 20;
// General-purpose flag bit 11, which tells ZIP readers the entry names are UTF-8.
constexpr std::uint16_t UTF8_NAMES = 0x0800;

struct Entry {
    std::vector<std::string> parts;  // relative path, component by component
    std::uint64_t size = 0;
};

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Walks the folder without recursion, so a deep tree cannot exhaust the stack.
Result<std::vector<Entry>> listFiles(const std::string& root) {
    std::vector<Entry> files;
    // Each pending item is a path relative to root, component by component; the one empty item
    // stands for root itself.
    std::vector<std::vector<std::string>> pending{{}};
    while (!pending.empty()) {
        std::vector<std::string> rel = std::move(pending.back());
        pending.pop_back();
        std::string folder = root;
        for (const std::string& part : rel) folder = joinPath(folder, part);
        std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
        if (!dir) return fail(systemError(errno));
        // readdir returns null both at the end and on error, so errno is cleared before each call
        // and checked after the loop to tell the two apart.
        errno = 0;
        while (dirent* item = ::readdir(dir.get())) {
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            struct stat info {};
            // lstat does not follow links, so a symbolic link is neither a folder nor a regular
            // file and is skipped, as are devices and pipes.
            if (::lstat(joinPath(folder, name).c_str(), &info) != 0) return fail(systemError(errno));
            std::vector<std::string> parts = rel;
            parts.push_back(name);
            if (S_ISDIR(info.st_mode)) pending.push_back(std::move(parts));
            else if (S_ISREG(info.st_mode)) {
                // The count is checked before adding, so at most 65,535 files are listed, which
                // keeps the end record's 16-bit counts exact.
                if (files.size() >= MAX_ENTRIES || static_cast<std::uint64_t>(info.st_size) > MAX_OFFSET) return fail(std::string(PACKAGE_TOO_BIG));
                files.push_back({std::move(parts), static_cast<std::uint64_t>(info.st_size)});
            }
            errno = 0;
        }
        if (errno != 0) return fail(systemError(errno));
    }
    // Comparing component vectors rather than joined names puts "a/b" before "a-c": "a" sorts
    // before "a-c", whereas by joined text '-' (0x2D) comes before '/' (0x2F).
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.parts < b.parts; });
    return files;
}

// Writes the low 16 bits little-endian, as ZIP stores every number; put32(0x04034B50) emits the
// bytes 50 4B 03 04.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::uint32_t crc32Of(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t CHUNK = 1u << 30;
    // Each call continues from the running value, so chunking gives the same CRC as one call over
    // all the bytes; an empty view skips the loop and returns the initial value.
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK) {
        std::size_t n = std::min(CHUNK, bytes.size() - at);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

Result<std::string> packFolder(const std::string& folder) {
    auto files = listFiles(folder);
    if (!files) return fail(files.error());

    std::string out, central;
    for (const Entry& entry : *files) {
        std::string name, path = folder;
        for (const std::string& part : entry.parts) {
            if (!name.empty()) name += '/';
            name += part;
            path = joinPath(path, part);
        }
        auto data = readWholeFile(path);
        if (!data) return fail(data.error());
        // Where this file's local header starts. In the check below, 30 is the fixed size of that
        // header, and keeping its end under 4 GiB makes the 32-bit cast of offset in the central
        // entry exact.
        std::uint64_t offset = out.size();
        // The file may have grown since it was listed; the limit counts what is stored.
        if (name.size() > 0xFFFF || data->size() > MAX_OFFSET || offset + 30 + name.size() + data->size() > MAX_OFFSET)
            return fail(std::string(PACKAGE_TOO_BIG));
        std::uint32_t crc = crc32Of(*data);
        // Stored, not compressed: the compressed and uncompressed sizes written below are the same
        // value.
        auto size = static_cast<std::uint32_t>(data->size());

        put32(out, 0x04034B50);
        put16(out, VERSION);
        put16(out, UTF8_NAMES);
        put16(out, 0);  // stored
        put16(out, 0);  // time
        put16(out, 0);  // date
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);  // extra length
        out += name;
        out += *data;

        // The central entry repeats the local header's fields and adds that header's offset;
        // readers find files through it, so the two must agree.
        put32(central, 0x02014B50);
        put16(central, VERSION);  // made by
        put16(central, VERSION);  // needed
        put16(central, UTF8_NAMES);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(name.size()));
        put16(central, 0);  // extra length
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, static_cast<std::uint32_t>(offset));
        central += name;
    }
    // The central directory begins right after the last file's data; an empty folder yields an
    // archive holding only the 22-byte end record.
    std::uint64_t centralOffset = out.size();
    if (centralOffset + central.size() > MAX_OFFSET) return fail(std::string(PACKAGE_TOO_BIG));
    out += central;
    // End record: both disk numbers 0, the entry count twice (this disk and in total), the
    // directory's size and offset, and no comment.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(files->size()));
    put16(out, static_cast<std::uint32_t>(files->size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, static_cast<std::uint32_t>(centralOffset));
    put16(out, 0);
    return out;
}

}  // namespace orvelle::host
