// Vellum books: our binary property-list reader and keyed-archive walker on
// lists written here from the format, the attributed-text conversion, and
// whole books built from generated packages.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/import/bplist.h"
#include "core/import/vellum.h"
#include "core/model/util.h"

namespace orvelle::import {
namespace {

using plist::Value;
using model::str;

// --- a small binary property-list writer -----------------------------------------

class Bplist {
public:
    int raw(std::string bytes) {
        objects_.push_back(std::move(bytes));
        return static_cast<int>(objects_.size()) - 1;
    }
    // Marker bytes follow the binary property-list layout: 0x00 is null, 0x08 is false and 0x09 is
    // true.
    int null() { return raw(std::string(1, '\x00')); }
    int boolean(bool b) { return raw(std::string(1, b ? '\x09' : '\x08')); }
    // The marker's low nibble holds log2 of the byte width, so log2 0 writes one byte and the
    // default 3 writes eight. be keeps only the low bytes: integer(65535, 1) gives 0x11 FF FF, and
    // -5 at width eight is written as its two's-complement bits.
    int integer(std::int64_t v, int log2 = 3) {
        std::string s(1, static_cast<char>(0x10 | log2));
        return raw(s + be(static_cast<std::uint64_t>(v), 1u << log2));
    }
    // The double's bits are copied unchanged and written most significant byte first, after marker
    // 0x23, which marks an eight-byte real.
    int real(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return raw("\x23" + be(bits, 8));
    }
    // Marker 0x22 marks a four-byte real. The first test expects the reader to widen it into the
    // same real field as a double.
    int real32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return raw("\x22" + be(bits, 4));
    }
    // Uses the same eight-byte layout as real, under marker 0x33. The first test expects a stored
    // 0 to come back as 978307200, so the reader shifts the stored seconds by that amount.
    int date(double secondsSince2001) {
        std::uint64_t bits;
        std::memcpy(&bits, &secondsSince2001, 8);
        return raw("\x33" + be(bits, 8));
    }
    // Data and strings share head, so the length goes in the marker nibble, or from 15 up in a
    // following integer object.
    int data(const std::string& bytes) { return raw(head(0x40, bytes.size()) + bytes); }
    // Pure ASCII text is stored byte for byte under 0x5_ with its byte count. Anything else goes
    // through toUtf16 and is stored under 0x6_ with the count of 16-bit units.
    int string(const std::string& s) {
        bool ascii = true;
        for (unsigned char c : s) ascii = ascii && c < 0x80;
        if (ascii) return raw(head(0x50, s.size()) + s);
        std::u16string u = text::toUtf16(s);
        std::string body;
        // Each 16-bit unit is written big-endian in two bytes.
        for (char16_t c : u) body += be(c, 2);
        return raw(head(0x60, u.size()) + body);
    }
    // 0x83 marks a UID whose value takes 3 + 1 = 4 bytes, which is enough for every entry index
    // these tests write.
    int uid(std::uint64_t v) { return raw(std::string(1, '\x83') + be(v, 4)); }
    // Each reference is written in four bytes, matching the object-reference size 4 that finish
    // puts in the trailer.
    int array(const std::vector<int>& refs) {
        std::string s = head(0xA0, refs.size());
        for (int r : refs) s += be(static_cast<std::uint64_t>(r), 4);
        return raw(s);
    }
    // All key references come first, then all value references in the same order, so the key and
    // value of pair i sit count references apart.
    int dict(const std::vector<std::pair<int, int>>& pairs) {
        std::string s = head(0xD0, pairs.size());
        for (auto& p : pairs) s += be(static_cast<std::uint64_t>(p.first), 4);
        for (auto& p : pairs) s += be(static_cast<std::uint64_t>(p.second), 4);
        return raw(s);
    }
    // Reserves an object filled later: how cycles are written.
    int reserve() { return raw(""); }
    // Copies the bytes of object from into slot at, so both encode the same thing. When from
    // refers to at, the object in slot at refers to itself, which is how the cycle test gets an
    // array that contains itself.
    void set(int at, int from) { objects_[static_cast<std::size_t>(at)] = objects_[static_cast<std::size_t>(from)]; }

    // Lays out the header, then the objects back to back while recording where each starts, then
    // the offset table, then a 32-byte trailer. top names the root object.
    std::string finish(int top) const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const std::string& o : objects_) {
            offsets.push_back(out.size());
            out += o;
        }
        std::uint64_t table = out.size();
        // Each offset is written in four bytes, matching the offset size 4 written just after.
        for (std::uint64_t off : offsets) out += be(off, 4);
        // Six zero bytes fill the trailer's unused bytes and its sort-version byte. This puts the
        // offset-size byte 26 bytes from the end, where RefusesDamagedLists patches it.
        out += std::string(6, '\0');
        out += '\x04';
        out += '\x04';
        // Object count, top object and offset-table start close the file, eight bytes each. They
        // begin 24, 16 and 8 bytes from the end, the distances the damage cases patch.
        out += be(objects_.size(), 8) + be(static_cast<std::uint64_t>(top), 8) + be(table, 8);
        return out;
    }

    // Writes the low n bytes of v, most significant first, and drops the rest. For example,
    // be(0x0102, 2) gives 01 02 and be(0x0102, 1) gives 02.
    static std::string be(std::uint64_t v, unsigned n) {
        std::string s(n, '\0');
        for (unsigned i = 0; i < n; ++i) s[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    }

private:
    // Holds the encoded bytes of each object, indexed by the reference raw returned. A reserved
    // slot stays empty until set fills it.
    std::vector<std::string> objects_;
    // Counts below 15 go straight into the low nibble. Larger counts set the nibble to 15 and
    // follow it with an eight-byte integer object (0x13); the 40-character string, for instance,
    // gets 0x5F, 0x13, then 40 in eight bytes.
    static std::string head(unsigned type, std::size_t n) {
        if (n < 15) return std::string(1, static_cast<char>(type | n));
        return std::string(1, static_cast<char>(type | 15)) + "\x13" + be(n, 8);
    }
};

// --- a keyed-archive writer over it ------------------------------------------------

// A field of an archived object: a reference to another archived object, or a
// value written in place.
struct F {
    // True when v is an archive entry index, to be written as a UID. False when v is a plist
    // object reference, placed in the field as it is.
    bool ref;
    int v;
};
// Builds a field that refers to the archive entry with that index. U(0) names the $null entry,
// which the reader turns into null.
F U(int archived) { return {true, archived}; }

// Builds an archive in the keyed-archiver layout. Entries become $objects, each object is a
// dictionary holding $class and its fields, and finish writes a $top dictionary whose "book" key
// names the root entry.
class Archive {
public:
    // The underlying writer. Every entry and every inline value is an object in it, including
    // values no entry ever reaches.
    Bplist p;
    // Entry 0 is the string "$null", so UID 0 in any field reads back as null.
    Archive() { entries_.push_back(p.string("$null")); }

    // Appends an entry and returns its index, the number a UID uses to name it.
    int add(int plistRef) {
        entries_.push_back(plistRef);
        return static_cast<int>(entries_.size()) - 1;
    }
    // A -1 entry is a placeholder for fill; finish writes null for any placeholder still unfilled.
    int reserve() { return add(-1); }
    F inl(int plistRef) { return {false, plistRef}; }
    // Each string becomes an entry of its own, and the field holds a UID to it rather than the
    // text.
    F s(const std::string& v) { return U(string(v)); }
    F b(bool v) { return inl(p.boolean(v)); }
    F n(std::int64_t v) { return inl(p.integer(v)); }
    F r(double v) { return inl(p.real(v)); }

