// Zip archives in memory over libzip.
//
// Writing: libzip builds the archive into a growable buffer source that we keep
// a reference to, so its bytes can be read back after zip_close. Entry data is
// only read by libzip at close time, so the writer owns every entry's bytes
// until then.
//
// Reading: the central directory's counts and sizes are checked against the
// limits when the archive is opened, and the same limits are enforced again
// while an entry is inflated, because those sizes are whatever the file says
// and a crafted archive can claim a few bytes for an entry that inflates to
// gigabytes.
#include "core/base/zip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace orvelle::zip {
namespace {

constexpr const char* NOT_A_ZIP = "That file isn’t a zip archive.";
constexpr const char* DAMAGED = "That archive is damaged.";
constexpr const char* TOO_LARGE = "That archive is too large to open safely.";
constexpr const char* PROTECTED = "That archive is protected by a password.";
constexpr const char* NOT_MADE = "The archive couldn’t be made.";
constexpr const char* BAD_NAME = "That isn’t a valid name for an archive entry.";
constexpr const char* BAD_LEVEL = "The compression level must be between 1 and 9.";

// Inflated bytes are pulled through a buffer of this size, so the limits are
// checked at least once per chunk.
constexpr std::size_t READ_CHUNK = 64 * 1024;
// The output is reserved up front from the declared size, but never more than
// this: a tiny file may claim an entry of a gigabyte.
constexpr std::uint64_t MAX_RESERVE = 16 * 1024 * 1024;

std::string quoted(std::string_view name) {
    std::string out = "“";
    out.append(name);
    out += "”";
    return out;
}

// A zip whose end record starts the file: what an empty archive is. libzip
// deletes an archive left without entries instead of writing one.
std::string emptyArchive() {
    std::string out = "PK\x05\x06";
    out.append(18, '\0');
    return out;
}

bool startsLikeZip(const std::string& bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
           ((bytes[2] == '\x03' && bytes[3] == '\x04') || (bytes[2] == '\x05' && bytes[3] == '\x06') ||
            (bytes[2] == '\x07' && bytes[3] == '\x08'));
}

const char* openFailure(int code, const std::string& bytes) {
    switch (code) {
        case ZIP_ER_NOZIP:
            // A zip that lost its end (a cut-off download) still starts like one.
            return startsLikeZip(bytes) ? DAMAGED : NOT_A_ZIP;
        case ZIP_ER_MEMORY:
            return TOO_LARGE;
        default:
            return DAMAGED;
    }
}

const char* readFailure(int code) {
    switch (code) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            return PROTECTED;
        case ZIP_ER_MEMORY:
            return TOO_LARGE;
        default:
            return DAMAGED;
    }
}

bool validEntryName(std::string_view name) {
    return !name.empty() && name.find('\0') == std::string_view::npos;
}

// A libzip source over bytes that are already deflated: its stat names the
// method, sizes and checksum, so libzip copies the bytes instead of
// compressing them again.
struct DeflatedSource {
    const Deflated* entry = nullptr;
    std::size_t at = 0;
    zip_error_t error{};
};

zip_int64_t deflatedCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<DeflatedSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            std::size_t left = source->entry->bytes.size() - source->at;
            std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length, left));
            std::copy_n(source->entry->bytes.data() + source->at, n, static_cast<char*>(data));
            source->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_ENCRYPTION_METHOD;
            st->size = source->entry->size;
            st->comp_size = source->entry->bytes.size();
            st->comp_method = ZIP_CM_DEFLATE;
            st->crc = source->entry->crc;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

