/*
 * Tests the zip Writer and Reader against each other and against the raw bytes. Archives are made
 * with Writer, then checked two ways: through Reader, and by parsing the central directory
 * directly with the little-endian helpers below, so header fields are seen as any other zip tool
 * would see them. Other tests take a built archive and overwrite fields at fixed header offsets
 * (sizes, flags, offsets, name bytes), or assemble a whole archive by hand, to drive Reader into
 * each failure. The Reader's refusals are compared word for word with the four fixed sentences
 * defined first.
 */
#include "core/base/zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orvelle::zip;

namespace {

// The exact sentences Reader gives for each kind of refusal; tests compare errors with these using
// equality, so any change in wording must be made here too.
const std::string NOT_A_ZIP = "That file isn’t a zip archive.";
const std::string DAMAGED = "That archive is damaged.";
const std::string TOO_LARGE = "That archive is too large to open safely.";
const std::string PROTECTED = "That archive is protected by a password.";

// Used both for building large payloads and for the byte values in Limits.
constexpr std::size_t MB = 1024 * 1024;

// Reads a little-endian 16-bit field; e.g. bytes 0x14 0x00 give 20. at() throws std::out_of_range
// on an offset past the end, so a wrong offset fails the test instead of reading stray memory.
std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
// The low half comes from at and the high half from at + 2, matching the zip format's
// little-endian order.
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
// Overwrites an existing field in place, low byte first; the bytes must already exist, since at()
// does not grow the string.
void putU16(std::string& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<char>(v & 0xff);
    b.at(at + 1) = static_cast<char>(v >> 8 & 0xff);
}
void putU32(std::string& b, std::size_t at, std::uint32_t v) {
    putU16(b, at, v & 0xffff);
    putU16(b, at + 2, v >> 16);
}
// Unlike putU16, this grows the string, so it is used to assemble new archives field by field.
void appendU16(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>(v >> 8 & 0xff);
}
void appendU32(std::string& b, std::uint32_t v) {
    appendU16(b, v & 0xffff);
    appendU16(b, v >> 16);
}

// One entry as the raw archive records it, read straight from the bytes so the
// tests see what other zip readers see, not what our reader reports.
struct RawEntry {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    // Bytes the entry's data takes in the archive; equal to size for stored entries.
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    // Length of the extra field in the central record only; the local header has its own length
    // field, not read here.
    std::uint32_t extraLength = 0;
    // Where the entry's local header ("PK\x03\x04") begins, counted from the start of the archive.
    std::uint32_t localOffset = 0;
    std::size_t directoryOffset = 0;  // of this entry's central directory record
};

// Finds the end record by searching backwards for its signature, then takes the entry count at +10
// and the directory's start offset at +16. Failures are EXPECTs rather than ASSERTs because a
// helper that returns a value cannot use ASSERT.
std::vector<RawEntry> centralDirectory(const std::string& zip) {
    std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(end, std::string::npos);
    std::size_t count = u16(zip, end + 10);
    std::size_t at = u32(zip, end + 16);
    std::vector<RawEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        // Every central record must open with its signature; a mismatch means the count or the
        // stepping below has gone wrong.
        EXPECT_EQ(zip.substr(at, 4), std::string("PK\x01\x02", 4));
        RawEntry e;
        e.directoryOffset = at;
        e.flags = u16(zip, at + 8);
        e.method = u16(zip, at + 10);
        e.compressedSize = u32(zip, at + 20);
        e.size = u32(zip, at + 24);
        std::size_t nameLength = u16(zip, at + 28);
        e.extraLength = u16(zip, at + 30);
        e.localOffset = u32(zip, at + 42);
        e.name = zip.substr(at + 46, nameLength);
        out.push_back(e);
        // Each record is 46 fixed bytes followed by the name, extra field and comment, whose
        // lengths sit at +28, +30 and +32. For "a.txt" with no extra field and no comment, the
        // next record starts 51 bytes on.
        at += 46 + nameLength + e.extraLength + u16(zip, at + 32);
    }
    return out;
}

