// Base-64 as data addresses and the book file use it: the standard alphabet
// with "=" padding.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

std::string base64Encode(std::string_view bytes);

// Forgiving, as a browser's decoder is with picture data: padding is optional,
// anything from the first "=" on is ignored, characters outside the alphabet
// are skipped, and bits that do not fill a whole byte are dropped. Encoding the
// result gives the canonical text of the same bytes.
std::string base64Decode(std::string_view text);

// The bytes of a data address ("data:…;base64,…" or percent-encoded);
// nothing for any other address, so a book from outside can never make us
// open a path or a server.
std::optional<std::string> dataAddressBytes(std::string_view address);

}  // namespace orvelle
