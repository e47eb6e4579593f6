// toBlocks on any bytes: it never fails, and the canonical markup it leads to
// is a fixed point (reading it back and writing it again changes nothing),
// which is what keeps content stable across saves, pastes and imports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/render/blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle::render;
    const std::string input(reinterpret_cast<const char*>(data), size);
    InlineOptions options;
    options.reviewPreserving = size % 2 == 1;

    orvelle::json::Json blocks = toBlocks(input, options);
    const std::string markup = blocksToEditorHTML(blocks);
    orvelle::json::Json again = toBlocks(markup, options);
    const std::string markupAgain = blocksToEditorHTML(again);
    if (markupAgain != markup) {
        std::fprintf(stderr, "not a fixed point:\n%s\n%s\n", markup.c_str(), markupAgain.c_str());
        std::abort();
    }

    RenderContext context;
    for (const auto& block : blocks) {
        if (block["type"] == "list") listBookHTML(block, listStart(block, context));
        if (block["type"] == "table") tableBookHTML(block);
    }
    return 0;
}