// Deflates by default and fixes the modification time, so the same files always give the same
// bytes. On a failed finish it returns an empty string, which Reader::open then refuses.
std::string build(const std::vector<std::pair<std::string, std::string>>& files, Method method = Method::Deflate) {
    Writer writer;
    writer.setModificationTime(1'700'000'000);
    for (const auto& [name, data] : files) EXPECT_TRUE(writer.add(name, data, method).ok()) << name;
    auto bytes = writer.finish();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::string();
}

// Sets an entry's uncompressed size in both its local header and its central
// directory record, as a crafted archive would.
void claimSize(std::string& zip, const RawEntry& entry, std::uint32_t size) {
    // Uncompressed size sits at +22 in the local header and at +24 in the central record. The
    // compressed size and CRC are left alone, so the data still inflates to its real length and
    // only the claim differs.
    putU32(zip, entry.localOffset + 22, size);
    putU32(zip, entry.directoryOffset + 24, size);
}

// A stored entry written the way streaming writers do it: zero sizes and CRC
// in the local header, the real ones in a data descriptor after the data.
std::string streamedZip(const std::string& name, const std::string& data, std::uint32_t crc) {
    // Local header: signature, version needed, flags, method, then time, CRC and the two sizes,
    // then the name and extra lengths; 30 bytes in all before the name.
    std::string zip = "PK\x03\x04";
    appendU16(zip, 20);
    // Bit 3 tells the reader that the CRC and sizes in this header are zero and the real ones
    // follow the data.
    appendU16(zip, 0x0008);  // sizes follow the data
    appendU16(zip, 0);       // stored
    appendU32(zip, 0);       // time and date
    // CRC, compressed size and uncompressed size are all zero here, so a reader that trusts the
    // local header alone would read nothing.
    appendU32(zip, 0);
    appendU32(zip, 0);
    appendU32(zip, 0);
    appendU16(zip, static_cast<std::uint32_t>(name.size()));
    appendU16(zip, 0);
    zip += name + data;
    // Data descriptor: its signature, then the CRC and both sizes, which are the same for a stored
    // entry.
    zip += "PK\x07\x08";
    appendU32(zip, crc);
    appendU32(zip, static_cast<std::uint32_t>(data.size()));
    appendU32(zip, static_cast<std::uint32_t>(data.size()));
    // The offset of the central directory, written into the end record below.
    std::size_t directory = zip.size();
    zip += "PK\x01\x02";
    // Version made by and version needed, then flags, method, time and date.
    appendU16(zip, 20);
    appendU16(zip, 20);
    appendU16(zip, 0x0008);
    appendU16(zip, 0);
    appendU32(zip, 0);
    // The central record carries the real CRC and sizes, unlike the local header.
    appendU32(zip, crc);
    appendU32(zip, static_cast<std::uint32_t>(data.size()));
    appendU32(zip, static_cast<std::uint32_t>(data.size()));
    appendU16(zip, static_cast<std::uint32_t>(name.size()));
    // Extra length, comment length, starting disk and internal attributes, all zero.
    appendU16(zip, 0);
    appendU16(zip, 0);
    appendU16(zip, 0);
    appendU16(zip, 0);
    appendU32(zip, 0);
    // External attributes, then the local header offset, which is 0 because the entry opens the
    // archive.
    appendU32(zip, 0);
    zip += name;
    std::size_t directorySize = zip.size() - directory;
    // End record: the two disk numbers (zero, written as one 32-bit field), entries on this disk
    // and in total, directory size and offset, and comment length.
    zip += "PK\x05\x06";
    appendU32(zip, 0);
    appendU16(zip, 1);
    appendU16(zip, 1);
    appendU32(zip, static_cast<std::uint32_t>(directorySize));
    appendU32(zip, static_cast<std::uint32_t>(directory));
    appendU16(zip, 0);
    return zip;
}

// Every byte value 0 to 255, including NUL and bytes that are never valid UTF-8, so a stored entry
// must round-trip byte for byte.
std::string allBytes() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    return out;
}

}  // namespace

