// Apple binary property lists and the keyed archives stored in them, read
// with our own code: Vellum book files keep the whole book this way.
//
// Everything here is outside input. Offsets, counts and object references are
// checked against the file before use, every object is read once (by index,
// so shared and cyclic references resolve to the same value and a cycle never
// loops), no walk recurses, and the values made are capped in number, so a
// small crafted file cannot take unbounded memory or time.
//
// Values live in an arena owned by the Plist (or the Archive); references to
// them stay valid as long as it does. A value may refer to itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace orvelle::import::plist {

// The most values one property list (and the archive read from it) may make.
inline constexpr std::size_t MAX_VALUES = 1u << 22;
// The largest property list read, in bytes.
inline constexpr std::size_t MAX_BYTES = 256u << 20;

struct Value {
    enum class Kind { Null, Bool, Int, Real, Date, Data, String, Uid, Array, Dict, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;  // Int; Uid
    double real = 0;           // Real; Date as seconds since 1970
    std::string bytes;         // Data; String (UTF-8)
    std::vector<const Value*> items;                            // Array (and sets)
    std::vector<std::pair<std::string, const Value*>> entries;  // Dict; Object fields
    std::string className;     // Object: `$c`
    std::int64_t id = -1;      // Object: `$id`, its index in `$objects`

    bool isNull() const { return kind == Kind::Null; }
    bool isString() const { return kind == Kind::String; }
    bool isMap() const { return kind == Kind::Dict || kind == Kind::Object; }
    bool isList() const { return kind == Kind::Array; }
    // The field (Dict or Object) of that name, else nullptr.
    const Value* get(std::string_view key) const;
    // The string of a String value, the number of an Int or Real as text, else "".
    std::string text() const;
    // Truthy as JavaScript reads it: true, a non-zero number, a non-empty string, any container.
    bool truthy() const;
    double number() const;  // Int and Real as a number, Bool as 0/1, else 0
};

// Owns the values of a property list or archive.
class Arena {
public:
    Value* make(Value::Kind kind);
    std::size_t size() const { return values_.size(); }

private:
    std::vector<std::unique_ptr<Value>> values_;
};

struct Plist {
    std::shared_ptr<Arena> arena;
    const Value* top = nullptr;
};

// The top object of a binary property list. Failure: "That property list is
// damaged." (not a property list, a trailer or reference out of the file) or
// "That property list is too large to read safely."
Result<Plist> parseBplist(std::string_view bytes);

// The object graph a keyed archive describes: `$objects` and `$top` of the
// property list, UIDs resolved, collections and strings of the Foundation
// classes decoded, every other object an Object with its class name and
// index. The result is the `$top` map. Failure: "That archive is damaged."
Result<Plist> unarchive(const Plist& list);

}  // namespace orvelle::import::plist
