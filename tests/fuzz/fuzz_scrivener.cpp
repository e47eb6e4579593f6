// Any bytes read as a zipped Scrivener project: a sentence or a conversion
// record, never a crash or a hang, and never a file outside the package.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/import/scrivener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto files = orvelle::import::packageFromZip(std::string(reinterpret_cast<const char*>(data), size));
    if (!files) return 0;
    auto record = orvelle::import::scrivConv(*files, "fuzz.scriv");
    (void)record;
    return 0;
}