TEST(ZipWriter, EntriesReadBackInTheOrderAdded) {
    struct Case {
        std::string name;
        std::string data;
        Method method;
        int level;
    };
    std::string prose;
    // About 12,000 bytes of one repeated sentence, which deflate shrinks well below a tenth, as
    // checked further down.
    for (int i = 0; i < 200; ++i) prose += "It was a dark and stormy night; the rain fell in torrents. ";
    const std::vector<Case> cases = {
        {"mimetype", "application/epub+zip", Method::Store, 6},
        {"zeta.txt", prose, Method::Deflate, 9},
        {"alpha.bin", allBytes(), Method::Store, 6},
        {"empty.txt", "", Method::Deflate, 6},
        {"Bilder/Café — Ünïcode 東京.txt", "grüße", Method::Deflate, 1},
        {"beta.txt", prose, Method::Deflate, 1},
    };
    Writer writer;
    // Each entry carries its own method and level; the mimetype entry comes first and is stored.
    for (const Case& c : cases) ASSERT_TRUE(writer.add(c.name, c.data, c.method, c.level).ok()) << c.name;
    ASSERT_TRUE(writer.addDirectory("OEBPS").ok());
    auto zip = writer.finish();
    ASSERT_TRUE(zip.ok()) << zip.error();

    std::vector<RawEntry> raw = centralDirectory(*zip);
    // One more than the cases, for the directory added after them.
    ASSERT_EQ(raw.size(), cases.size() + 1);
    auto reader = Reader::open(*zip);
    ASSERT_TRUE(reader.ok()) << reader.error();
    const auto& entries = reader->entries();
    ASSERT_EQ(entries.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raw[i].name, c.name);
        EXPECT_EQ(raw[i].method, c.method == Method::Store ? 0u : 8u);
        // The local header keeps its own copy of the method at +8, and it must agree with the
        // central record.
        EXPECT_EQ(u16(*zip, raw[i].localOffset + 8), raw[i].method) << "local header method";
        EXPECT_EQ(entries[i].name, c.name);
        EXPECT_EQ(entries[i].method, c.method);
        EXPECT_EQ(entries[i].size, c.data.size());
        EXPECT_FALSE(entries[i].isDirectory);
        EXPECT_TRUE(reader->has(c.name));
        auto data = reader->read(c.name);
        ASSERT_TRUE(data.ok()) << data.error();
        EXPECT_EQ(*data, c.data);
    }
    // entries[1] is zeta.txt, the prose deflated at level 9.
    EXPECT_LT(entries[1].compressedSize, prose.size() / 10);
    // addDirectory was given "OEBPS" without a slash; the entry is recorded with one.
    EXPECT_EQ(raw.back().name, "OEBPS/");
    EXPECT_EQ(entries.back().name, "OEBPS/");
    EXPECT_TRUE(entries.back().isDirectory);
    // Other readers only decode a non-ASCII name as UTF-8 when the flag says so.
    EXPECT_TRUE(raw[4].flags & 0x0800);
    // raw[1] is the ASCII name zeta.txt, written without the UTF-8 flag.
    EXPECT_FALSE(raw[1].flags & 0x0800);
}

// The deflate level lands in each entry's flags (bits 1-2: 0 normal, 2 maximum,
// 4 fast), which is how other tools see which level an entry was made with.
TEST(ZipWriter, DeflateLevelIsPerEntry) {
    // Highly repetitive, so every level compresses it and only the flag bits tell the levels
    // apart.
    std::string text(5000, 'a');
    Writer writer;
    ASSERT_TRUE(writer.add("fast", text, Method::Deflate, 1).ok());
    ASSERT_TRUE(writer.add("normal", text, Method::Deflate, 6).ok());
    ASSERT_TRUE(writer.add("best", text, Method::Deflate, 9).ok());
    auto zip = writer.finish();
    ASSERT_TRUE(zip.ok());
    std::vector<RawEntry> raw = centralDirectory(*zip);
    ASSERT_EQ(raw.size(), 3u);
    // Level 1 sets 0x4, level 6 sets neither bit, level 9 sets 0x2.
    EXPECT_EQ(raw[0].flags & 0x6, 0x4u);
    EXPECT_EQ(raw[1].flags & 0x6, 0x0u);
    EXPECT_EQ(raw[2].flags & 0x6, 0x2u);
}

