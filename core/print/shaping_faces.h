// The print font set: each family's four faces loaded once. A variant the
// family does not have is stood in for: italic by the regular drawn slanted,
// bold italic by the bold drawn slanted, bold by the regular upright (there is
// no synthetic bold). Faces are found by their key, family + "-" + variant,
// which is what a text operation names.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/print/shaping.h"

namespace orvelle::model {
class Store;
}

namespace orvelle::print {

inline constexpr std::array<std::string_view, 4> VARIANTS = {"regular", "italic", "bold", "bolditalic"};
// Always loaded; supplies the glyphs the chosen fonts lack.
inline constexpr std::string_view FALLBACK = "eb-garamond";

struct Face {
    std::string key;      // "eb-garamond-italic"
    std::string family;
    std::string variant;
    bool faux = false;    // drawn slanted in place of a missing italic
    std::shared_ptr<const FontFace> font;
};

// Where a family's files come from. `variants` lists the variants a family
// has (nothing for a family it does not know: then the MISSING table
// decides); `bytes` reads one variant's file or fails with the sentence the
// author sees.
struct FontSource {
    std::function<std::optional<std::vector<std::string>>(std::string_view family)> variants;
    std::function<Result<std::string>(std::string_view family, std::string_view variant)> bytes;
};

// Variants known to be absent for families the source gives no list for.
bool missingVariant(std::string_view family, std::string_view variant);

class FaceSet {
public:
    explicit FaceSet(FontSource source);

    // Loads the family's four faces once. Fails when its regular file cannot
    // be read (the family cannot be used); other variants fall back.
    Status loadFamily(std::string_view family);
    // The face for a family's style; the family must be loaded.
    const Face* face(std::string_view family, bool bold, bool italic) const;
    const Face* find(std::string_view key) const;

private:
    FontSource source_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Face>, std::less<>> faces_;
};

// The font library's files (the assets folder, added fonts from the store
// when one is given). Only ids of the library or of added fonts are read;
// anything else is reported missing, never opened as a path.
FontSource libraryFontSource(model::Store* store = nullptr);

}  // namespace orvelle::print
