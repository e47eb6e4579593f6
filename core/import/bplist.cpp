/*
 * Reads a binary property list into Values owned by an Arena, and turns a keyed archive's object
 * table into a plain value graph. Reader checks the trailer and makes each object once by index
 * through object(). Arrays and dictionaries are only queued as Pending there; run's loop fills
 * them later, and filling may queue more. Unarchiver follows the same pattern over $objects:
 * resolve and decode make values and queue their contents, and fill resolves those contents.
 * Failures are thrown as TooLarge or Damaged, and only parseBplist and unarchive turn them into
 * messages.
 */
#include "core/import/bplist.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/base/json.h"
#include "core/base/text.h"

namespace orvelle::import::plist {

namespace {

// Thrown from any depth of calls and caught only by parseBplist and unarchive; they carry nothing,
// and the type alone chooses the message.
struct TooLarge {};
struct Damaged {};

const char* const DAMAGED = "That property list is damaged.";
const char* const TOO_LARGE = "That property list is too large to read safely.";

// Seconds between 1970-01-01 and 2001-01-01, where property-list dates count from.
constexpr double APPLE_EPOCH = 978307200;

}  // namespace

// --- values ----------------------------------------------------------------------

const Value* Value::get(std::string_view key) const {
    // A linear scan that returns the first entry with that name; both fill steps keep names
    // unique. A value that is not a map has no entries and gives nullptr.
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return nullptr;
}

std::string Value::text() const {
    // Only String, Int and Real have text; Bool, Date, Data, Uid and containers give "", which is
    // why dictionary reading accepts only String and Int keys.
    switch (kind) {
        case Kind::String: return bytes;
        case Kind::Int: return std::to_string(integer);
        case Kind::Real: return json::formatNumber(real);
        default: return "";
    }
}

bool Value::truthy() const {
    switch (kind) {
        case Kind::Null: return false;
        case Kind::Bool: return boolean;
        case Kind::Int: return integer != 0;
        // NaN counts as false, as in JavaScript; negative zero compares equal to 0 and is false
        // too.
        case Kind::Real: return real != 0 && !std::isnan(real);
        case Kind::String: return !bytes.empty();
        // Date, Data, Uid, Array, Dict and Object are true even when empty.
        default: return true;
    }
}

double Value::number() const {
    switch (kind) {
        case Kind::Int: return static_cast<double>(integer);
        case Kind::Real: return real;
        case Kind::Bool: return boolean ? 1 : 0;
        case Kind::String: {
            double d = 0;
            try {
                std::size_t used = 0;
                // stod skips leading spaces and reads the longest leading number, so "12px" gives
                // 12; text with no number, or a number out of range, throws and yields 0.
                d = std::stod(bytes, &used);
            } catch (...) {
                d = 0;
            }
            return d;
        }
        default: return 0;
    }
}

Value* Arena::make(Value::Kind kind) {
    // The cap counts every value ever made in this arena. unarchive reuses the property list's
    // arena, so a list and its decoded archive share one MAX_VALUES budget.
    if (values_.size() >= MAX_VALUES) throw TooLarge{};
    values_.push_back(std::make_unique<Value>());
    values_.back()->kind = kind;
    return values_.back().get();
}

// --- binary property lists ---------------------------------------------------------

namespace {

class Reader {
public:
    Reader(std::string_view bytes, Arena& arena) : b_(bytes), arena_(arena) {}