// A file compressed ahead (once, for several archives) goes in as it is: the
// archive records it as deflated with its real size and checksum, it reads
// back as the original, and a wrong checksum is caught like damage.
TEST(ZipWriter, DeflatedAheadIsCopiedInAsItIs) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "page " + std::to_string(i) + " of the harbour book\n";
    // Deflated holds the compressed bytes together with the original size and CRC, so the Writer
    // can record them without seeing the text.
    Deflated ahead = orvelle::zip::deflate(text, 9);
    EXPECT_EQ(ahead.size, text.size());
    EXPECT_LT(ahead.bytes.size(), text.size() / 4);

    Writer writer;
    writer.setModificationTime(1'700'000'000);
    ASSERT_TRUE(writer.add("mimetype", "application/epub+zip", Method::Store).ok());
    ASSERT_TRUE(writer.addDeflated("a.txt", ahead).ok());
    ASSERT_TRUE(writer.add("b.txt", text, Method::Deflate, 9).ok());
    // A duplicate name is refused through addDeflated just as through add, and the refusal adds no
    // entry.
    EXPECT_FALSE(writer.addDeflated("a.txt", ahead).ok()) << "a second a.txt";
    // Deflating empty input still gives an entry that reads back as the empty string.
    Deflated empty = orvelle::zip::deflate("", 9);
    ASSERT_TRUE(writer.addDeflated("empty.txt", empty).ok());
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes.ok());

    std::vector<RawEntry> raw = centralDirectory(*bytes);
    // mimetype, a.txt, b.txt and empty.txt; the refused second a.txt adds nothing.
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw[1].method, 8u);
    EXPECT_EQ(raw[1].size, text.size());
    EXPECT_EQ(raw[1].compressedSize, ahead.bytes.size());
    auto reader = Reader::open(*bytes);
    ASSERT_TRUE(reader.ok());
    for (const char* name : {"a.txt", "b.txt"}) {
        auto back = reader->read(name);
        ASSERT_TRUE(back.ok()) << name;
        EXPECT_TRUE(*back == text) << name;
    }
    auto none = reader->read("empty.txt");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, "");

    Deflated wrong = ahead;
    // Flipping the lowest CRC bit is accepted by both the Writer and Reader::open; the checksum is
    // only compared when the entry is read.
    wrong.crc ^= 1;
    Writer second;
    ASSERT_TRUE(second.addDeflated("a.txt", wrong).ok());
    auto bad = second.finish();
    ASSERT_TRUE(bad.ok());
    auto badReader = Reader::open(*bad);
    ASSERT_TRUE(badReader.ok());
    auto data = badReader->read("a.txt");
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(), DAMAGED);
}

// An EPUB reader finds the type by looking at byte 38: "mimetype" must be the
// first entry, stored, with no extra field and no data descriptor.
TEST(ZipWriter, StoredFirstEntryIsReadableAtAFixedOffset) {
    std::string zip = build({{"mimetype", "application/epub+zip"}, {"OEBPS/content.opf", "<package/>"}}, Method::Store);
    // 30 bytes of local header, the 8-byte name and the 20-byte content.
    ASSERT_GE(zip.size(), 58u);
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(u16(zip, 6) & 0x0008, 0u) << "no data descriptor";
    EXPECT_EQ(u16(zip, 8), 0u) << "stored";
    // The compressed size at 18 and the uncompressed size at 22 are both 20, the length of
    // "application/epub+zip".
    EXPECT_EQ(u32(zip, 18), 20u);
    EXPECT_EQ(u32(zip, 22), 20u);
    // The name length is at 26, the extra length at 28; a nonzero extra length would move the
    // content off byte 38.
    EXPECT_EQ(u16(zip, 26), 8u);
    EXPECT_EQ(u16(zip, 28), 0u) << "no extra field";
    EXPECT_EQ(zip.substr(30, 8), "mimetype");
    EXPECT_EQ(zip.substr(38, 20), "application/epub+zip");
    for (const RawEntry& e : centralDirectory(zip)) EXPECT_EQ(e.extraLength, 0u) << e.name;
}

