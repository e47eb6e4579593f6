// Shared by the store's own files: how each public operation runs (under the
// store's lock, with every SQLite failure turned into the author's sentence)
// and the small readers they have in common.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/model/store.h"
#include "core/model/store_db.h"

namespace orvelle::model {

inline constexpr const char* UNREADABLE_BOOK = "That book couldn’t be read.";
inline constexpr const char* LIBRARY_TROUBLE = "Orvelle’s library couldn’t be read or written on this computer.";

template <class F>
auto Store::guarded(F&& body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    try {
        return body();
    } catch (const db::SqlError& error) {
        return fail(db::sentenceFor(error));
    } catch (const Json::exception&) {
        // A stored record of an unexpected shape; nothing was changed, since
        // the transaction around it rolls back.
        return fail(LIBRARY_TROUBLE);
    }
}

// A JSON number as milliseconds or an id; `fallback` for anything else.
inline std::int64_t asInt64(const Json& value, std::int64_t fallback = 0) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double n = value.get<double>();
        if (!(n == n)) return fallback;
        if (n >= 9.2e18) return INT64_MAX;
        if (n <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(n);
    }
    return fallback;
}

// A number field of a record, or `fallback`.
inline std::int64_t int64Of(const Json& record, const char* key, std::int64_t fallback = 0) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    return it == record.end() ? fallback : asInt64(*it, fallback);
}

// Parses stored JSON text; nothing when it is not JSON.
std::optional<Json> parseStored(const std::string& text);

}  // namespace orvelle::model