    const Value* run() {
        // Needs at least an 8-byte header and the 32-byte trailer; only the six letters "bplist"
        // are checked, not the bytes after them.
        if (b_.size() < 8 + 32 || b_.substr(0, 6) != "bplist") throw Damaged{};
        // The trailer's last 26 bytes hold the offset size, the reference size, then the object
        // count, top object and offset-table position as 8-byte big-endian numbers.
        std::size_t t = b_.size() - 32;
        offSize_ = byte(t + 6);
        refSize_ = byte(t + 7);
        std::uint64_t count = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
        if (offSize_ < 1 || offSize_ > 8 || refSize_ < 1 || refSize_ > 8) throw Damaged{};
        end_ = t;  // objects and the offset table lie before the trailer
        // The offset table must fit between its start and the trailer. With end_ 68, table 60 and
        // 2-byte offsets, at most 4 objects are allowed. Dividing instead of multiplying keeps a
        // huge count from overflowing.
        if (count == 0 || top >= count || table > end_ || count > (end_ - table) / offSize_) throw Damaged{};
        count_ = count;
        table_ = table;
        // One slot per object, set the first time object() makes it; later references to that
        // index return the same Value, which is how shared and cyclic references resolve.
        cache_.assign(count, nullptr);
        const Value* root = object(top);
        // Containers are filled here, not by recursion, so deep nesting
        // cannot exhaust the stack; a cached object is never filled twice.
        while (!pending_.empty()) {
            Pending p = pending_.back();
            pending_.pop_back();
            // fill may read unread children and queue further containers, so the loop runs until
            // none is left, last in first out.
            fill(p);
        }
        return root;
    }

private:
    struct Pending {
        Value* value;
        std::size_t at;     // position of the first reference
        std::uint64_t n;    // references (for a dictionary: keys, then as many values)
    };

    std::string_view b_;
    Arena& arena_;
    unsigned offSize_ = 0, refSize_ = 0;
    std::size_t end_ = 0, table_ = 0;
    std::uint64_t count_ = 0;
    std::vector<Value*> cache_;
    std::vector<Pending> pending_;
    // References queued so far across all containers. This is counted apart from the arena, so a
    // few small objects claiming huge counts are refused before any child is made.
    std::size_t charged_ = 0;

    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }
    // Checks that n bytes starting at at lie before the trailer, tested so that at + n cannot
    // overflow.
    void need(std::size_t at, std::uint64_t n) const {
        if (at > end_ || n > end_ - at) throw Damaged{};
    }
    // Reads n big-endian bytes, n at most 8. Each call comes after a need or a bound that keeps
    // the bytes inside the file.
    std::uint64_t be(std::size_t at, unsigned n) const {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
        return v;
    }
    void charge(std::uint64_t n) {
        // The first test stops a single huge n from wrapping charged_ around.
        if (n > MAX_VALUES || (charged_ += n) > MAX_VALUES) throw TooLarge{};
    }

    // The length of an object whose info is `info`, advancing pos past an
    // extended length.
    std::uint64_t length(unsigned info, std::size_t& pos) const {
        // Info below 15 is the length itself. For 15, an int marker follows, and 0x10 to 0x13 give
        // a 1-, 2-, 4- or 8-byte length. Example: 0x5F 0x10 0x20 is a 32-byte ASCII string
        // starting three bytes after the marker.
        if (info != 15) return info;
        need(pos, 1);
        unsigned m = byte(pos);
        if ((m >> 4) != 1 || (m & 15) > 3) throw Damaged{};
        unsigned n = 1u << (m & 15);
        need(pos + 1, n);
        std::uint64_t v = be(pos + 1, n);
        pos += 1 + n;
        return v;
    }