TEST(ZipWriter, SameInputAndTimeGiveTheSameBytes) {
    auto make = [](std::int64_t time) {
        Writer writer;
        writer.setModificationTime(time);
        EXPECT_TRUE(writer.add("a.txt", std::string(3000, 'x')).ok());
        EXPECT_TRUE(writer.addDirectory("images/").ok());
        EXPECT_TRUE(writer.add("b.txt", "hello", Method::Store).ok());
        auto bytes = writer.finish();
        EXPECT_TRUE(bytes.ok());
        return bytes.ok() ? *bytes : std::string();
    };
    std::string first = make(1'700'000'000);
    EXPECT_EQ(first, make(1'700'000'000));
    // Only the time differs between these runs, so any difference in the bytes comes from the time
    // the entries carry.
    EXPECT_NE(first, make(1'500'000'000)) << "the set time is what the entries carry";
}

TEST(ZipWriter, RefusesADuplicateAndKeepsTheFirst) {
    Writer writer;
    ASSERT_TRUE(writer.add("chapter.xhtml", "first").ok());
    auto again = writer.add("chapter.xhtml", "second", Method::Store);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "The archive already has an entry “chapter.xhtml”.");
    // "images" is stored as "images/", so a later "images/" counts as the same name.
    ASSERT_TRUE(writer.addDirectory("images").ok());
    auto folder = writer.addDirectory("images/");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "The archive already has an entry “images/”.");

    auto zip = writer.finish();
    ASSERT_TRUE(zip.ok());
    auto reader = Reader::open(*zip);
    ASSERT_TRUE(reader.ok());
    // chapter.xhtml and images/; neither refused call added anything.
    ASSERT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(*reader->read("chapter.xhtml"), "first");
}

TEST(ZipWriter, RefusesBadNamesAndLevels) {
    struct Case {
        std::string name;
        Method method;
        int level;
        std::string error;
    };
    const std::string badName = "That isn’t a valid name for an archive entry.";
    const std::string badLevel = "The compression level must be between 1 and 9.";
    const std::vector<Case> cases = {
        {"", Method::Deflate, 6, badName},
        {std::string("a\0b", 3), Method::Deflate, 6, badName},
        {"bad\xff.txt", Method::Deflate, 6, badName},
        {"a.txt", Method::Deflate, 0, badLevel},
        {"a.txt", Method::Deflate, 10, badLevel},
    };
    for (const Case& c : cases) {
        Writer writer;
        auto added = writer.add(c.name, "data", c.method, c.level);
        ASSERT_FALSE(added.ok()) << c.name << " " << c.level;
        EXPECT_EQ(added.error(), c.error);
        // The failed entry leaves nothing behind, and the writer goes on.
        ASSERT_TRUE(writer.add("ok.txt", "fine").ok());
        auto zip = writer.finish();
        ASSERT_TRUE(zip.ok());
        auto reader = Reader::open(*zip);
        ASSERT_TRUE(reader.ok());
        ASSERT_EQ(reader->entries().size(), 1u);
        EXPECT_EQ(reader->entries()[0].name, "ok.txt");
    }
    Writer writer;
    EXPECT_TRUE(writer.add("stored.txt", "data", Method::Store, 0).ok()) << "the level only matters for deflate";
}

TEST(ZipWriter, FinishEmptiesTheWriter) {
    Writer writer;
    // Finishing with no entries still gives an archive that opens, with an empty list.
    auto empty = writer.finish();
    ASSERT_TRUE(empty.ok());
    auto emptyReader = Reader::open(*empty);
    ASSERT_TRUE(emptyReader.ok()) << emptyReader.error();
    EXPECT_TRUE(emptyReader->entries().empty());

    ASSERT_TRUE(writer.add("one.txt", "1").ok());
    ASSERT_TRUE(writer.finish().ok());
    // After finish, the set of names starts over, so "one.txt" can be added again.
    ASSERT_TRUE(writer.add("one.txt", "again").ok()) << "names of the finished archive are forgotten";
    ASSERT_TRUE(writer.add("two.txt", "2").ok());
    auto second = writer.finish();
    ASSERT_TRUE(second.ok());
    auto reader = Reader::open(*second);
    ASSERT_TRUE(reader.ok());
    ASSERT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(*reader->read("one.txt"), "again");
}

TEST(ZipReader, RefusesWhatIsNotAReadableArchive) {
    std::string zip = build({{"a.txt", std::string(2000, 'a')}, {"b.txt", "bee"}});
    std::vector<RawEntry> raw = centralDirectory(zip);
    ASSERT_EQ(raw.size(), 2u);

    std::string badDirectoryOffset = zip;
    // The directory offset becomes 5, which points inside the first local header.
    putU32(badDirectoryOffset, badDirectoryOffset.rfind(std::string("PK\x05\x06", 4)) + 16, 5);
    std::string badLocalOffset = zip;
    // Only b.txt's record is changed, to a local offset 100 bytes beyond the end.
    putU32(badLocalOffset, raw[1].directoryOffset + 42, static_cast<std::uint32_t>(zip.size() + 100));

    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"nothing", "", NOT_A_ZIP},
        {"text", "Chapter One\nIt was a dark and stormy night.", NOT_A_ZIP},
        {"a PDF", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n%%EOF\n", NOT_A_ZIP},
        {"cut off after the first entry", zip.substr(0, raw[1].localOffset), DAMAGED},
        {"the end record alone, cut short", zip.substr(zip.size() - 22, 12), DAMAGED},
        {"directory offset pointing into the data", badDirectoryOffset, DAMAGED},
    };
    for (const Case& c : cases) {
        auto reader = Reader::open(c.bytes);
        ASSERT_FALSE(reader.ok()) << c.what;
        EXPECT_EQ(reader.error(), c.error) << c.what;
    }

    // A record that points past the end only fails when that entry is read.
    auto reader = Reader::open(badLocalOffset);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_TRUE(reader->read("a.txt").ok());
    auto b = reader->read("b.txt");
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), DAMAGED);
}

