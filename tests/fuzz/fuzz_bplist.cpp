// Any bytes read as a binary property list, then as a keyed archive and a
// Vellum book's text: a sentence or values, never a crash, a hang or
// unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/bplist.h"
#include "core/import/vellum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto list = orvelle::import::plist::parseBplist(input);
    if (!list) return 0;
    auto archive = orvelle::import::plist::unarchive(*list);
    if (!archive) return 0;
    orvelle::import::VellumContext context;
    for (const auto& [key, value] : archive->top->entries) orvelle::import::vellumElementHTML(value, context);
    return 0;
}