    Value* object(std::uint64_t index) {
        if (index >= count_) throw Damaged{};
        if (cache_[index]) return cache_[index];
        // The offset table was bounded in run; need below rejects an offset at or past the
        // trailer.
        std::size_t at = static_cast<std::size_t>(be(table_ + index * offSize_, offSize_));
        need(at, 1);
        unsigned marker = byte(at), type = marker >> 4, info = marker & 15;
        std::size_t pos = at + 1;
        Value* v = nullptr;
        switch (type) {
            case 0:
                // Info 9 is true and info 8 is false; any other info of type 0 becomes Null.
                v = arena_.make(info == 8 || info == 9 ? Value::Kind::Bool : Value::Kind::Null);
                v->boolean = info == 9;
                break;
            case 1: {
                // The size is 1 << info: 1, 2, 4, 8 or 16 bytes. A 16-byte integer keeps only its
                // low 8 bytes. Eight bytes are taken as signed 64-bit, and fewer as unsigned, so a
                // 4-byte 0xFFFFFFFF gives 4294967295.
                if (info > 4) throw Damaged{};
                unsigned n = 1u << info;
                need(pos, n);
                v = arena_.make(Value::Kind::Int);
                if (n == 16) v->integer = static_cast<std::int64_t>(be(pos + 8, 8));
                else if (n == 8) v->integer = static_cast<std::int64_t>(be(pos, 8));
                else v->integer = static_cast<std::int64_t>(be(pos, n));
                break;
            }
            case 2:
            case 3: {
                // Only type 2 with info 2 is a 4-byte float; every other real, and every date, is
                // an 8-byte double taken from its big-endian bits.
                unsigned n = type == 2 && info == 2 ? 4 : 8;
                need(pos, n);
                v = arena_.make(type == 2 ? Value::Kind::Real : Value::Kind::Date);
                if (n == 4) {
                    std::uint32_t bits = static_cast<std::uint32_t>(be(pos, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    v->real = f;
                } else {
                    std::uint64_t bits = be(pos, 8);
                    std::memcpy(&v->real, &bits, 8);
                }
                // Dates are stored as seconds from the APPLE_EPOCH origin; adding it gives the
                // Unix-epoch seconds that Value::real holds.
                if (type == 3) v->real += APPLE_EPOCH;
                break;
            }
            case 4:
            case 5: {
                // Data (type 4) and ASCII strings (type 5) have lengths in bytes, and need bounds
                // them before substr.
                std::uint64_t n = length(info, pos);
                need(pos, n);
                v = arena_.make(type == 4 ? Value::Kind::Data : Value::Kind::String);
                std::string_view raw = b_.substr(pos, static_cast<std::size_t>(n));
                if (type == 4) {
                    v->bytes.assign(raw);
                } else {
                    // Meant to be ASCII; anything higher is read as Latin-1 so
                    // the text stays valid UTF-8.
                    for (unsigned char c : raw) text::appendUtf8(v->bytes, c);
                }
                break;
            }
            case 6: {
                std::uint64_t n = length(info, pos);
                // n counts UTF-16 units. Comparing n with half the bytes left, before computing n
                // * 2, keeps the product from overflowing and the u16string from outgrowing the
                // file.
                if (n > (end_ - std::min(pos, end_)) / 2) throw Damaged{};
                need(pos, n * 2);
                std::u16string units(static_cast<std::size_t>(n), u'\0');
                for (std::size_t i = 0; i < units.size(); ++i)
                    units[i] = static_cast<char16_t>(be(pos + 2 * i, 2));
                v = arena_.make(Value::Kind::String);
                // The units were read big-endian; fromUtf16 turns them into UTF-8.
                v->bytes = text::fromUtf16(units);
                break;
            }
            case 8: {
                // A UID is info + 1 bytes long, up to 16, and only its first 8 bytes are read.
                unsigned n = info + 1;
                need(pos, n);
                v = arena_.make(Value::Kind::Uid);
                v->integer = static_cast<std::int64_t>(be(pos, std::min(n, 8u)));
                break;
            }
            case 10:
            case 12:
            case 13: {
                // Types 10 and 12 become Array and type 13 becomes Dict. A dictionary holds n key
                // references and then n value references, so refs is 2n.
                std::uint64_t n = length(info, pos);
                // Bounding n first keeps n * 2 from overflowing.
                if (n > end_) throw Damaged{};
                std::uint64_t refs = type == 13 ? n * 2 : n;
                // The references must fit in the bytes left: with 40 bytes and 2-byte references,
                // up to 20 references, or 10 dictionary pairs.
                if (refs > (end_ - std::min(pos, end_)) / refSize_) throw Damaged{};
                charge(refs);
                v = arena_.make(type == 13 ? Value::Kind::Dict : Value::Kind::Array);
                // Children are not read yet. cache_ is set just below, before fill runs, so a
                // container that refers to itself gets its own pointer back.
                pending_.push_back({v, pos, n});
                break;
            }
            // Object types not handled above become Null instead of failing.
            default: v = arena_.make(Value::Kind::Null); break;
        }
        cache_[index] = v;
        return v;
    }

    void fill(const Pending& p) {
        // Gives the i-th reference. The bound checked in object keeps all queued references inside
        // the file.
        auto ref = [&](std::uint64_t i) { return be(p.at + static_cast<std::size_t>(i) * refSize_, refSize_); };
        if (p.value->kind == Value::Kind::Array) {
            p.value->items.reserve(static_cast<std::size_t>(p.n));
            // object rejects a reference at or beyond count_ with Damaged.
            for (std::uint64_t i = 0; i < p.n; ++i) p.value->items.push_back(object(ref(i)));
            return;
        }
        std::unordered_map<std::string, std::size_t> seen;
        for (std::uint64_t i = 0; i < p.n; ++i) {
            const Value* key = object(ref(i));
            const Value* value = object(ref(p.n + i));
            // Only String and Int keys are kept. An Int key becomes its decimal text, so 7 and "7"
            // name the same entry.
            if (key->kind != Value::Kind::String && key->kind != Value::Kind::Int) continue;
            std::string name = key->text();
            // A key that would reach an object's prototype in the page is
            // never a field of the book.
            if (name == "__proto__") continue;
            // A repeated key keeps its first position but takes the last value: keys a, b, a with
            // values 1, 2, 3 give a=3, b=2.
            auto [it, added] = seen.emplace(name, p.value->entries.size());
            if (added) p.value->entries.emplace_back(std::move(name), value);
            else p.value->entries[it->second].second = value;
        }
    }
};

// --- keyed archives ----------------------------------------------------------------

class Unarchiver {
public:
    // memo_ has one slot per $objects entry, set when that entry is decoded.
    Unarchiver(const Value& objects, Arena& arena) : objects_(objects), arena_(arena) {
        memo_.assign(objects.items.size(), nullptr);
    }

    const Value* run(const Value& top) {
        // The children of every container reached are queued and resolved by the loop, so nesting
        // depth never grows the stack.
        const Value* out = resolve(&top);
        while (!pending_.empty()) {
            Pending p = pending_.back();
            pending_.pop_back();
            fill(p);
        }
        return out;
    }

private:
    // List copies an array's items. Map copies a plain dictionary's entries. Dictionary pairs
    // NS.keys with NS.objects. Fields copies an object's entries except $class.
    enum class Fill { List, Map, Dictionary, Fields };
    struct Pending {
        Value* out;
        Fill how;
        const Value* a;  // the items, the raw map, NS.keys or the raw object
        const Value* b;  // NS.objects for a dictionary
    };

    const Value& objects_;
    Arena& arena_;
    std::vector<Value*> memo_;
    // Plain arrays and dictionaries are memoized by address, so a raw container reached from
    // several places becomes one Value.
    std::unordered_map<const Value*, Value*> rawMemo_;
    std::vector<Pending> pending_;
    // One shared Null serves every missing, out-of-range or "$null" reference.
    Value* null_ = nullptr;
    std::size_t charged_ = 0;

    // Every $objects index may name the same large raw list, and each is
    // decoded on its own, so the items made are counted too.
    void charge(std::size_t n) {
        if (n > MAX_VALUES || (charged_ += n) > MAX_VALUES) throw TooLarge{};
    }

    Value* nullValue() {
        if (!null_) null_ = arena_.make(Value::Kind::Null);
        return null_;
    }

    const Value* raw(std::int64_t index) const {
        // A negative or out-of-range UID gives nullptr, which callers treat as null.
        if (index < 0 || static_cast<std::size_t>(index) >= objects_.items.size()) return nullptr;
        return objects_.items[static_cast<std::size_t>(index)];
    }
    // A UID followed to its raw object, anything else as it is.
    const Value* follow(const Value* v) const {
        // Follows one step only; a UID stored in $objects itself is followed further by
        // decodeChain.
        if (v && v->kind == Value::Kind::Uid) return raw(v->integer);
        return v;
    }
    // The text of a raw string or of an archived NSString, without decoding anything else.
    std::string rawString(const Value* v) const {
        v = follow(v);
        if (!v) return "";
        if (v->isString()) return v->bytes;
        if (v->kind == Value::Kind::Dict) {
            // NS.string text wins. Otherwise NS.bytes data is taken as text, with invalid UTF-8
            // repaired.
            if (const Value* s = follow(v->get("NS.string")); s && s->isString()) return s->bytes;
            if (const Value* d = follow(v->get("NS.bytes")); d && d->kind == Value::Kind::Data)
                return text::toValidUtf8(d->bytes);
        }
        return "";
    }
    std::string classOf(const Value& object) const {
        const Value* cls = follow(object.get("$class"));
        // $class must lead to a dictionary with a string $classname. Anything else gives "", and
        // decode then treats the object as an ordinary Object.
        if (!cls || cls->kind != Value::Kind::Dict) return "";
        const Value* name = follow(cls->get("$classname"));
        return name && name->isString() ? name->bytes : "";
    }

    const Value* resolve(const Value* v) {
        if (!v) return nullValue();
        // A UID is decoded through its $objects index.
        if (v->kind == Value::Kind::Uid) return decode(v->integer);
        if (v->kind == Value::Kind::Array || v->kind == Value::Kind::Dict) {
            if (auto it = rawMemo_.find(v); it != rawMemo_.end()) return it->second;
            Value* out = arena_.make(v->kind);
            // Recorded before queueing, so a raw container reached again while still pending gets
            // the same Value.
            rawMemo_[v] = out;
            pending_.push_back({out, v->kind == Value::Kind::Array ? Fill::List : Fill::Map, v, nullptr});
            return out;
        }
        // The "$null" marker string becomes Null. Other strings and scalars are returned as they
        // are, still owned by the property list's arena.
        if (v->isString() && v->bytes == "$null") return nullValue();
        return v;
    }

    const Value* decode(std::int64_t index) {
        const Value* object = raw(index);
        if (!object) return nullValue();
        std::size_t i = static_cast<std::size_t>(index);
        // Each $objects entry is decoded only once.
        if (memo_[i]) return memo_[i];
        if (object->kind == Value::Kind::Uid) return decodeChain(i);
        // Entries without $class, such as strings, numbers and plain containers, are resolved as
        // raw values and memoized under their index.
        if (object->kind != Value::Kind::Dict || !object->get("$class")) {
            const Value* out = resolve(object);
            memo_[i] = const_cast<Value*>(out);
            return out;
        }
        std::string cls = classOf(*object);
        Value* out;
        // Sets and ordered sets become plain arrays, in stored order.
        if (cls == "NSArray" || cls == "NSMutableArray" || cls == "NSSet" || cls == "NSMutableSet" ||
            cls == "NSOrderedSet" || cls == "NSMutableOrderedSet") {
            out = arena_.make(Value::Kind::Array);
            pending_.push_back({out, Fill::List, follow(object->get("NS.objects")), nullptr});
        } else if (cls == "NSDictionary" || cls == "NSMutableDictionary") {
            out = arena_.make(Value::Kind::Dict);
            // NS.keys and NS.objects are followed here; their items are resolved later, in fill.
            pending_.push_back({out, Fill::Dictionary, follow(object->get("NS.keys")), follow(object->get("NS.objects"))});
        } else if (cls == "NSString" || cls == "NSMutableString") {
            out = arena_.make(Value::Kind::String);
            out->bytes = rawString(object);
        } else if (cls == "NSData" || cls == "NSMutableData") {
            out = arena_.make(Value::Kind::Data);
            // If NS.data is missing or is not Data, the bytes stay empty.
            if (const Value* d = follow(object->get("NS.data")); d && d->kind == Value::Kind::Data) out->bytes = d->bytes;
        } else {
            // Any other class, including an empty name, keeps its class name and $objects index,
            // and its fields are resolved later.
            out = arena_.make(Value::Kind::Object);
            out->className = cls;
            out->id = index;
            pending_.push_back({out, Fill::Fields, object, nullptr});
        }
        // memo_ is set before any child is resolved, so a child that refers back gets this Value
        // and a cycle ends.
        memo_[i] = out;
        return out;
    }

    // An entry of $objects that is itself a UID names another entry, which
    // may name another, or the first again. The chain is followed in a loop
    // (never by recursion: a file can make it as long as $objects) and every
    // entry on it takes the value of the entry it ends at; a chain that comes
    // back on itself names nothing.
    const Value* decodeChain(std::size_t first) {
        // Example: entries 3 → 5 → 3 give Null to both. Entries 3 → 5, where entry 5 is a string,
        // give both 3 and 5 that string's Value.
        std::vector<std::size_t> chain;
        std::unordered_set<std::size_t> onChain;
        std::size_t at = first;
        const Value* out = nullptr;
        for (;;) {
            if (memo_[at]) {
                out = memo_[at];
                break;
            }
            const Value* object = objects_.items[at];
            if (!object || object->kind != Value::Kind::Uid) {
                // The chain ends at an entry that is not a UID, so decode here does not come back
                // into decodeChain.
                out = decode(static_cast<std::int64_t>(at));
                break;
            }
            // This entry was already seen on this walk, so the chain loops.
            if (!onChain.insert(at).second) {
                out = nullValue();
                break;
            }
            chain.push_back(at);
            std::int64_t next = object->integer;
            if (next < 0 || static_cast<std::size_t>(next) >= objects_.items.size()) {
                out = nullValue();
                break;
            }
            at = static_cast<std::size_t>(next);
        }
        // Every entry walked is memoized, not only the first, so a later walk from any of them
        // stops at once.
        for (std::size_t k : chain) memo_[k] = const_cast<Value*>(out);
        return out;
    }

    void fill(const Pending& p) {
        switch (p.how) {
            case Fill::List:
                // An NS.objects that is missing or not an array leaves the list empty.
                if (!p.a || p.a->kind != Value::Kind::Array) return;
                charge(p.a->items.size());
                p.out->items.reserve(p.a->items.size());
                for (const Value* item : p.a->items) p.out->items.push_back(resolve(item));
                return;
            case Fill::Map:
            case Fill::Fields:
                // p.a is never null here: Map comes from resolve of a real container, and Fields
                // from a decoded object.
                charge(p.a->entries.size());
                for (const auto& [key, value] : p.a->entries) {
                    if (p.how == Fill::Fields && key == "$class") continue;
                    p.out->entries.emplace_back(key, resolve(value));
                }
                return;
            case Fill::Dictionary: {
                if (!p.a || !p.b || p.a->kind != Value::Kind::Array || p.b->kind != Value::Kind::Array) return;
                // When the lengths differ, only the first min items are paired; the extra keys or
                // values are ignored.
                std::size_t n = std::min(p.a->items.size(), p.b->items.size());
                charge(n);
                std::unordered_map<std::string, std::size_t> seen;
                for (std::size_t k = 0; k < n; ++k) {
                    // Keys are only read as text, never decoded. A key that is neither a string
                    // nor an NSString gives "" and is stored under that name.
                    std::string key = rawString(p.a->items[k]);
                    // As in the property-list reader, this key is never stored.
                    if (key == "__proto__") continue;
                    const Value* value = resolve(p.b->items[k]);
                    // A duplicate key keeps its first position and takes the last value.
                    auto [it, added] = seen.emplace(key, p.out->entries.size());
                    if (added) p.out->entries.emplace_back(std::move(key), value);
                    else p.out->entries[it->second].second = value;
                }
                return;
            }
        }
    }
};

}  // namespace

Result<Plist> parseBplist(std::string_view bytes) {
    // Checked before anything is read, so larger input never reaches Reader.
    if (bytes.size() > MAX_BYTES) return fail(TOO_LARGE);
    Plist out;
    // The arena travels with the result, so the returned Values stay valid while any copy of the
    // Plist lives.
    out.arena = std::make_shared<Arena>();
    try {
        out.top = Reader(bytes, *out.arena).run();
    } catch (const TooLarge&) {
        return fail(TOO_LARGE);
    } catch (const Damaged&) {
        return fail(DAMAGED);
    }
    return out;
}

Result<Plist> unarchive(const Plist& list) {
    const char* const BAD = "That archive is damaged.";
    // Needs a dictionary top and an arena; the decoded values are added to that same arena.
    if (!list.top || list.top->kind != Value::Kind::Dict || !list.arena) return fail(BAD);
    const Value* objects = list.top->get("$objects");
    const Value* top = list.top->get("$top");
    if (!objects || objects->kind != Value::Kind::Array || !top || top->kind != Value::Kind::Dict) return fail(BAD);
    Plist out;
    out.arena = list.arena;
    try {
        // Only TooLarge is caught. Unarchiver never throws Damaged, because bad references decode
        // to Null.
        out.top = Unarchiver(*objects, *out.arena).run(*top);
    } catch (const TooLarge&) {
        return fail(TOO_LARGE);
    }
    return out;
}

}  // namespace orvelle::import::plist