TEST(ZipReader, DamagedDataIsCaughtByItsChecksum) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    for (Method method : {Method::Store, Method::Deflate}) {
        std::string zip = build({{"a.txt", text}}, method);
        RawEntry e = centralDirectory(zip).at(0);
        // Data begins after the 30-byte local header and the name; the Writer puts no extra field
        // there.
        std::size_t dataStart = e.localOffset + 30 + e.name.size();
        // Flipping one bit halfway through the data keeps its length. For a stored entry only the
        // CRC can notice; either way the sentence must be DAMAGED.
        zip[dataStart + e.compressedSize / 2] ^= 0x01;
        auto reader = Reader::open(zip);
        ASSERT_TRUE(reader.ok());
        auto data = reader->read("a.txt");
        ASSERT_FALSE(data.ok()) << (method == Method::Store ? "stored" : "deflated");
        EXPECT_EQ(data.error(), DAMAGED);
    }
}

TEST(ZipReader, MissingEntryIsNamed) {
    auto reader = Reader::open(build({{"OEBPS/content.opf", "<package/>"}}));
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(reader->has("OEBPS/content.opf"));
    // Lookup matches the whole name, not a trailing part of it.
    EXPECT_FALSE(reader->has("content.opf"));
    auto missing = reader->read("META-INF/container.xml");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "The archive has no entry “META-INF/container.xml”.");
}

TEST(ZipReader, ReadsEntriesWrittenWithADataDescriptor) {
    const std::string data = "Hello, streamed world";
    const std::uint32_t crc = 0xe3e2e19e;  // CRC-32 of data, from zlib.crc32
    auto reader = Reader::open(streamedZip("hello.txt", data, crc));
    ASSERT_TRUE(reader.ok()) << reader.error();
    auto read = reader->read("hello.txt");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, data);
}

TEST(ZipReader, LimitsAreJudgedFromTheDirectory) {
    // Three entries of 1000, 2000 and 3000 bytes, so 6000 in total and 3000 at most.
    std::string zip = build({{"a", std::string(1000, 'a')}, {"b", std::string(2000, 'b')}, {"c", std::string(3000, 'c')}});
    struct Case {
        const char* what;
        Limits limits;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"exactly at every limit", {3, 6000, 3000}, true},
        {"one entry too many", {2, 6000, 3000}, false},
        {"one entry one byte too big", {3, 6000, 2999}, false},
        {"all entries one byte too big together", {3, 5999, 3000}, false},
    };
    for (const Case& c : cases) {
        auto reader = Reader::open(zip, c.limits);
        EXPECT_EQ(reader.ok(), c.opens) << c.what;
        if (!reader.ok()) {
            EXPECT_EQ(reader.error(), TOO_LARGE) << c.what;
        }
    }
}

