// The print font set's files come from the font library. Kept apart from the
// face set so that a program that brings its own fonts does not pull in the
// library and its store.
#include "core/print/shaping_faces.h"
#include "core/render/fonts.h"

namespace orvelle::print {

FontSource libraryFontSource(model::Store* store) {
    FontSource source;
    source.variants = [](std::string_view family) -> std::optional<std::vector<std::string>> {
        auto entry = render::fontById(family);
        if (!entry) return std::nullopt;
        return entry->variants;
    };
    source.bytes = [store](std::string_view family, std::string_view variant) -> Result<std::string> {
        // A family id can come from a book file: only library and added fonts
        // are read, so an id is never taken as a path.
        auto entry = render::fontById(family);
        if (!entry || !entry->has(variant)) return fail("missing " + render::fontFileName(family, variant));
        auto bytes = render::fontFileBytes(family, variant, store);
        if (!bytes) return fail("missing " + render::fontFileName(family, variant));
        return bytes;
    };
    return source;
}

}  // namespace orvelle::print
