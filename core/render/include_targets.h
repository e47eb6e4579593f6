// Which outputs show a block. A block-level element may carry data-include, a
// comma-separated list of targets; an empty list shows everywhere.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace orvelle::render {

// The targets an include list may name: the two kinds of output, then the stores.
inline constexpr std::array<std::string_view, 7> ONLY_TARGETS = {
    "ebook", "print", "kindle", "apple", "kobo", "nook", "google"};

// Splits on commas, trims, drops unknown targets and repeats (the first stays)
// and joins with ",".
std::string cleanInclude(std::string_view text);

// Whether a block with this include list shows in the target: "print",
// "ebook", a store platform, or empty for no particular target.
bool showsIn(std::string_view include, std::string_view target);

}  // namespace orvelle::render