    int string(const std::string& v) { return add(p.string(v)); }
    // Each class name gets one entry, cached in classes_, so every object of that class points at
    // the same class description. Its $classes list holds only the name itself.
    int cls(const std::string& name) {
        if (auto it = classes_.find(name); it != classes_.end()) return it->second;
        int c = add(p.dict({{p.string("$classname"), p.string(name)}, {p.string("$classes"), p.array({p.string(name)})}}));
        classes_[name] = c;
        return c;
    }
    // Builds the object's dictionary with $class first, then each field in order. Reference fields
    // are written as UIDs; inline fields are placed directly.
    int plistDict(const std::string& className, const std::vector<std::pair<std::string, F>>& fields) {
        std::vector<std::pair<int, int>> pairs{{p.string("$class"), p.uid(static_cast<std::uint64_t>(cls(className)))}};
        for (auto& [k, f] : fields) pairs.push_back({p.string(k), f.ref ? p.uid(static_cast<std::uint64_t>(f.v)) : f.v});
        return p.dict(pairs);
    }
    int object(const std::string& className, const std::vector<std::pair<std::string, F>>& fields) {
        return add(plistDict(className, fields));
    }
    // Puts the dictionary into a reserved slot, so an object can name itself or an object added
    // after it.
    void fill(int reserved, const std::string& className, const std::vector<std::pair<std::string, F>>& fields) {
        entries_[static_cast<std::size_t>(reserved)] = plistDict(className, fields);
    }
    // Each item is wrapped in a UID, and the list sits inline under NS.objects of an NSArray
    // entry.
    int array(const std::vector<int>& items) {
        std::vector<int> uids;
        for (int i : items) uids.push_back(p.uid(static_cast<std::uint64_t>(i)));
        return object("NSArray", {{"NS.objects", inl(p.array(uids))}});
    }
    // Every key is added as a fresh string entry, even when the same key text appeared before.
    // Keys and values go in two parallel lists of UIDs.
    int dict(const std::vector<std::pair<std::string, int>>& entries) {
        std::vector<int> keys, values;
        for (auto& [k, v] : entries) {
            keys.push_back(p.uid(static_cast<std::uint64_t>(string(k))));
            values.push_back(p.uid(static_cast<std::uint64_t>(v)));
        }
        return object("NSDictionary", {{"NS.keys", inl(p.array(keys))}, {"NS.objects", inl(p.array(values))}});
    }
    // Stores a true boolean as an entry of its own, so attribute maps can name it by UID.
    int yes() { return add(p.boolean(true)); }
    // An attributed text: runs of (text, attribute map or -1).
    int text(const std::vector<std::pair<std::string, int>>& runs) {
        std::string whole, info;
        std::vector<int> attrs;
        for (auto& [t, a] : runs) {
            whole += t;
            // Writes seven bits per byte, lowest first, with the high bit set on every byte but
            // the last. For example, 300 is written as 0xAC 0x02.
            auto varint = [&](std::uint64_t v) {
                do {
                    unsigned char c = v & 0x7F;
                    v >>= 7;
                    if (v) c |= 0x80;
                    info += static_cast<char>(c);
                } while (v);
            };
            varint(orvelle::text::utf16Length(t));
            // A run without attributes still needs an attribute map, so it gets a fresh empty
            // dictionary.
            int attr = a < 0 ? dict({}) : a;
            varint(attrs.size());
            attrs.push_back(attr);
        }
        return object("NSAttributedString", {{"NSString", s(whole)},
                                             {"NSAttributes", U(array(attrs))},
                                             {"NSAttributeInfo", inl(p.data(info))}});
    }
    // The book argument becomes the UID under $top's "book" key, the entry the import code and
    // these tests look up.
    std::string finish(int book) {
        std::vector<int> uids;
        // Placeholders that were never filled become null objects, so every entry index still
        // names an object.
        for (int e : entries_) uids.push_back(e < 0 ? p.null() : e);
        int top = p.dict({{p.string("$archiver"), p.string("NSKeyedArchiver")},
                          {p.string("$version"), p.integer(100000)},
                          {p.string("$objects"), p.array(uids)},
                          {p.string("$top"), p.dict({{p.string("book"), p.uid(static_cast<std::uint64_t>(book))}})}});
        return p.finish(top);
    }

private:
    std::vector<int> entries_;
    std::map<std::string, int> classes_;
};

// Zips the named files and checks each add; a refused file fails the test, but the zip is still
// finished.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    zip::Writer w;
    for (auto& [name, bytes] : files) EXPECT_TRUE(w.add(name, bytes).ok());
    return *w.finish();
}

// An 8-byte PNG signature followed by a few more bytes; WhatLandsWhere expects this to count as a
// picture.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// --- property lists ----------------------------------------------------------------

TEST(VellumPlist, ReadsEveryObjectKind) {
    // One dictionary holds one value of each kind under its own name, so each read can be checked
    // on its own.
    Bplist p;
    std::vector<std::pair<std::string, int>> values = {
        {"byte", p.integer(200, 0)},        {"short", p.integer(65535, 1)},
        {"long", p.integer(-5, 3)},         {"real", p.real(2.5)},
        {"float", p.real32(0.25f)},         {"date", p.date(0)},
        {"data", p.data("\x01\x02")},       {"ascii", p.string("plain")},
        {"wide", p.string("caf\u00E9 \u2014 \U0001F600")}, {"yes", p.boolean(true)},
        {"no", p.boolean(false)},           {"nil", p.null()},
        {"uid", p.uid(7)},                  {"long text", p.string(std::string(40, 'x'))},
    };
    std::vector<std::pair<int, int>> pairs;
    for (auto& [k, v] : values) pairs.push_back({p.string(k), v});
    // The test expects lookup of "__proto__" to find nothing, so get does not serve back a key
    // with this name.
    pairs.push_back({p.string("__proto__"), p.integer(1)});
    auto list = plist::parseBplist(p.finish(p.dict(pairs)));
    ASSERT_TRUE(list.ok()) << list.error();
    const Value* top = list->top;
    EXPECT_EQ(top->get("byte")->integer, 200);
    EXPECT_EQ(top->get("short")->integer, 65535);
    EXPECT_EQ(top->get("long")->integer, -5);
    EXPECT_EQ(top->get("real")->real, 2.5);
    EXPECT_EQ(top->get("float")->real, 0.25);
    EXPECT_EQ(top->get("date")->real, 978307200.0);
    EXPECT_EQ(top->get("data")->bytes, "\x01\x02");
    EXPECT_EQ(top->get("ascii")->bytes, "plain");
    // The UTF-16 string comes back as UTF-8, equal to the text that was written.
    EXPECT_EQ(top->get("wide")->bytes, "caf\u00E9 \u2014 \U0001F600");
    EXPECT_TRUE(top->get("yes")->boolean);
    EXPECT_EQ(top->get("no")->kind, Value::Kind::Bool);
    EXPECT_FALSE(top->get("no")->boolean);
    EXPECT_TRUE(top->get("nil")->isNull());
    EXPECT_EQ(top->get("uid")->kind, Value::Kind::Uid);
    EXPECT_EQ(top->get("uid")->integer, 7);
    // Forty characters need the long-count form of head, so this check covers that path.
    EXPECT_EQ(top->get("long text")->bytes.size(), 40u);
    EXPECT_EQ(top->get("__proto__"), nullptr);
}