Deflated deflate(std::string_view data, int level) {
    Deflated out;
    out.size = data.size();
    out.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0),
                                                 reinterpret_cast<const Bytef*>(data.data()), data.size()));
    z_stream stream{};
    // Negative window bits: a raw stream, as zip entries hold it.
    if (deflateInit2(&stream, std::clamp(level, 1, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    out.bytes.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.bytes.data());
    stream.avail_out = static_cast<uInt>(out.bytes.size());
    int status = ::deflate(&stream, Z_FINISH);
    out.bytes.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

// ---------------------------------------------------------------------------
// Writer

struct Writer::Impl {
    zip_source_t* target = nullptr;  // receives the archive's bytes at zip_close
    zip_t* archive = nullptr;
    std::deque<std::string> contents;  // a deque keeps every entry's address while more are added
    std::deque<Deflated> deflated;     // the same for entries compressed ahead
    std::set<std::string, std::less<>> names;
    std::time_t mtime = std::time(nullptr);

    ~Impl() { clear(); }

    void clear() {
        if (archive) zip_discard(archive);
        archive = nullptr;
        if (target) zip_source_free(target);
        target = nullptr;
        contents.clear();
        deflated.clear();
        names.clear();
    }

    Status ensureOpen() {
        if (archive) return ok();
        zip_error_t error;
        zip_error_init(&error);
        target = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (target) {
            archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
            if (archive) {
                // The archive drops its reference at close; ours keeps the bytes.
                zip_source_keep(target);
            } else {
                zip_source_free(target);
                target = nullptr;
            }
        }
        zip_error_fini(&error);
        return archive ? ok() : Status(fail(NOT_MADE));
    }

    // Adds the entry and sets how it is stored; on failure nothing is left behind.
    Status addEntry(const std::string& name, zip_source_t* source, zip_int32_t method, zip_uint32_t level,
                    bool directory) {
        zip_int64_t index = directory ? zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8)
                                      : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            bool badName = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_INVAL;
            zip_error_clear(archive);
            if (source) zip_source_free(source);
            return fail(badName ? BAD_NAME : NOT_MADE);
        }
        auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, entry, method, level) < 0 || zip_file_set_mtime(archive, entry, mtime, 0) < 0) {
            zip_delete(archive, entry);
            zip_error_clear(archive);
            return fail(NOT_MADE);
        }
        names.insert(name);
        return ok();
    }

    Result<std::string> takeBytes() {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(target, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target) < 0)
            return fail(NOT_MADE);
        std::string out(st.size, '\0');
        zip_int64_t got = zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return fail(NOT_MADE);
        return out;
    }
};

Writer::Writer() : impl_(std::make_unique<Impl>()) {}
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

void Writer::setModificationTime(std::int64_t unixSeconds) { impl_->mtime = static_cast<std::time_t>(unixSeconds); }

Status Writer::add(std::string_view name, std::string data, Method method, int level) {
    if (!validEntryName(name)) return fail(BAD_NAME);
    if (method == Method::Deflate && (level < 1 || level > 9)) return fail(BAD_LEVEL);
    if (impl_->names.count(name)) return fail("The archive already has an entry " + quoted(name) + ".");
    if (Status opened = impl_->ensureOpen(); !opened) return opened;

    std::string& stored = impl_->contents.emplace_back(std::move(data));
    zip_source_t* source = zip_source_buffer(impl_->archive, stored.data(), stored.size(), 0);
    if (!source) {
        impl_->contents.pop_back();
        return fail(NOT_MADE);
    }
    bool deflate = method == Method::Deflate;
    Status added = impl_->addEntry(std::string(name), source, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                   deflate ? static_cast<zip_uint32_t>(level) : 0, false);
    if (!added) impl_->contents.pop_back();
    return added;
}

Status Writer::addDeflated(std::string_view name, Deflated entry) {
    if (!validEntryName(name)) return fail(BAD_NAME);
    if (impl_->names.count(name)) return fail("The archive already has an entry " + quoted(name) + ".");
    if (entry.size > 0xFFFFFFFFull || entry.bytes.size() > 0xFFFFFFFFull) return fail(NOT_MADE);
    if (Status opened = impl_->ensureOpen(); !opened) return opened;

    auto* state = new DeflatedSource{&impl_->deflated.emplace_back(std::move(entry))};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(impl_->archive, deflatedCallback, state);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
        impl_->deflated.pop_back();
        return fail(NOT_MADE);
    }
    Status added = impl_->addEntry(std::string(name), source, ZIP_CM_DEFLATE, 0, false);
    if (!added) impl_->deflated.pop_back();
    return added;
}

Status Writer::addDirectory(std::string_view name) {
    if (!validEntryName(name)) return fail(BAD_NAME);
    std::string dir(name);
    if (dir.back() != '/') dir += '/';
    if (impl_->names.count(dir)) return fail("The archive already has an entry " + quoted(dir) + ".");
    if (Status opened = impl_->ensureOpen(); !opened) return opened;
    return impl_->addEntry(dir, nullptr, ZIP_CM_STORE, 0, true);
}

Result<std::string> Writer::finish() {
    if (!impl_->archive || zip_get_num_entries(impl_->archive, 0) <= 0) {
        impl_->clear();
        return emptyArchive();
    }
    zip_t* archive = impl_->archive;
    impl_->archive = nullptr;
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        impl_->clear();
        return fail(NOT_MADE);
    }
    Result<std::string> bytes = impl_->takeBytes();
    impl_->clear();
    return bytes;
}

// ---------------------------------------------------------------------------
// Reader

