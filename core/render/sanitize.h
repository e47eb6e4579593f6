// The safety check every piece of content passes on its way in: safeHTML for
// an HTML fragment, sanitizeBook for a whole book record from outside (a file,
// an import, another window, a reused page). The small value rules they share
// (tame, unsafeKey, SAFE_IMG, the link and style checks) are here too, because
// renderers and importers apply the same rules to single values.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::render {

// Sanitised HTML text; empty input gives empty text.
std::string safeHTML(std::string_view html);

// Cleans every field of a book record in place and returns it.
json::Json& sanitizeBook(json::Json& book);

// Single quotes become ’, double quotes ”; angle brackets, semicolons, braces,
// round brackets, backslashes and backticks are deleted. For short setting
// values that may end up inside markup or a stylesheet.
std::string tame(std::string_view value);

// __proto__, constructor, prototype, or a key holding an angle bracket, a
// quote, a backtick, a semicolon, a brace, a round bracket or a backslash.
bool unsafeKey(std::string_view key);

// SAFE_IMG: a data address of a picture: "data:image/" and one of png, jpeg,
// jpg, gif, webp, bmp, avif, svg+xml (any case); parameters, each a ';' and
// one or more letters, digits, '=', '.', '+' or '-' (";base64"); a comma;
// then data with no quote, angle bracket, white space, backslash or backtick.
struct SafeImagePattern {
    bool test(std::string_view src) const;
};
inline constexpr SafeImagePattern SAFE_IMG{};

// An http or https address with its two slashes ("https://..."), any case,
// holding no quote, angle bracket, white space, backtick or backslash.
bool isWebAddress(std::string_view value);
// isWebAddress, or a "mailto:" address under the same character rule: the
// addresses a book may keep in a field that is shown as a clickable link.
bool isSafeLink(std::string_view value);

// The style attribute check: false when the declarations could fetch
// something or run script (url( expression( @import image-set -moz-binding
// behavior:), tested after CSS escapes are decoded and comments removed; a
// backslash left after decoding is refused as well.
bool isSafeStyle(std::string_view css);

}  // namespace orvelle::render