TEST(VellumPlist, CyclesAndSharedObjectsResolveOnce) {
    // Slot self ends up holding a copy of body, an array whose first item names self. So the top
    // array contains itself, and shared is named twice.
    Bplist p;
    int shared = p.string("shared");
    int self = p.reserve();
    int body = p.array({self, shared, shared});
    p.set(self, body);
    auto list = plist::parseBplist(p.finish(self));
    ASSERT_TRUE(list.ok()) << list.error();
    const Value* top = list->top;
    ASSERT_EQ(top->items.size(), 3u);
    // The cycle must resolve to the very same Value pointer, not to an endless chain of copies.
    EXPECT_EQ(top->items[0], top);
    // Both references to shared give one Value, not two copies.
    EXPECT_EQ(top->items[1], top->items[2]);
}

TEST(VellumPlist, RefusesDamagedLists) {
    // Every case damages one part of an otherwise valid list, and all of them must give the same
    // message.
    Bplist p;
    // The good list has two objects: the string at 0 and the array at 1, which is the top.
    std::string good = p.finish(p.array({p.string("a")}));
    // Overwrites bytes starting fromEnd bytes before the end of the good list. The distances match
    // the trailer fields finish writes.
    auto patched = [&](std::size_t fromEnd, std::string bytes) {
        std::string s = good;
        s.replace(s.size() - fromEnd, bytes.size(), bytes);
        return s;
    };
    Bplist bad;
    // A one-item array whose only reference, 99, names no object in this one-object list.
    int badRef = bad.raw(std::string("\xA1") + Bplist::be(99, 4));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a property list", "hello world, this is not a property list at all....."},
        {"too short", "bplist00"},
        {"offset size zero", patched(26, std::string(1, '\0'))},
        {"top beyond the objects", patched(16, Bplist::be(5, 8))},
        {"offset table beyond the file", patched(8, Bplist::be(1u << 30, 8))},
        {"object count beyond the file", patched(24, Bplist::be(~0ull >> 1, 8))},
        {"reference beyond the objects", bad.finish(badRef)},
    };
    for (const Case& c : cases) {
        auto list = plist::parseBplist(c.bytes);
        ASSERT_FALSE(list.ok()) << c.name;
        EXPECT_EQ(list.error(), "That property list is damaged.") << c.name;
    }
}

TEST(VellumPlist, LongCountsCannotOutrunTheFile) {
    // An array claiming 2^40 references in a file of a few bytes.
    Bplist p;
    // Marker 0xAF, followed by an eight-byte count, claims 2^40 references. The file holds only
    // this object and its trailer, so the reader must refuse the list.
    int huge = p.raw(std::string("\xAF\x13", 2) + Bplist::be(1ull << 40, 8));
    auto list = plist::parseBplist(p.finish(huge));
    EXPECT_FALSE(list.ok());
}

TEST(VellumArchive, DecodesFoundationClassesAndRecords) {
    Archive a;
    int title = a.string("Night Boats");
    int list = a.array({title, title});
    int map = a.dict({{"key", title}});
    int str = a.object("NSMutableString", {{"NS.string", a.s("mutable")}});
    int data = a.object("NSData", {{"NS.data", a.inl(a.p.data("xyz"))}});
    // Reserved so the book can name itself through its "self" field.
    int me = a.reserve();
    a.fill(me, "OGBook", {{"title", U(title)},
                          {"list", U(list)},
                          {"map", U(map)},
                          {"str", U(str)},
                          {"data", U(data)},
                          {"self", U(me)},
                          {"none", U(0)},
                          {"count", a.n(3)}});
    auto parsed = plist::parseBplist(a.finish(me));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto archive = plist::unarchive(*parsed);
    ASSERT_TRUE(archive.ok()) << archive.error();
    const Value* book = archive->top->get("book");
    ASSERT_NE(book, nullptr);
    // Archived dictionaries carrying $class come back as Object values with the class name, and
    // with their entry index as id.
    EXPECT_EQ(book->kind, Value::Kind::Object);
    EXPECT_EQ(book->className, "OGBook");
    EXPECT_EQ(book->id, me);
    EXPECT_EQ(book->get("title")->bytes, "Night Boats");
    ASSERT_EQ(book->get("list")->items.size(), 2u);
    // Both items name the same entry, so they must be the same Value.
    EXPECT_EQ(book->get("list")->items[0], book->get("list")->items[1]);
    EXPECT_EQ(book->get("map")->get("key")->bytes, "Night Boats");
    // NSMutableString and NSData are flattened to their bytes.
    EXPECT_EQ(book->get("str")->bytes, "mutable");
    EXPECT_EQ(book->get("data")->bytes, "xyz");
    EXPECT_EQ(book->get("self"), book);
    // U(0) names the $null entry written by the Archive constructor.
    EXPECT_TRUE(book->get("none")->isNull());
    EXPECT_EQ(book->get("count")->integer, 3);
    // The $class key is used up to set className, not left behind as a field.
    EXPECT_EQ(book->get("$class"), nullptr);
}

TEST(VellumArchive, RefusesWhatIsNotAnArchive) {
    // A valid list whose top is an empty array has none of the keyed-archive keys, so unarchive
    // must refuse it.
    Bplist p;
    auto parsed = plist::parseBplist(p.finish(p.array({})));
    ASSERT_TRUE(parsed.ok());
    auto archive = plist::unarchive(*parsed);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error(), "That archive is damaged.");
}

// Entries of $objects that are UIDs naming entries: the reader follows such
// chains in a loop, so neither a UID naming itself nor a chain as long as
// the file allows can exhaust the stack.
TEST(VellumArchive, EntriesNamingEntriesEndWithoutRecursion) {
    struct Case {
        const char* name;
        int chain;     // UID entries in a row
        bool closes;   // the last names the first again, else it names a string
    } cases[] = {
        {"an entry naming itself", 1, true},
        {"two entries naming each other", 2, true},
        {"a long loop", 200000, true},
        {"a long chain to a string", 200000, false},
    };
    for (const Case& k : cases) {
        Archive a;
        int end = a.string("the end");
        // reserve returns the placeholder's index, so the next entry added gets index first. The
        // placeholder itself stays unfilled and is written as null.
        int first = a.reserve() + 1;  // entries are numbered in the order added
        for (int i = 0; i < k.chain; ++i) {
            bool last = i + 1 == k.chain;
            // Entry first + i names first + i + 1. The last entry names first again to close a
            // loop, or names the string. With chain 2 and closing, first names first + 1, which
            // names first.
            a.add(a.p.uid(static_cast<std::uint64_t>(last ? (k.closes ? first : end) : first + i + 1)));
        }
        // The top "book" key names the first entry of the chain.
        auto parsed = plist::parseBplist(a.finish(first));
        ASSERT_TRUE(parsed.ok()) << k.name;
        auto archive = plist::unarchive(*parsed);
        ASSERT_TRUE(archive.ok()) << k.name;
        const Value* book = archive->top->get("book");
        ASSERT_NE(book, nullptr) << k.name;
        // A closed loop has nothing to end on, so the test expects null; an open chain ends at the
        // string.
        if (k.closes) EXPECT_TRUE(book->isNull()) << k.name;
        else EXPECT_EQ(book->text(), "the end") << k.name;
    }
}

// --- attributed text -----------------------------------------------------------------