TEST(ZipReader, RefusesAZipBomb) {
    // Fifty megabytes of zeros deflate to under one, so the archive is small while its recorded
    // size is far over the 10 MB limits, and open refuses it.
    std::string zip = build({{"zeros", std::string(50 * MB, '\0')}});
    ASSERT_LT(zip.size(), 1 * MB);
    auto reader = Reader::open(zip, {100, 10 * MB, 10 * MB});
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error(), TOO_LARGE);
}

// The central directory says one thing, the deflate stream another: inflating
// must stop at the limits whatever the headers claim, and an entry whose real
// size differs from its record within the limits is damaged.
TEST(ZipReader, SizesThatLieAreCaughtWhileInflating) {
    struct Case {
        const char* what;
        std::size_t realSize;
        std::uint32_t claimedSize;
        Limits limits;
        std::string error;
    };
    // The first two cases pass open on the claimed 100 bytes, so only counting while inflating can
    // enforce the 10 MB entry limit or the 1 MB total. The last two use default limits, where the
    // real size merely differs from the record.
    const std::vector<Case> cases = {
        {"50 MB claimed as 100 bytes, entry limit 10 MB", 50 * MB, 100, {100, 100 * MB, 10 * MB}, TOO_LARGE},
        {"2 MB claimed as 100 bytes, total limit 1 MB", 2 * MB, 100, {100, 1 * MB, 10 * MB}, TOO_LARGE},
        {"1000 bytes claimed as 100", 1000, 100, {}, DAMAGED},
        {"1000 bytes claimed as 5000", 1000, 5000, {}, DAMAGED},
    };
    for (const Case& c : cases) {
        std::string zip = build({{"small.txt", "tiny"}, {"bomb", std::string(c.realSize, '\0')}});
        claimSize(zip, centralDirectory(zip).at(1), c.claimedSize);
        auto reader = Reader::open(zip, c.limits);
        ASSERT_TRUE(reader.ok()) << c.what << ": " << reader.error();
        // Open trusts the record: it reports the claimed size, not the real one.
        EXPECT_EQ(reader->entries().at(1).size, c.claimedSize);
        auto data = reader->read("bomb");
        ASSERT_FALSE(data.ok()) << c.what;
        EXPECT_EQ(data.error(), c.error) << c.what;
        // A failed read of one entry does not stop others from reading.
        EXPECT_EQ(*reader->read("small.txt"), "tiny") << c.what;
    }
}

TEST(ZipReader, EncryptedEntryAsksForAPassword) {
    std::string zip = build({{"secret.txt", "hidden words"}, {"open.txt", "plain"}});
    RawEntry secret = centralDirectory(zip).at(0);
    // Bit 0 of the flags, at +6 in the local header and +8 in the central record, marks an entry
    // as encrypted. The data itself stays plain, so the refusal comes from the flag alone.
    putU16(zip, secret.localOffset + 6, secret.flags | 0x0001);
    putU16(zip, secret.directoryOffset + 8, secret.flags | 0x0001);
    auto reader = Reader::open(zip);
    ASSERT_TRUE(reader.ok()) << reader.error();
    auto data = reader->read("secret.txt");
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(), PROTECTED);
    EXPECT_EQ(*reader->read("open.txt"), "plain");
}

TEST(ZipReader, RepeatedNameMeansTheFirstEntry) {
    std::string zip = build({{"a.txt", "first"}, {"b.txt", "second!"}});
    RawEntry second = centralDirectory(zip).at(1);
    // The first name byte in both headers is changed, turning "b.txt" into "a.txt" without
    // changing any length.
    zip[second.localOffset + 30] = 'a';
    zip[second.directoryOffset + 46] = 'a';
    auto reader = Reader::open(zip);
    ASSERT_TRUE(reader.ok()) << reader.error();
    ASSERT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(reader->entries()[1].name, "a.txt");
    EXPECT_FALSE(reader->has("b.txt"));
    EXPECT_EQ(*reader->read("a.txt"), "first");
}
