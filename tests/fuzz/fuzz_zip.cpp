// Random bytes as a zip archive: opening and reading every entry must end in
// the entry's bytes or one of the reader's sentences, never a crash, and never
// in more memory than the limits allow.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/base/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle::zip;
    const Limits limits{64, 1 << 20, 1 << 18};
    auto reader = Reader::open(std::string(reinterpret_cast<const char*>(data), size), limits);
    if (!reader) {
        const std::string& e = reader.error();
        if (e != "That file isn’t a zip archive." && e != "That archive is damaged." &&
            e != "That archive is too large to open safely.")
            std::abort();
        return 0;
    }
    if (reader->entries().size() > limits.maxEntries) std::abort();
    std::set<std::string> seen;
    for (const EntryInfo& entry : reader->entries()) {
        if (!reader->has(entry.name)) std::abort();
        auto bytes = reader->read(entry.name);
        // A read that succeeds gives exactly what the directory promised for
        // the first entry of that name (a crafted archive may repeat names).
        bool first = seen.insert(entry.name).second;
        if (bytes && first && bytes->size() != entry.size) std::abort();
        if (!bytes && bytes.error() != "That archive is damaged." && bytes.error() != "That archive is too large to open safely." &&
            bytes.error() != "That archive is protected by a password.")
            std::abort();
    }
    return 0;
}