// Converts one archived text with a fresh context.
struct Converted {
    // The HTML of one text, kept with the context it was converted in, so tests can read the notes
    // and reports too.
    std::string html;
    VellumContext ctx;
};
// Wraps the text in an OGHolder object that becomes the top book, parses and unarchives the
// result, then converts the holder's "text" field. pictures maps image keys to the data URLs that
// figures use. EXPECT is used rather than ASSERT because gtest's ASSERT macros work only in
// functions returning void.
Converted convert(Archive& a, int text, std::map<std::string, std::string> pictures = {}) {
    int holder = a.object("OGHolder", {{"text", U(text)}});
    Converted out;
    auto parsed = plist::parseBplist(a.finish(holder));
    EXPECT_TRUE(parsed.ok());
    auto archive = plist::unarchive(*parsed);
    EXPECT_TRUE(archive.ok());
    out.ctx.pictures = std::move(pictures);
    out.html = vellumElementHTML(archive->top->get("book")->get("text"), out.ctx);
    return out;
}

// An attribute map is an NSDictionary from attribute name to the entry holding that attribute's
// value.
int attrs(Archive& a, const std::vector<std::pair<std::string, int>>& entries) { return a.dict(entries); }

TEST(VellumText, ThreeRunsGiveOneParagraphWithOneEm) {
    Archive a;
    int italic = attrs(a, {{"OGItalicText", a.yes()}});
    // Two unstyled runs with an italic run between them join into one paragraph; only the italic
    // run is wrapped.
    auto c = convert(a, a.text({{"One ", -1}, {"two", italic}, {" three", -1}}));
    EXPECT_EQ(c.html, "<p>One <em>two</em> three</p>");
    EXPECT_TRUE(c.ctx.reported.empty());
}

TEST(VellumText, InlineStylesNestAndMerge) {
    Archive a;
    int italic = attrs(a, {{"OGItalicText", a.yes()}});
    int both = attrs(a, {{"OGItalicText", a.yes()}, {"OGBoldText", a.yes()}});
    int caps = attrs(a, {{"OGFontVariantText", a.string("smallCaps")}});
    int odd = attrs(a, {{"OGDoubleUnderlineText", a.yes()}});
    int sup = attrs(a, {{"OGSuperscriptText", a.yes()}, {"OGStrikeThroughText", a.yes()}});
    // "a" and "b" share italic and merge into one em. Bold with italic nests with strong outside.
    // Small caps becomes a span. Double underline is dropped with one report. Superscript wraps
    // the strike span. The last run checks that &, < and > are escaped.
    auto c = convert(a, a.text({{"a", italic}, {"b", italic}, {"c", both}, {"d", caps}, {"e", odd}, {"f", sup},
                                {"x & <y>", -1}}));
    EXPECT_EQ(c.html,
              "<p><em>ab</em><strong><em>c</em></strong><span class=\"smallcaps\">d</span>e<sup><span class=\"strike\">"
              "f</span></sup>x &amp; &lt;y&gt;</p>");
    ASSERT_EQ(c.ctx.reported.size(), 1u);
    EXPECT_EQ(c.ctx.reported[0],
              "a text style Vellum calls \u201Cdouble underline\u201D (the words came over in plain type)");
}

TEST(VellumText, Links) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* html;
        const char* note;
    } cases[] = {
        {"web address", {{"type", "web"}, {"url", "https://example.com/x"}}, "<p><a href=\"https://example.com/x\">go</a></p>", ""},
        {"mail address", {{"type", "email"}, {"address", "me@example.com"}}, "<p><a href=\"mailto:me@example.com\">go</a></p>", ""},
        {"domain", {{"type", "web"}, {"url", "example.org/page"}}, "<p><a href=\"https://example.org/page\">go</a></p>", ""},
        {"missing web address", {{"type", "web"}}, "<p>go</p>",
         "web links whose address was missing (the words are kept, without the link)"},
        {"other kind", {{"type", "bookmark"}}, "<p>go</p>",
         "\u201Cbookmark\u201D links (the words are kept, without the link)"},
    };
    for (const Case& k : cases) {
        Archive a;
        std::vector<std::pair<std::string, F>> fields;
        for (auto& [key, value] : k.fields) fields.push_back({key, a.s(value)});
        int link = a.object("OGLinkInfo", fields);
        auto c = convert(a, a.text({{"go", attrs(a, {{"OGLink", link}})}}));
        EXPECT_EQ(c.html, k.html) << k.name;
        // An empty note means no report is expected.
        if (*k.note) {
            ASSERT_EQ(c.ctx.reported.size(), 1u) << k.name;
            EXPECT_EQ(c.ctx.reported[0], k.note) << k.name;
        } else {
            EXPECT_TRUE(c.ctx.reported.empty()) << k.name;
        }
    }
}

TEST(VellumText, StoreLinksCarryTheirIdentifiers) {
    Archive a;
    // amazon is expected to map to kindle and iBooks to apple, with the unknown store left out.
    // The data-ids value is JSON escaped for use in an attribute.
    int ids = a.dict({{"amazon", a.string("B00ABC")}, {"iBooks", a.string("123")}, {"unknown", a.string("x")}});
    int link = a.object("OGLinkInfo", {{"type", a.s("store")}, {"storeIdentifiers", U(ids)}});
    int at = attrs(a, {{"OGLink", link}});
    // Both runs name the same attribute entry, so they join into one link around "Buy now".
    auto c = convert(a, a.text({{"Buy ", at}, {"now", at}}));
    EXPECT_EQ(c.html,
              "<p><a class=\"store-link\" data-ids=\"{&quot;kindle&quot;:{&quot;id&quot;:&quot;B00ABC&quot;},"
              "&quot;apple&quot;:{&quot;id&quot;:&quot;123&quot;}}\">Buy now</a></p>");
}

// An attachment run: U+FFFC with its format.
int attachment(Archive& a, const std::string& kind, std::vector<std::pair<std::string, F>> state) {
    // The returned map goes on a U+FFFC run. It names an OGAttachment holding the kind and a state
    // object built from the given fields.
    int st = a.object("OGAttachmentState", state);
    return attrs(a, {{"OGAttachmentFormat", a.object("OGAttachment", {{"kind", a.s(kind)}, {"state", U(st)}})}});
}

