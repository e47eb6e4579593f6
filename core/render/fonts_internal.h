// What the font files share among themselves: the added fonts' place in the
// library.
#pragma once
#include <string>
#include <string_view>

#include "core/render/fonts.h"

namespace orvelle::render::detail {

// Puts an added font into the library, replacing one of the same id.
void putUserEntry(FontEntry entry);
void dropUserEntry(std::string_view id);
// An added font's file for a variant it has, from the store.
Result<std::string> userFontBytes(model::Store& store, const FontEntry& font, const std::string& variant);

}  // namespace orvelle::render::detail
