// Store identifiers typed or pasted by the author: an ASIN, an ISBN, an id or
// a store's web address read into a store entry ({id}, {id, aa} or {custom}),
// the platform a pasted address belongs to, and the chip the store-link
// editor shows for an entry.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::publish {

using json::Json;

struct StoreInput {
    enum class Kind { None, Entry, Invalid };
    Kind kind = Kind::None;
    Json entry = nullptr;   // for Entry: {id}, {id, aa} or {custom}
    std::string message;    // for Invalid: the sentence to show
};

// parseStoreInput(platform, text). An invalid input always carries a sentence
// ("That doesn’t look like a <store> ID or link." when the platform has no
// more particular one).
StoreInput parseStoreInput(std::string_view platform, std::string_view input);

// detectStoreURL: the platform and entry of a pasted store address, when its
// host is a known store's and it reads as an identifier (or as a custom link
// on a platform that takes only links).
struct DetectedStore {
    std::string platform;
    Json entry;
};
std::optional<DetectedStore> detectStoreURL(std::string_view input);

// The chip of an entry in the store-link editor: "custom link", "ASIN · AA",
// "ASIN", "ISBN" or "ID"; empty for no entry.
std::string storeChip(std::string_view platform, const Json& entry);

}  // namespace orvelle::publish