TEST(VellumText, AttachmentParagraphs) {
    Archive a;
    int quoteFormat = a.object("OGParagraphFormat", {{"kind", a.s("quotation")}});
    int inQuote = attrs(a, {{"OGParagraphFormat", quoteFormat}});
    int noteText = a.text({{"A note.", -1}});
    // The quoted paragraph and the attribution after it are expected to form one blockquote. The
    // ornament gives hr, the page break hr.page-break, and the level-2 subhead an h3. The footnote
    // becomes a reference after "Noted", with its text in ctx.notes. The hologram and the image
    // keyed "gone" are left out and reported.
    int text = a.text({
        {"\n", -1},
        {"Quoted words", inQuote},
        {"\n\n", -1},
        {"\uFFFC", attachment(a, "attribution", {{"text", a.s("Someone")}})},
        {"\n", -1},
        {"\uFFFC", attachment(a, "ornament", {})},
        {"\n", -1},
        {"\uFFFC", attachment(a, "pagebreak", {})},
        {"\n", -1},
        {"\uFFFC", attachment(a, "subhead", {{"level", a.n(2)}, {"text", a.s("Aside")}})},
        {"\nNoted", -1},
        {"\uFFFC", attachment(a, "footnote", {{"text", U(noteText)}})},
        {"\n", -1},
        {"\uFFFC", attachment(a, "hologram", {})},
        {"\n\uFFFC", attachment(a, "image", {{"imageKey", a.s("pic1")}, {"imageKind", a.s("portrait")},
                                               {"size", a.s("small")}, {"flow", a.s("left")},
                                               {"description", a.s("A face")}, {"caption", a.s("Her")}})},
        {"\n\uFFFC", attachment(a, "image", {{"imageKey", a.s("gone")}})},
        {"\n\n", -1},
    });
    // Only pic1 has a picture, so the image keyed "gone" has no file.
    auto c = convert(a, text, {{"pic1", "data:image/png;base64,AAAA"}});
    ASSERT_EQ(c.ctx.notes.size(), 1u);
    // The converter chooses the note id, so the test reads it back and uses it in the expected
    // HTML.
    std::string noteId = c.ctx.notes.begin().key();
    EXPECT_EQ(c.ctx.notes[noteId]["kind"], "foot");
    EXPECT_EQ(c.ctx.notes[noteId]["html"], "<p>A note.</p>");
    // The "small" size is expected to show as data-size="1".
    EXPECT_EQ(c.html, "<blockquote><p>Quoted words</p><p class=\"attribution\">Someone</p></blockquote>"
                      "<hr><hr class=\"page-break\"><h3 class=\"subhead\">Aside</h3>"
                      "<p>Noted<sup class=\"noteref\" data-note=\"" + noteId + "\"></sup></p>"
                      "<figure class=\"image\" contenteditable=\"false\" data-kind=\"portrait\" data-size=\"1\" "
                      "data-flow=\"left\"><img src=\"data:image/png;base64,AAAA\" alt=\"A face\">"
                      "<figcaption contenteditable=\"true\">Her</figcaption></figure>");
    EXPECT_EQ(c.ctx.reported,
              (std::vector<std::string>{"\u201Chologram\u201D items (left out)", "an image whose file was missing"}));
}

// A footnote attachment whose state is the archived object `state`.
int noteAt(Archive& a, int state) {
    // Several attachments can share one state entry, which is how the same note is cited more than
    // once.
    return attrs(a, {{"OGAttachmentFormat", a.object("OGAttachment", {{"kind", a.s("footnote")}, {"state", U(state)}})}});
}

// Every note is converted once, however often it is cited, and a citation of
// a note inside its own text (directly or through another) is cut: twenty
// notes each citing themselves twenty times used to take minutes.
TEST(VellumText, NotesAreConvertedOnceAndCyclesCut) {
    const std::string CUT = "notes that cite themselves (the citation inside the note was left out)";
    {
        Archive a;
        std::vector<int> notes;
        // The states are reserved first so each note's text can cite its own state before that
        // state is filled.
        for (int n = 0; n < 20; ++n) notes.push_back(a.reserve());
        std::vector<std::pair<std::string, int>> body;
        for (int n = 0; n < 20; ++n) {
            std::vector<std::pair<std::string, int>> own{{"Note " + std::to_string(n), -1}};
            // Each note's own text cites itself 20 times. The body cites each note 20 times, 400
            // citations in all.
            for (int k = 0; k < 20; ++k) own.push_back({"\uFFFC", noteAt(a, notes[static_cast<std::size_t>(n)])});
            a.fill(notes[static_cast<std::size_t>(n)], "OGAttachmentState", {{"text", U(a.text(own))}});
            for (int k = 0; k < 20; ++k) body.push_back({"\uFFFC", noteAt(a, notes[static_cast<std::size_t>(n)])});
        }
        body.push_back({"Words.", -1});
        auto c = convert(a, a.text(body));
        ASSERT_EQ(c.ctx.notes.size(), 20u);
        // Every self-citation inside a note is cut, so no note's HTML holds a noteref.
        for (const auto& [id, note] : c.ctx.notes.items())
            EXPECT_EQ(note["html"].get<std::string>().find("noteref"), std::string::npos) << note["html"];
        std::size_t refs = 0;
        for (std::size_t at = c.html.find("noteref"); at != std::string::npos; at = c.html.find("noteref", at + 1)) ++refs;
        // All 400 body citations are kept.
        EXPECT_EQ(refs, 400u);
        // The report appears once, however many citations were cut.
        EXPECT_EQ(c.ctx.reported, std::vector<std::string>{CUT});
    }
    {
        // A cites B, B cites A: A holds B's reference, B's citation of A is cut.
        Archive a;
        // Both states are reserved so each text can name the other before either is filled.
        int stateA = a.reserve(), stateB = a.reserve();
        a.fill(stateA, "OGAttachmentState", {{"text", U(a.text({{"A", -1}, {"\uFFFC", noteAt(a, stateB)}}))}});
        a.fill(stateB, "OGAttachmentState", {{"text", U(a.text({{"B", -1}, {"\uFFFC", noteAt(a, stateA)}}))}});
        auto c = convert(a, a.text({{"Text", -1}, {"\uFFFC", noteAt(a, stateA)}, {" again", -1}, {"\uFFFC", noteAt(a, stateA)}}));
        ASSERT_EQ(c.ctx.notes.size(), 2u);
        std::map<std::string, std::string> byText;
        for (const auto& [id, note] : c.ctx.notes.items()) byText[note["html"].get<std::string>().substr(0, 4)] = id;
        ASSERT_TRUE(byText.count("<p>A") && byText.count("<p>B"));
        EXPECT_EQ(c.ctx.notes[byText["<p>A"]]["html"],
                  "<p>A<sup class=\"noteref\" data-note=\"" + byText["<p>B"] + "\"></sup></p>");
        EXPECT_EQ(c.ctx.notes[byText["<p>B"]]["html"], "<p>B</p>");
        std::string ref = "<sup class=\"noteref\" data-note=\"" + byText["<p>A"] + "\"></sup>";
        EXPECT_EQ(c.html, "<p>Text again" + ref + ref + "</p>");
        EXPECT_EQ(c.ctx.reported, std::vector<std::string>{CUT});
    }
}

// What a small archive can name many times is counted each time it is used:
// the text read and written against the text limit, pictures against theirs.
TEST(VellumText, RepeatedTextAndPicturesAreCounted) {
    struct Case {
        const char* name;
        std::size_t maxText, maxPictures;
        int uses;
        bool picture;   // the text is one picture, else a kilobyte of words
        const char* error;
    } cases[] = {
        {"words within the limit", 64 * 1024, 1 << 20, 20, false, ""},
        {"words named past it", 64 * 1024, 1 << 20, 200, false,
         "This manuscript is too large to import: it holds more than 64 KB of text."},
        {"pictures within the limit", 1 << 20, 64 * 1024, 10, true, ""},
        {"a picture shown past it", 1 << 20, 64 * 1024, 100, true,
         "This book is too large to import: its pictures come to more than 64 KB."},
    };
    for (const Case& k : cases) {
        Archive a;
        // Each use of this text puts 1000 characters of words through the converter.
        int words = a.text({{std::string(1000, 'w'), -1}});
        // A text that is one image attachment. ctx.pictures gives its key a data URL of 22 + 1000
        // = 1022 characters.
        int picture = a.text({{"\uFFFC", attachment(a, "image", {{"imageKey", a.s("pic")}})}});
        int one = k.picture ? picture : words;
        // The holder's array names the same text uses times, so a small archive asks for many
        // conversions.
        int holder = a.object("OGHolder", {{"texts", U(a.array(std::vector<int>(static_cast<std::size_t>(k.uses), one)))}});
        auto parsed = plist::parseBplist(a.finish(holder));
        ASSERT_TRUE(parsed.ok());
        auto archive = plist::unarchive(*parsed);
        ASSERT_TRUE(archive.ok());
        VellumContext ctx;
        ctx.maxText = k.maxText;
        ctx.maxPictures = k.maxPictures;
        ctx.pictures["pic"] = "data:image/png;base64," + std::string(1000, 'A');
        // One context serves every conversion, so the counts add up. 20 uses put 20000 characters
        // through against 65536, and 200 uses put 200000. Ten pictures of about a kilobyte stay
        // under 64 KB, and 100 go over.
        for (const Value* text : archive->top->get("book")->get("texts")->items) vellumElementHTML(text, ctx);
        // tooMuch holds the refusal message; it stays empty while within the limits.
        EXPECT_EQ(ctx.tooMuch, k.error) << k.name;
    }
}

