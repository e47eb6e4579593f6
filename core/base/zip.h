// Zip archives in memory over libzip. Entries keep the order they were added;
// each entry is stored or deflated at its own level. Reading refuses archives
// beyond fixed limits of entries and uncompressed size, so a zip bomb gets a
// clear sentence instead of exhausting memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvelle::zip {

enum class Method { Store, Deflate };

// An entry's bytes deflated ahead of time. A file that goes into several
// archives unchanged (the same page in every store's ebook) is compressed
// once and copied into each.
struct Deflated {
    std::string bytes;       // raw deflate stream
    std::uint32_t crc = 0;   // of the original bytes
    std::uint64_t size = 0;  // of the original bytes
};
// level 1..9, as Writer::add takes it.
Deflated deflate(std::string_view data, int level = 6);

struct Limits {
    std::size_t maxEntries = 20000;
    std::uint64_t maxTotalSize = 2ull << 30;   // uncompressed bytes over all entries
    std::uint64_t maxEntrySize = 1ull << 30;   // uncompressed bytes of one entry
};

class Writer {
public:
    Writer();
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;

    // level 1..9 for Deflate (ignored for Store). A later entry of the same name is refused.
    Status add(std::string_view name, std::string data, Method method = Method::Deflate, int level = 6);
    // An entry deflated by zip::deflate; its bytes go in as they are.
    Status addDeflated(std::string_view name, Deflated entry);
    // Directory entry ("folder/").
    Status addDirectory(std::string_view name);
    // Modification time of the entries added from now on, in seconds since 1970
    // (written as zip's local date and time). Without it entries carry the time
    // the writer was made; a fixed time makes the same input give the same bytes.
    void setModificationTime(std::int64_t unixSeconds);
    // The finished archive's bytes. The writer is empty afterwards.
    Result<std::string> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct EntryInfo {
    std::string name;
    std::uint64_t size = 0;            // uncompressed
    std::uint64_t compressedSize = 0;
    Method method = Method::Store;
    bool isDirectory = false;
};

class Reader {
public:
    // Failures: "That file isn’t a zip archive.", "That archive is damaged.",
    // "That archive is too large to open safely."
    static Result<Reader> open(std::string bytes, Limits limits = {});

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // In archive order. A crafted archive may repeat a name: has() and read()
    // then mean the first entry of that name.
    const std::vector<EntryInfo>& entries() const;
    bool has(std::string_view name) const;
    // The entry's bytes. Failure: "The archive has no entry “NAME”." or "That archive is damaged."
    Result<std::string> read(std::string_view name) const;
    // The entry's first bytes (all of it when shorter), without unpacking the
    // rest: enough to judge a file by its header.
    Result<std::string> readHead(std::string_view name, std::size_t bytes) const;

private:
    Reader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvelle::zip
