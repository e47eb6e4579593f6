// Any bytes read as a markdown manuscript and, when they convert, cut into
// elements: a sentence or a book, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/convert.h"
#include "core/import/manuscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto result = orvelle::import::convertMarkdown(input);
    if (!result) return 0;
    orvelle::import::Found found;
    orvelle::import::manuscriptElements(*result, found);
    return 0;
}