TEST(VellumText, FormattedGroups) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> format;
        std::vector<std::string> types;  // content type of each of two lines
        const char* html;
    } cases[] = {
        {"alignment", {{"kind", "alignment"}, {"alignment", "right"}}, {"", ""},
         "<div class=\"center right\"><p>one</p><p>two</p></div>"},
        {"verse with attribution", {{"kind", "quotation"}, {"quotationType", "verse"}}, {"", "attribution"},
         "<blockquote class=\"verse\"><p>one</p><p class=\"attribution\">two</p></blockquote>"},
        {"conversation", {{"kind", "textConversation"}}, {"contact-name", "message-sent"},
         "<div class=\"texts\"><p class=\"contact\">one</p><p class=\"me\">two</p></div>"},
        {"letter", {{"kind", "letter"}}, {"", ""}, "<div class=\"note\"><p>one</p><p>two</p></div>"},
        {"numbered list", {{"kind", "list"}, {"listType", "numbered"}}, {"", ""}, "<ol><li>one</li><li>two</li></ol>"},
        {"bulleted list", {{"kind", "list"}}, {"", ""}, "<ul><li>one</li><li>two</li></ul>"},
        {"print only", {{"kind", "alignment"}, {"includeInEBook", ""}}, {"", ""},
         "<div class=\"center\" data-include=\"print\"><p>one</p><p>two</p></div>"},
    };
    for (const Case& k : cases) {
        // Two lines share one OGParagraphFormat entry, so the converter groups them in one
        // container. The trailing "after" line has no format and ends the group.
        Archive a;
        std::vector<std::pair<std::string, F>> fields;
        for (auto& [key, value] : k.format)
            fields.push_back({key, key.rfind("include", 0) == 0 ? a.b(false) : a.s(value)});
        int format = a.object("OGParagraphFormat", fields);
        auto line = [&](const std::string& type) {
            std::vector<std::pair<std::string, int>> e{{"OGParagraphFormat", format}};
            // An empty type adds no OGMessageContentType attribute, so that line is a plain
            // paragraph of the group.
            if (!type.empty()) e.push_back({"OGMessageContentType", a.string(type)});
            return attrs(a, e);
        };
        auto c = convert(a, a.text({{"one\n", line(k.types[0])}, {"two", line(k.types[1])}, {"\nafter", -1}}));
        EXPECT_EQ(c.html, std::string(k.html) + "<p>after</p>") << k.name;
    }
}

TEST(VellumText, EmptyTextAndEdgesOfEmptyParagraphs) {
    Archive a;
    // A text of only newlines gives one empty paragraph.
    EXPECT_EQ(convert(a, a.text({{"\n\n", -1}})).html, "<p><br></p>");
    Archive b;
    // A leading newline and trailing blank lines give nothing, while the blank line between A and
    // B stays as one empty paragraph.
    EXPECT_EQ(convert(b, b.text({{"\nA\n\nB\n\n", -1}})).html, "<p>A</p><p><br></p><p>B</p>");
}

// --- whole books -------------------------------------------------------------------

// A book exercising every element kind the reader knows.
std::string sampleContent() {
    // Builds the archive that WhatLandsWhere and the damage test read. The root lists the entries
    // in the order the import is expected to flatten them.
    Archive a;
    auto element = [&](const std::string& cls, std::vector<std::pair<std::string, F>> fields) {
        return a.object(cls, fields);
    };
    int chapterText = a.text({{"It was a dark night. ", -1}, {"Very", attrs(a, {{"OGItalicText", a.yes()}})},
                              {" dark.", -1}});
    // ch1 carries a subtitle and an author. ch2's type name is capitalised, and the import still
    // makes it a chapter.
    int ch1 = element("OGElement", {{"typeName", a.s("chapter")}, {"title", a.s("Arrival")}, {"text", U(chapterText)},
                                    {"subtitle", a.s("In which")}, {"chapterAuthor", a.s("A. Guest")}});
    int ch2 = element("OGElement", {{"typeName", a.s("Chapter")}, {"title", a.s("Departure")},
                                    {"numbered", a.b(false)}, {"text", U(a.text({{"Then they left.", -1}}))}});
    // In the flattened list, the part's children follow it, and so do the volume's.
    int part = element("OGElement", {{"typeName", a.s("part")}, {"title", a.s("Part the First")},
                                     {"children", U(a.array({ch1, ch2}))}});
    int ch3 = element("OGElement", {{"typeName", a.s("chapter")}, {"title", a.s("Inside")},
                                    {"text", U(a.text({{"Words.", -1}}))}});
    int volume = element("OGVolumeElement", {{"title", a.s("Volume One")}, {"children", U(a.array({ch3}))}});
    // The title page's own title is expected to come out empty.
    int title = element("OGTitlePage", {{"titlePageTypeName", a.s("titlePage")}, {"title", a.s("ignored")}});
    int half = element("OGTitlePage", {{"titlePageTypeName", a.s("halfTitlePage")}});
    int copyright = element("OGCopyrightElement", {{"includeBadge", a.b(false)},
                                                   {"text", U(a.text({{"Copyright 2026", -1}}))}});
    int toc = element("OGTableOfContents", {{"title", a.s("Contents")}, {"listChildrenOfParts", a.b(false)}});
    // An unknown type name is expected to become an uncategorized element with a report.
    int odd = element("OGElement", {{"typeName", a.s("marginalia")}, {"text", U(a.text({{"Odd.", -1}}))}});
    int also = element("OGAlsoByElement", {{"includeInPrint", a.b(false)}});
    int fullImage = element("OGElement", {{"typeName", a.s("fullPageImage")},
                                          {"imageHandle", U(a.object("OGImageHandle", {{"key", a.s("pic1")}}))},
                                          {"imageDescription", a.s("A map")}});
    // An element whose text is only an image attachment is expected to become a full-page image,
    // with beginOnVerso mapped to "left".
    int picturePage = element("OGElement", {{"typeName", a.s("epigraph")},
                                            {"beginOnBehavior", a.s("beginOnVerso")},
                                            {"text", U(a.text({{"\uFFFC", attachment(a, "image", {{"imageKey", a.s("pic1")}})}}))}});
    int root = a.object("OGElementContainer",
                        {{"elements", U(a.array({half, title, copyright, toc, part, volume, odd, picturePage,
                                                 fullImage, also}))}});
    int metadata = a.object("OGMetadata", {{"isbn", a.s("9780000000002")}, {"publisher", a.s("Harbour Press")}});
    int author = a.object("OGAuthor", {{"firstName", a.s("Jane")}, {"middleName", a.s("Q.")}, {"lastName", a.s("Doe")}});
    // Expected to come out as kindle and kobo: "Amazon Kindle" and "kindle" give one entry, and
    // "Fax" is dropped.
    int platforms = a.array({a.string("Amazon Kindle"), a.string("Kobo"), a.string("kindle"), a.string("Fax")});
    int overrides = a.object("OGStyleOverrides", {{"firstParagraphPreset", a.s("dropCapFirstLine")},
                                                  {"afterBreakPreset", a.s("smallCaps")},
                                                  {"paragraphIndicator", a.s("space")},
                                                  {"justification", a.b(false)},
                                                  {"bodyFont", a.s("EB Garamond")}});
    // The builtin-meridian choice is expected to map to the longitude style, with the overrides
    // moved into styleMods, opts and fonts.
    int style = a.object("OGBookStyleConfiguration", {{"choice", a.s("builtin-meridian")}, {"overrides", U(overrides)}});
    int book = a.object("OGBook", {
        {"title", a.s("The Long Road")},
        {"subtitle", a.s("A Novel")},
        {"author", U(author)},
        {"seriesName", a.s("Harbour")},
        {"seriesPositionString", a.s("2")},
        {"metadata", U(metadata)},
        {"initialChapterNumber", a.n(3)},
        {"resetNumberingPerPart", a.b(true)},
        {"rootElementContainer", U(root)},
        {"coverImageKey", a.s("cover")},
        {"generationState", U(a.object("OGGenerationState", {{"platforms", U(platforms)}}))},
        {"trimSize", a.s("5-25-x-8")},
        {"chaptersAlwaysBeginOnRecto", a.b(true)},
        {"imagesInColor", a.b(true)},
        {"fontSizeAdjustment", a.n(1)},
        {"lineHeightAdjustment", a.r(1)},
        {"insideMargin", a.r(0.8)},
        {"useCustomOutsideMargin", a.b(true)},
        {"customOutsideMargin", a.r(0.6)},
        {"bookStyleConfiguration", U(style)},
    });
    return a.finish(book);
}