struct Reader::Impl {
    std::string bytes;  // libzip reads the archive in place
    zip_t* archive = nullptr;
    Limits limits;
    std::vector<EntryInfo> entries;                        // index = libzip's entry index
    std::map<std::string, std::size_t, std::less<>> byName;  // the first entry of each name
    std::uint64_t totalSize = 0;                            // declared, over all entries
    std::mutex mutex;  // one libzip handle must not be read from two threads at once

    ~Impl() {
        if (archive) zip_discard(archive);
    }

    Status readDirectory() {
        zip_int64_t count = zip_get_num_entries(archive, 0);
        if (count < 0) return fail(DAMAGED);
        if (static_cast<std::uint64_t>(count) > limits.maxEntries) return fail(TOO_LARGE);
        entries.reserve(static_cast<std::size_t>(count));
        for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
            if (zip_stat_index(archive, i, 0, &st) < 0 || (st.valid & needed) != needed) return fail(DAMAGED);
            if (st.size > limits.maxEntrySize || st.size > limits.maxTotalSize - totalSize) return fail(TOO_LARGE);
            totalSize += st.size;
            EntryInfo info;
            info.name = st.name;
            info.size = st.size;
            info.compressedSize = st.comp_size;
            // Anything but stored is reported as compressed; libzip inflates what it supports.
            info.method = st.comp_method == ZIP_CM_STORE ? Method::Store : Method::Deflate;
            info.isDirectory = !info.name.empty() && info.name.back() == '/';
            byName.emplace(info.name, entries.size());
            entries.push_back(std::move(info));
        }
        return ok();
    }

    // The entry's bytes, or only its first `upTo` when that is fewer.
    Result<std::string> inflate(std::size_t index, std::uint64_t upTo = UINT64_MAX) {
        const EntryInfo& info = entries[index];
        // The declared sizes of all entries fit the total limit, so the room
        // left for this one is at least its declared size; an entry may only
        // reach past that by lying, and then it stops at the limit.
        std::uint64_t room = std::min(limits.maxEntrySize, limits.maxTotalSize - (totalSize - info.size));

        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (!file) {
            const char* why = readFailure(zip_error_code_zip(zip_get_error(archive)));
            zip_error_clear(archive);
            return fail(why);
        }
        std::string out;
        out.reserve(static_cast<std::size_t>(std::min(info.size, MAX_RESERVE)));
        char chunk[READ_CHUNK];
        const char* failure = nullptr;
        while (true) {
            zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            if (got < 0) {
                failure = readFailure(zip_error_code_zip(zip_file_get_error(file)));
                break;
            }
            if (got == 0) break;
            if (static_cast<std::uint64_t>(got) > room - out.size()) {
                failure = TOO_LARGE;
                break;
            }
            out.append(chunk, static_cast<std::size_t>(got));
            if (out.size() >= upTo) break;
        }
        int closed = zip_fclose(file);
        if (failure) return fail(failure);
        if (out.size() >= upTo) {
            out.resize(static_cast<std::size_t>(upTo));
            return out;
        }
        if (closed != 0) return fail(readFailure(closed));
        // libzip checks the CRC but not the length, and the record must tell
        // the truth for the limits above to mean anything.
        if (out.size() != info.size) return fail(DAMAGED);
        return out;
    }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Result<Reader> Reader::open(std::string bytes, Limits limits) {
    // libzip treats an empty source as a new, empty archive.
    if (bytes.empty()) return fail(NOT_A_ZIP);
    Reader reader;
    Impl& impl = *reader.impl_;
    impl.bytes = std::move(bytes);
    impl.limits = limits;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(impl.bytes.data(), impl.bytes.size(), 0, &error);
    if (source) {
        impl.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!impl.archive) zip_source_free(source);
    }
    int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!impl.archive) return fail(openFailure(code, impl.bytes));

    if (Status listed = impl.readDirectory(); !listed) return fail(listed.error());
    return reader;
}

const std::vector<EntryInfo>& Reader::entries() const { return impl_->entries; }

bool Reader::has(std::string_view name) const { return impl_->byName.count(name) > 0; }

Result<std::string> Reader::read(std::string_view name) const {
    auto found = impl_->byName.find(name);
    if (found == impl_->byName.end()) return fail("The archive has no entry " + quoted(name) + ".");
    std::lock_guard lock(impl_->mutex);
    return impl_->inflate(found->second);
}

Result<std::string> Reader::readHead(std::string_view name, std::size_t bytes) const {
    auto found = impl_->byName.find(name);
    if (found == impl_->byName.end()) return fail("The archive has no entry " + quoted(name) + ".");
    std::lock_guard lock(impl_->mutex);
    return impl_->inflate(found->second, bytes);
}

}  // namespace orvelle::zip
