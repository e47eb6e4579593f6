/*
 * Parses comma-separated include lists against the fixed ONLY_TARGETS names. targetsOf keeps each
 * known name once, in first-seen order. cleanInclude joins that list back with commas, and showsIn
 * decides from it whether one output shows the block.
 */
#include "core/render/include_targets.h"

#include <algorithm>
#include <vector>

#include "core/base/text.h"

namespace orvelle::render {

namespace {

bool isTarget(std::string_view name) {
    return std::find(ONLY_TARGETS.begin(), ONLY_TARGETS.end(), name) != ONLY_TARGETS.end();
}

std::vector<std::string> targetsOf(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using "<=" lets the piece after the last comma be read, or the whole text when there is no
    // comma. Empty pieces, as in "a,,b", trim to names that are not targets and are dropped.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string name = text::trim(text.substr(start, comma - start));
        if (isTarget(name) && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
        start = comma + 1;
    }
    return out;
}

}  // namespace

std::string cleanInclude(std::string_view text) {
    std::string out;
    for (const std::string& name : targetsOf(text)) {
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

bool showsIn(std::string_view include, std::string_view target) {
    std::vector<std::string> list = targetsOf(include);
    // An empty list, or one naming only unknown targets, shows everywhere.
    if (list.empty()) return true;
    auto has = [&](std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // Print shows a block only when "print" is named. A listed "ebook" covers every other target.
    // For an empty or "ebook" target, any non-print name counts: "print,kindle" shows in the
    // ebook, while "print" alone does not.
    if (target == "print") return has("print");
    if (has("ebook")) return true;
    if (target.empty() || target == "ebook")
        return std::any_of(list.begin(), list.end(), [](const std::string& t) { return t != "print"; });
    return has(target);
}

}  // namespace orvelle::render