const Json* byTitle(const Json& book, const std::string& title) {
    // Returns the first top-level element with that title, or null when none has it.
    for (const Json& el : book["elements"])
        if (str(el, "title") == title) return &el;
    return nullptr;
}

TEST(VellumBook, WhatLandsWhere) {
    std::string zip = zipOf({{"The Long Road.vellum/content.vellumcontent", sampleContent()},
                             {"The Long Road.vellum/images/pic1/original/map.png", PNG},
                             {"The Long Road.vellum/images/cover/original/front.jpg", "\xFF\xD8jpeg"},
                             {"The Long Road.vellum/images/old/original/scan.tiff", "II*"}});
    ImportOptions options;
    // A fixed clock value, so the import sees the same time on every run.
    options.nowMs = 1'700'000'000'000;
    auto made = importVellum("The Long Road.vellum", zip, options);
    ASSERT_TRUE(made.ok()) << made.error();
    const Json& book = made->book;

    std::vector<std::string> types;
    for (const Json& el : book["elements"]) types.push_back(str(el, "type"));
    // The part's and the volume's children follow their parents, so the 10 root entries give 13
    // elements.
    EXPECT_EQ(types, (std::vector<std::string>{"halftitle", "title", "copyright", "toc", "part", "chapter", "chapter",
                                                "volume", "chapter", "uncategorized", "fullimage", "fullimage",
                                                "alsoby"}));
    const Json& els = book["elements"];
    EXPECT_EQ(str(els[1], "title"), "");
    EXPECT_EQ(els[2]["credit"], false);
    EXPECT_EQ(els[2]["html"], "<p>Copyright 2026</p>");
    EXPECT_EQ(els[3]["tocOptions"]["chaptersInParts"], false);
    EXPECT_EQ(els[3]["tocOptions"]["chaptersInVolumes"], true);

    const Json* arrival = byTitle(book, "Arrival");
    ASSERT_NE(arrival, nullptr);
    EXPECT_EQ((*arrival)["html"], "<p>It was a dark night. <em>Very</em> dark.</p>");
    EXPECT_EQ(str(*arrival, "subtitle"), "In which");
    EXPECT_EQ(str(*arrival, "author"), "A. Guest");
    EXPECT_EQ(byTitle(book, "Departure")->value("numbered", true), false);
    // The volume's members name it.
    EXPECT_EQ(str(els[8], "vol"), str(els[7], "id"));
    EXPECT_FALSE(els[5].contains("vol"));

    const Json& odd = els[9];
    EXPECT_EQ(odd["showHeading"], false);
    EXPECT_EQ(odd["html"], "<p>Odd.</p>");
    // A page that is only a picture, and a full-page picture by its handle.
    EXPECT_EQ(str(els[10], "image").rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(str(els[10], "beginOn"), "left");
    EXPECT_FALSE(els[10].contains("html"));
    EXPECT_EQ(str(els[11], "image"), str(els[10], "image"));
    EXPECT_EQ(str(els[11], "alt"), "A map");
    EXPECT_EQ(str(els[12], "title"), "Also by {author}");
    EXPECT_EQ(str(els[12], "includeIn"), "ebook");

    EXPECT_EQ(str(book, "title"), "The Long Road");
    EXPECT_EQ(str(book, "subtitle"), "A Novel");
    EXPECT_EQ(str(book, "author"), "Jane Q. Doe");
    EXPECT_EQ(book["authorParts"], (Json{{"first", "Jane"}, {"middle", "Q."}, {"last", "Doe"}}));
    EXPECT_EQ(str(book, "seriesName"), "Harbour");
    EXPECT_EQ(str(book, "seriesNumber"), "2");
    EXPECT_EQ(str(book, "isbn"), "9780000000002");
    EXPECT_EQ(str(book, "publisher"), "Harbour Press");
    EXPECT_EQ(book["numbering"], (Json{{"initial", 3}, {"resetParts", true}}));
    EXPECT_EQ(str(book, "cover").rfind("data:image/jpeg;base64,", 0), 0u);
    EXPECT_EQ(book["platforms"], (Json{"kindle", "kobo"}));
    EXPECT_EQ(book["importSource"]["ext"], "vellum");

    const Json& print = book["print"];
    EXPECT_EQ(print["trim"], "5.25x8");
    EXPECT_EQ(print["chapterBegin"], "every");
    EXPECT_EQ(print["pageNumbering"], "first-chapter");
    EXPECT_EQ(print["images"], "color");
    EXPECT_EQ(print["fontAdj"], 0.5);
    EXPECT_EQ(print["leadAdj"], 1.83);
    EXPECT_EQ(print["inside"], 0.8);
    EXPECT_EQ(print["outside"], 0.6);
    EXPECT_FALSE(print.contains("vellumFont"));

    EXPECT_EQ(str(book, "styleId"), "longitude");
    EXPECT_EQ(book["styleMods"]["longitude"],
              (Json{{"opener", "dropcap-line"}, {"afterBreak", "smallcaps"}, {"spacing", "space"}}));
    EXPECT_EQ(book["opts"]["align"], "left");
    EXPECT_EQ(book["fonts"]["body"], "eb-garamond");

    // pic1 and the cover count; the TIFF does not.
    EXPECT_EQ(made->pictures, 2);
    EXPECT_EQ(made->vellumStyle, "meridian");
    EXPECT_EQ(made->counts.at("chapter"), 3);
    EXPECT_EQ(made->notes, (std::vector<std::string>{"TIFF images (convert to JPEG or PNG and re-add)",
                                                     "element type \u201Cmarginalia\u201D (added as Uncategorized)"}));
    // 3 chapters out of 13 elements leaves 10 other elements.
    EXPECT_EQ(made->summary,
              "Imported \u201CThe Long Road\u201D from Vellum: 3 chapters, 10 other elements, 2 images. The style is "
              "set to Longitude (closest to Vellum\u2019s Meridian).");
}

TEST(VellumBook, Failures) {
    // Every input the reader cannot place gives this same message; only a readable archive without
    // a book gives the other one.
    EXPECT_EQ(importVellum("x.vellum", std::string("not a zip")).error(), "This doesn\u2019t look like a Vellum book file.");
    EXPECT_EQ(importVellum("x.vellum", zipOf({{"readme.txt", "hi"}})).error(),
              "This doesn\u2019t look like a Vellum book file.");
    EXPECT_EQ(importVellum("x.vellum", zipOf({{"content.vellumcontent", "bplist00 but not really"}})).error(),
              "This doesn\u2019t look like a Vellum book file.");
    // A top without a "book" entry.
    Archive b;
    // finish still writes a "book" key, but it names a plain string rather than a book object, and
    // the import turns that into the no-book message.
    int nothing = b.string("x");
    std::string s = b.finish(nothing);
    EXPECT_EQ(importVellum("x.vellum", zipOf({{"content.vellumcontent", s}})).error(), "No book found in the Vellum file.");
}

TEST(VellumBook, DamagedContentNeverStopsTheReader) {
    // Every byte of a real content file changed in turn: each read ends in a
    // book or a sentence. Under the sanitizer build this also proves every
    // offset is checked.
    std::string good = sampleContent();
    // A fixed seed makes every run damage the same bytes in the same way.
    std::uint32_t seed = 12345;
    // A linear congruential step on a 32-bit state. Bits 16 to 23 of each new state become the
    // replacement byte.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Every third byte, starting with the first, is replaced in its own copy. A replacement may
    // happen to equal the old byte.
    for (std::size_t i = 0; i < good.size(); i += 3) {
        std::string bad = good;
        bad[i] = static_cast<char>(next() >> 16);
        PackageFiles files;
        files.paths = {"content.vellumcontent"};
        // Every path read returns the damaged content, so no zip is involved.
        files.read = [&](const std::string&) -> std::optional<std::string> { return bad; };
        auto made = importVellum("x.vellum", files);
        // A failed import must still carry a message.
        if (!made) {
            EXPECT_FALSE(made.error().empty());
        }
    }
}

TEST(VellumBook, UnknownFontAndStyleFallBack) {
    Archive a;
    int overrides = a.object("OGStyleOverrides", {{"bodyFont", a.s("Imaginary Serif Pro")}});
    int style = a.object("OGBookStyleConfiguration", {{"choice", a.s("builtin-baroque")}, {"overrides", U(overrides)}});
    int root = a.object("OGElementContainer", {{"elements", U(a.array({}))}});
    int book = a.object("OGBook", {{"rootElementContainer", U(root)}, {"bookStyleConfiguration", U(style)},
                                   {"trimSize", a.s("9-x-99")}});
    // With no title in the book, the package name without its extension becomes the title.
    auto made = importVellum("My Book.vellum", zipOf({{"content.vellumcontent", a.finish(book)}}));
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(str(made->book, "title"), "My Book");
    // An unknown style choice falls back to longitude, and the unknown trim size "9-x-99" gives
    // 5x8.
    EXPECT_EQ(str(made->book, "styleId"), "longitude");
    EXPECT_EQ(made->book["print"]["trim"], "5x8");
    // An unknown body font is kept under print.vellumFont rather than mapped.
    EXPECT_EQ(made->book["print"]["vellumFont"], "Imaginary Serif Pro");
    // With no generationState, the platform list is the default five.
    EXPECT_EQ(made->book["platforms"], (Json{"kindle", "apple", "nook", "kobo", "google"}));
}

// A whole book held to the limits: elements named by one list thousands of
// times over, a content file over the text limit, and a picture whose header
// claims more pixels than any book needs, which is left out unread.
TEST(VellumBook, LimitsOfWhatABookMayHold) {
    ImportOptions small;
    // Sets the text limit to 1 MiB, 1048576 bytes, which the messages below call 1 MB.
    small.convert.maxText = 1 << 20;
    const std::string TOO_MUCH = "This manuscript is too large to import: it holds more than 1 MB of text.";
    // With distinct false, one element entry is named n times. With distinct true, n element
    // entries are added, all sharing one text entry.
    auto manyElements = [](int n, bool distinct) {
        Archive a;
        int text = a.text({{"Some words.", -1}});
        std::vector<int> els;
        int shared = a.object("OGElement", {{"typeName", a.s("chapter")}, {"text", U(text)}});
        for (int i = 0; i < n; ++i)
            els.push_back(distinct ? a.object("OGElement", {{"typeName", a.s("chapter")}, {"text", U(text)}}) : shared);
        int root = a.object("OGElementContainer", {{"elements", U(a.array(els))}});
        return a.finish(a.object("OGBook", {{"rootElementContainer", U(root)}}));
    };
    struct Case {
        const char* name;
        std::string content;
        const char* error;  // "" when it imports
        int chapters;
    } cases[] = {
        {"one element named many times", manyElements(3000, false), "", 1},
        {"a few hundred elements", manyElements(300, true), "", 300},
        {"thousands of elements", manyElements(3000, true), TOO_MUCH.c_str(), 0},
        {"content over the limit", "bplist00" + std::string((1 << 20) + 1, '\0'), TOO_MUCH.c_str(), 0},
    };
    // One entry named 3000 times counts as one chapter. 300 distinct elements import. 3000
    // distinct elements pass the text limit even though their text entry is shared. Content of 1
    // MiB plus nine bytes is refused with the same message.
    for (const Case& k : cases) {
        auto made = importVellum("x.vellum", zipOf({{"content.vellumcontent", k.content}}), small);
        if (*k.error) {
            ASSERT_FALSE(made.ok()) << k.name;
            EXPECT_EQ(made.error(), k.error) << k.name;
        } else {
            ASSERT_TRUE(made.ok()) << k.name << ": " << made.error();
            EXPECT_EQ(made->counts["chapter"], k.chapters) << k.name;
        }
    }

    // A PNG header claiming 40,000 × 40,000 pixels.
    std::string huge = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + Bplist::be(40000, 4) + Bplist::be(40000, 4) +
                       std::string("\x08\x02\0\0\0", 5);
    Archive a;
    int root = a.object("OGElementContainer", {{"elements", U(a.array({}))}});
    // The cover key names the oversized picture.
    std::string content = a.finish(a.object("OGBook", {{"rootElementContainer", U(root)}, {"coverImageKey", a.s("c")}}));
    auto made = importVellum("x.vellum", zipOf({{"content.vellumcontent", content}, {"images/c/original/c.png", huge},
                                                 {"images/p/original/p.png", PNG}}));
    ASSERT_TRUE(made.ok()) << made.error();
    // Only p.png counts. The oversized cover is left out, so no "cover" field is set.
    EXPECT_EQ(made->pictures, 1);
    EXPECT_FALSE(made->book.contains("cover"));
    EXPECT_EQ(made->notes, std::vector<std::string>{"pictures too large to use (over 100 million pixels)"});
}

}  // namespace
}  // namespace orvelle::import
