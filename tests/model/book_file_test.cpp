// Book files: what goes in comes back out, pictures are stored once under
// stable names, the archive is laid out as other zip readers expect, and every
// broken file gets a sentence instead of a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/ids.h"
#include "core/base/zip.h"
#include "core/base/base64.h"
#include "core/model/book_file.h"
#include "helpers.h"

using namespace orvelle;
using namespace orvelle::testing;
namespace fs = std::filesystem;

namespace {

// A fixed pack time in milliseconds, passed to every packBook call here. The savedAt written into
// orvelle.json then never varies, so two packs of the same book can be compared byte for byte.
constexpr std::int64_t PACKED_AT = 1797000000123;

// Makes n repeatable bytes that are not a real image or font; the seed keeps each fixture's
// content distinct. For seed 1, byte 0 is (0 + 17 + 0) & 0xFF = 17, and byte 8 is (1048 + 17 + 1)
// & 0xFF = 42.
std::string bytesOf(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
    return out;
}

// Builds the data URL form that findPictures recognises, so the packer lifts the bytes out into an
// images/ entry.
std::string dataUrl(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64Encode(bytes);
}

// Searches again from one past each hit, so overlapping occurrences are each counted.
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A book that uses everything the file format has: the same picture as cover
// and in two chapters, a picture in a note, an SVG, a logo, and a user font.
struct Fixture {
    // The png and jpeg bytes are arbitrary. The packer names and stores the entries by the mime in
    // the data URL, not by the content.
    std::string png = bytesOf(3000, 1);
    std::string jpeg = bytesOf(2000, 2);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>";
    Json book;
    std::vector<model::UserFont> fonts;

    // The same pngUrl goes into the cover and both the c1 and c2 chapters, so the round trip can
    // expect three references to one stored entry. user-abc12345 is named by both body and drop,
    // while user-unused is named by no font slot.
    Fixture() {
        std::string pngUrl = dataUrl("image/png", png);
        book = bookOf({el("chapter", "c1", {{"html", "<p>One</p><figure><img src=\"" + pngUrl + "\"></figure>"}}),
                       el("chapter", "c2", {{"html", "<p>Two<sup class=\"noteref\" data-note=\"n1\">1</sup></p>"
                                                     "<img src=\"" + pngUrl + "\">"}}),
                       el("chapter", "c3", {{"html", "<img src=\"" + dataUrl("image/svg+xml", svg) + "\">"}})});
        book["id"] = "bfixture";
        book["cover"] = pngUrl;
        book["titleLogo"] = {{"src", dataUrl("image/jpeg", jpeg)}, {"place", "top"}};
        book["notes"] = {{"n1", {{"kind", "foot"}, {"html", "<p>A note.</p>"}}}};
        book["fonts"] = {{"body", "user-abc12345"}, {"head", "eb-garamond"}, {"drop", "user-abc12345"}};
        // A field the format does not define; the round trip checks that it survives unpacking.
        book["unknownField"] = {{"kept", true}};
        fonts.push_back({"user-abc12345", "My Face", "serif", {{"regular", bytesOf(500, 3)}, {"bold", bytesOf(400, 4)}}});
        // Not referenced in book["fonts"], so packBook is expected to leave it out of the archive
        // and of userFonts.
        fonts.push_back({"user-unused", "Other", "sans", {{"regular", bytesOf(300, 5)}}});
    }
};

// Lists the entries in archive order. A failed open records a test failure and returns an empty
// list, so the callers' comparisons fail instead of dereferencing a bad reader.
std::vector<std::string> entryNames(const std::string& archive) {
    auto reader = zip::Reader::open(archive);
    EXPECT_TRUE(reader.ok());
    std::vector<std::string> names;
    if (reader)
        for (const zip::EntryInfo& e : reader->entries()) names.push_back(e.name);
    return names;
}

// Reads the child's standard output to end of file and returns it; stderr is not captured. If
// popen fails, the result is an empty string, which then fails the caller's comparison.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

}  // namespace

// Checks the exact entry list and its order, that each picture's bytes are stored once, and that
// unpacking restores the book. It also checks that packing the unpacked book gives the same bytes.
TEST(BookFile, RoundTripKeepsTheBookAndStoresEachPictureOnce) {
    Fixture f;
    auto packed = model::packBook(f.book, f.fonts, PACKED_AT);
    ASSERT_TRUE(packed.ok()) << packed.error();

    // Picture keys are computed from the base64 text of the data URL, not from the raw bytes.
    std::string key = pictureKey(base64Encode(f.png));
    std::string svgKey = pictureKey(base64Encode(f.svg));
    std::string jpegKey = pictureKey(base64Encode(f.jpeg));
    EXPECT_EQ(entryNames(*packed),
              (std::vector<std::string>{"orvelle.json", "book.json", "images/" + key + ".png",
                                        "images/" + svgKey + ".svg", "images/" + jpegKey + ".jpg",
                                        "fonts/user-abc12345-regular.font", "fonts/user-abc12345-bold.font",
                                        "fonts/fonts.json"}));

    auto reader = zip::Reader::open(*packed);
    ASSERT_TRUE(reader.ok());
    std::string bookJson = *reader->read("book.json");
    EXPECT_EQ(count(bookJson, "orvelle-file:images/" + key + ".png"), 3u);  // cover and two chapters
    // No data URL is left in book.json; every picture is referenced through orvelle-file: instead.
    EXPECT_EQ(bookJson.find("data:image"), std::string::npos);
    EXPECT_EQ(*reader->read("images/" + key + ".png"), f.png);
    EXPECT_EQ(*reader->read("images/" + svgKey + ".svg"), f.svg);
    auto fontMap = json::parse(*reader->read("fonts/fonts.json"));
    ASSERT_TRUE(fontMap.ok());
    // fonts.json maps each used font id to its name, category and the entry of each style, with no
    // data inline.
    EXPECT_EQ(*fontMap, Json::parse(R"({"user-abc12345": {"name": "My Face", "cat": "serif", "files": {
        "regular": "fonts/user-abc12345-regular.font", "bold": "fonts/user-abc12345-bold.font"}}})"));

    auto unpacked = model::unpackBook(*packed);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    // Unpacking returns the font data base64-encoded under userFonts. That key is erased before
    // the comparison, because the original book never had it.
    Json fonts = (*unpacked)["userFonts"];
    EXPECT_EQ(fonts["user-abc12345"]["name"], "My Face");
    EXPECT_EQ(fonts["user-abc12345"]["files"]["regular"], base64Encode(f.fonts[0].files["regular"]));
    EXPECT_EQ(fonts["user-abc12345"]["files"]["bold"], base64Encode(f.fonts[0].files["bold"]));
    EXPECT_FALSE(fonts.contains("user-unused"));
    unpacked->erase("userFonts");
    EXPECT_EQ(json::stringify(*unpacked), json::stringify(f.book));

    // book -> file -> book -> file: byte for byte the same file.
    auto again = model::packBook(*unpacked, f.fonts, PACKED_AT);
    // Equal bytes require references to be turned back into the same data URLs, the same keys and
    // entry order, and the same pack time.
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *packed);
}

TEST(BookFile, LayoutAsAnOutsideZipReaderSeesIt) {
    // The check runs through Python's zipfile module, so it is skipped where no python3 is found.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    Fixture f;
    auto packed = model::packBook(f.book, f.fonts, PACKED_AT);
    ASSERT_TRUE(packed.ok());
    // The process id in the folder name keeps concurrent test runs from sharing files.
    fs::path dir = fs::temp_directory_path() / ("orvelle-bookfile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "book.orvelle", std::ios::binary) << *packed;
    std::ofstream(dir / "list.py") << "import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                      "for i in z.infolist():\n"
                                      "    print(i.filename, i.compress_type)\n"
                                      "print(z.read('orvelle.json').decode(), end='')\n";
    // The script prints one line per entry with its name and compress_type, then the text of
    // orvelle.json with no trailing newline.
    std::string out = run("python3 " + (dir / "list.py").string() + " " + (dir / "book.orvelle").string());
    // Removed before the comparison, so a failing expectation does not leave the folder behind.
    fs::remove_all(dir);

    std::string key = pictureKey(base64Encode(f.png));
    // In zipfile, compress_type 0 means stored and 8 means deflated. The picture and font entries
    // are stored, while the JSON entries and the SVG are deflated.
    std::string expected = "orvelle.json 8\nbook.json 8\nimages/" + key + ".png 0\n" + "images/" +
                           pictureKey(base64Encode(f.svg)) + ".svg 8\n" + "images/" +
                           pictureKey(base64Encode(f.jpeg)) + ".jpg 0\n" +
                           "fonts/user-abc12345-regular.font 0\nfonts/user-abc12345-bold.font 0\nfonts/fonts.json 8\n" +
                           "{\n  \"format\": \"orvelle\",\n  \"version\": 1,\n  \"savedAt\": \"" + isoTime(PACKED_AT) +
                           "\"\n}";
    EXPECT_EQ(out, expected);
}

// A font named by the book but absent from the fonts argument produces no fonts/ entries and no
// fonts.json, and unpacking adds no userFonts.
TEST(BookFile, NoFontsNoFontMap) {
    Json book = bookOf({el("chapter", "c1")});
    book["fonts"] = {{"body", "user-gone"}};  // its data is not at hand
    auto packed = model::packBook(book, {}, PACKED_AT);
    ASSERT_TRUE(packed.ok());
    EXPECT_EQ(entryNames(*packed), (std::vector<std::string>{"orvelle.json", "book.json"}));
    auto unpacked = model::unpackBook(*packed);
    ASSERT_TRUE(unpacked.ok());
    EXPECT_FALSE(unpacked->contains("userFonts"));
}

// Matches need one of the listed lowercase image types, ;base64, directly after the type, and a
// non-empty payload that is not padding only. The payload ends at the first character after its
// padding, so "A=B" gives "A=". In "data:data:image", the inner URL is found.
TEST(BookFile, PictureScanner) {
    struct Case {
        std::string text;
        std::vector<std::string> found;  // mime + " " + base64 of each match
    } cases[] = {
        {"data:image/png;base64,AAAA==", {"image/png AAAA=="}},
        {"\"data:image/jpeg;base64,/9j/4A+Q\"", {"image/jpeg /9j/4A+Q"}},
        {"data:image/svg+xml;base64,PHN2Zz4=x", {"image/svg+xml PHN2Zz4="}},
        {"data:image/webp;base64,UklG data:image/avif;base64,AAAA data:image/bmp;base64,Qk0=",
         {"image/webp UklG", "image/avif AAAA", "image/bmp Qk0="}},
        {"data:image/gif;base64,A=B", {"image/gif A="}},
        {"data:data:image/png;base64,QQ==", {"image/png QQ=="}},
        {"data:image/tiff;base64,AAAA", {}},
        {"data:image/png;base64,", {}},
        {"data:image/png;base64,=", {}},
        {"data:image/PNG;base64,AAAA", {}},
        {"data:image/png;charset=x;base64,AAAA", {}},
        {"data:image/png,AAAA", {}},
        {"data:image/pn", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const model::PictureMatch& m : model::findPictures(c.text)) {
            found.push_back(std::string(m.mime) + " " + std::string(m.base64));
            // begin points at the "data:" of the match itself; for the doubled prefix, that is the
            // second one.
            EXPECT_EQ(c.text.substr(m.begin, 5), "data:") << c.text;
        }
        EXPECT_EQ(found, c.found) << c.text;
    }
}

// References must sit under images/ with a non-empty key of letters, digits, "_" or "-", and one
// of the listed extensions. ".jpeg" is not taken, while ".svgz" yields "images/a.svg" because the
// match stops after svg.
TEST(BookFile, FileReferenceScanner) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"orvelle-file:images/abc_1-2.png", {"images/abc_1-2.png"}},
        {"x\"orvelle-file:images/k.jpg\" orvelle-file:images/k-2.svg", {"images/k.jpg", "images/k-2.svg"}},
        {"orvelle-file:images/a.svgz", {"images/a.svg"}},
        {"orvelle-file:images/a.webp orvelle-file:images/a.avif orvelle-file:images/a.bmp orvelle-file:images/a.gif",
         {"images/a.webp", "images/a.avif", "images/a.bmp", "images/a.gif"}},
        {"orvelle-file:images/a.jpeg", {}},
        {"orvelle-file:fonts/a.png", {}},
        {"orvelle-file:images/.png", {}},
        {"orvelle-file:images/a b.png", {}},
        {"orvelle-file:images/a", {}},
        {"orvelle-file:", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> entries;
        for (const model::FileRefMatch& m : model::findFileRefs(c.text)) entries.emplace_back(m.entry);
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

// Two different pictures with the same key: the second is stored under the
// key with "-2", and each reference still finds its own bytes. The two texts
// were found by a cycle search over the key function; both are valid base-64.
TEST(BookFile, CollidingPictureKeysGetSuffixes) {
    // These are two different base64 texts that share one pictureKey.
    const std::string first = "1c2f2033463129c1", second = "cc772c30aaf5bbb2";
    ASSERT_NE(first, second);
    // Guards the premise; if the key function changed, this would fail before the suffix check.
    ASSERT_EQ(pictureKey(first), pictureKey(second));
    std::string key = pictureKey(first);
    Json book = bookOf({el("chapter", "c1", {{"html", "<img src=\"data:image/png;base64," + first +
                                                           "\"><img src=\"data:image/png;base64," + second +
                                                           "\"><img src=\"data:image/png;base64," + first + "\">"}})});
    auto packed = model::packBook(book, {}, PACKED_AT);
    ASSERT_TRUE(packed.ok());
    // The second, different picture gets the "-2" suffix. The third image repeats the first text
    // and reuses its entry, so only two picture entries exist.
    EXPECT_EQ(entryNames(*packed), (std::vector<std::string>{"orvelle.json", "book.json", "images/" + key + ".png",
                                                             "images/" + key + "-2.png"}));
    auto unpacked = model::unpackBook(*packed);
    ASSERT_TRUE(unpacked.ok());
    // Each reference resolves to its own bytes, so the unpacked HTML matches the original exactly.
    EXPECT_EQ(json::stringify(*unpacked), json::stringify(book));
}

TEST(BookFile, MissingPictureEntryOpensEmpty) {
    zip::Writer writer;
    // The archive has no orvelle.json, yet unpacking is still expected to succeed.
    ASSERT_TRUE(writer.add("book.json", R"({"title":"T","cover":"orvelle-file:images/gone.png","elements":[]})").ok());
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes.ok());
    auto book = model::unpackBook(*bytes);
    ASSERT_TRUE(book.ok()) << book.error();
    // A reference whose entry is absent becomes an empty string rather than an error.
    EXPECT_EQ((*book)["cover"], "");
}

TEST(BookFile, PlainJsonBookFile) {
    Fixture f;
    // The second prefix is the UTF-8 byte order mark; a plain JSON book must open with or without
    // it.
    for (std::string prefix : {"", "\xEF\xBB\xBF"}) {
        auto book = model::unpackBook(prefix + json::stringify(f.book));
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(*book, f.book);
    }
    // readBookFile on plain JSON yields the book with an empty userFonts, because such a file
    // carries no font data.
    auto file = model::readBookFile(json::stringify(f.book));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->book["title"], "T");
    EXPECT_TRUE(file->userFonts.empty());
}

TEST(BookFile, FontsCarriedByTheFile) {
    zip::Writer writer;
    ASSERT_TRUE(writer.add("book.json", R"({"title":"T","elements":[]})").ok());
    ASSERT_TRUE(writer.add("fonts/a-regular.font", "AAA", zip::Method::Store).ok());
    // Only font "a" has an entry that exists. Its bold style points to a missing entry, b's only
    // file is missing, and c and d are not proper records.
    ASSERT_TRUE(writer.add("fonts/fonts.json", R"({
        "a": {"name": "A", "cat": "sans", "files": {"regular": "fonts/a-regular.font", "bold": "fonts/missing.font"}},
        "b": {"name": "B", "cat": "serif", "files": {"regular": "fonts/nothing-here.font"}},
        "c": "not a record",
        "d": {"name": "D", "files": ["not", "a", "map"]}})").ok());
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes.ok());
    auto file = model::readBookFile(*bytes);
    ASSERT_TRUE(file.ok()) << file.error();
    // readBookFile returns fonts beside the book, not inside it.
    EXPECT_FALSE(file->book.contains("userFonts"));
    // A font is kept only with the styles whose entries exist; "QUFB" is the base64 of "AAA".
    EXPECT_EQ(file->userFonts, Json::parse(R"({"a": {"name": "A", "cat": "sans", "files": {"regular": "QUFB"}}})"));
}

TEST(BookFile, BrokenFilesGetASentence) {
    Fixture f;
    auto packed = model::packBook(f.book, f.fonts, PACKED_AT);
    ASSERT_TRUE(packed.ok());

    zip::Writer noBook;
    ASSERT_TRUE(noBook.add("orvelle.json", "{}").ok());
    ASSERT_TRUE(noBook.add("images/a.png", "x").ok());
    zip::Writer badJson;
    ASSERT_TRUE(badJson.add("book.json", "{\"title\": ").ok());
    zip::Writer notABook;
    ASSERT_TRUE(notABook.add("book.json", "[1, 2]").ok());

    // The first stored picture's bytes, changed: the checksum no longer fits.
    std::string flipped = *packed;
    // The PNG was stored uncompressed in the archive, so its raw bytes can be located in it.
    std::size_t at = flipped.find(f.png.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // XOR with 0x55 always changes the byte, so the entry no longer matches its stored checksum.
    flipped[at + 10] = static_cast<char>(flipped[at + 10] ^ 0x55);

    // The JSON of a plain book file, cut short.
    std::string cutJson = R"({"title": "Harbour", "elements": [{"id": "a", "type": "chap)";

    // A damaged archive or damaged JSON gives this one sentence. Only an archive with no book.json
    // gets its own message.
    const std::string DAMAGED = model::DAMAGED_BOOK_FILE;
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"no book.json", *noBook.finish(), "This .orvelle file has no book in it."},
        {"cut in half", packed->substr(0, packed->size() / 2), DAMAGED},
        {"cut to its first bytes", packed->substr(0, 30), DAMAGED},
        {"a picture's bytes changed", flipped, DAMAGED},
        {"PK and nothing else", "PK", DAMAGED},
        {"book.json not JSON", *badJson.finish(), DAMAGED},
        {"a plain JSON book cut short", cutJson, DAMAGED},
        {"empty", "", DAMAGED},
        {"not JSON at all", "hello", DAMAGED},
    };
    for (Case& c : cases) {
        auto book = model::unpackBook(c.bytes);
        ASSERT_FALSE(book.ok()) << c.what;
        EXPECT_EQ(book.error(), c.error) << c.what;
    }
    // A readable JSON value that is not a book object gives NOT_A_BOOK rather than the damaged
    // sentence.
    auto file = model::readBookFile(*notABook.finish());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), model::NOT_A_BOOK);
}

// A damaged file read from a path is named, and its backup copies pointed to
// when the backups folder beside it holds some for this book.
TEST(BookFile, ADamagedFileIsNamedWithItsBackups) {
    namespace fs = std::filesystem;
    // The folder is cleared first, so files left by an earlier run with the same pid cannot change
    // the outcome.
    const fs::path dir = fs::temp_directory_path() / ("orvelle-damaged-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Orvelle Backups" / "Harbour Lights");
    fs::create_directories(dir / "Orvelle Backups" / "Empty Book");
    fs::create_directories(dir / "Orvelle Backups" / "Other Files");
    // Only "Harbour Lights" has a folder holding a .orvelle file. "Empty Book" has an empty
    // folder, "Other Files" holds only a text file, and "Never Backed Up" has none; those three
    // get no backup sentence.
    std::ofstream(dir / "Orvelle Backups" / "Harbour Lights" / "Harbour Lights 2026-12-01 14.30.orvelle") << "PK";
    std::ofstream(dir / "Orvelle Backups" / "Other Files" / "notes.txt") << "notes";
    const std::string backups = " Its backup copies are in the “Orvelle Backups” folder beside it.";

    struct Case {
        const char* path;
        std::string error;
    } cases[] = {
        {"Harbour Lights.orvelle", "“Harbour Lights.orvelle” is damaged and can’t be opened." + backups},
        {"Empty Book.orvelle", "“Empty Book.orvelle” is damaged and can’t be opened."},
        {"Other Files.orvelle", "“Other Files.orvelle” is damaged and can’t be opened."},
        {"Never Backed Up.orvelle", "“Never Backed Up.orvelle” is damaged and can’t be opened."},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.path).string();
        // Truncated zip bytes with a path name the file by its base name in curly quotes.
        auto file = model::readBookFile("PK\x03\x04 cut short", path);
        ASSERT_FALSE(file.ok()) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
        // Cut-short JSON passed through unpackBook with the same path must produce the identical
        // message.
        EXPECT_EQ(model::unpackBook("{\"title\": ", path).error(), c.error) << c.path;
    }
    // What is wrong with a file that is not damaged is said as before.
    EXPECT_EQ(model::readBookFile("[1, 2]", (dir / "Harbour Lights.orvelle").string()).error(), model::NOT_A_BOOK);
    fs::remove_all(dir);
}

// Style names are kept as given. In the id, the space, the "+" and each of the two UTF-8 bytes of
// "ü" become "_", so "open sans+ü" turns into "open_sans___".
TEST(BookFile, FontEntryNames) {
    EXPECT_EQ(model::fontEntryName("user-ab12", "bolditalic"), "fonts/user-ab12-bolditalic.font");
    EXPECT_EQ(model::fontEntryName("g-open sans+ü", "regular"), "fonts/g-open_sans___-regular.font");
    // Each font id is listed once even when several slots name it, and the non-string "num" value
    // is ignored.
    EXPECT_EQ(model::fontsUsedBy(Json::parse(R"({"fonts": {"head": "a", "body": "b", "drop": "a", "num": 3}})")),
              (std::vector<std::string>{"a", "b"}));
}

// Ids lose the characters "$" and "!". An id that cleans down to one already taken, or down to
// nothing, is dropped, as are fonts with no regular style, non-object records and records without
// files. Fonts the predicate reports as loaded are skipped too.
TEST(BookFile, FontsFromAFileAreCleanedBeforeInstalling) {
    std::string regular = base64Encode("REG"), italic = base64Encode("ITA");
    Json userFonts = {
        {"user-ab$c!", {{"name", "My \"Font\" (Bold); {x} <y> `z`\\'"}, {"cat", "fancy"},
                        {"files", {{"regular", regular}, {"italic", italic}, {"heavy", regular}}}}},
        {"user-abc", {{"name", "Same id once cleaned"}, {"cat", "sans"}, {"files", {{"regular", regular}}}}},
        {"$$$", {{"name", "No id left"}, {"cat", "sans"}, {"files", {{"regular", regular}}}}},
        {"no-regular", {{"name", "Italic only"}, {"cat", "sans"}, {"files", {{"italic", italic}}}}},
        {"malformed", "just text"},
        {"no-files", {{"name", "N"}, {"cat", "sans"}}},
        {"loaded", {{"name", "Here already"}, {"cat", "sans"}, {"files", {{"regular", regular}}}}},
        {"plain", {{"name", "()"}, {"cat", "mono"}, {"files", {{"regular", regular}, {"bold", 5}}}}},
    };
    // The predicate reports which ids are installed already; here only "loaded" is.
    auto fonts = model::backupFontsToInstall(userFonts, [](std::string_view id) { return id == "loaded"; });
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].id, "user-abc");
    // Quotes, brackets, braces, angle brackets, backticks, backslashes and semicolons are removed,
    // and the spaces are collapsed.
    EXPECT_EQ(fonts[0].name, "My Font Bold x y z");
    // The unknown category "fancy" falls back to serif.
    EXPECT_EQ(fonts[0].cat, "serif");
    // Files are decoded from base64, and the unknown style "heavy" is dropped.
    EXPECT_EQ(fonts[0].files, (std::map<std::string, std::string>{{"regular", "REG"}, {"italic", "ITA"}}));
    EXPECT_EQ(fonts[1].id, "plain");
    // A name left empty after cleaning becomes "Font". Bold is dropped there because its value is
    // a number.
    EXPECT_EQ(fonts[1].name, "Font");
    EXPECT_EQ(fonts[1].cat, "mono");
    EXPECT_EQ(fonts[1].files.size(), 1u);
}

TEST(Base64, EncodesAndForgivesOnDecode) {
    struct Case {
        std::string bytes, text;
    } exact[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : exact) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
    struct Loose {
        std::string text, bytes;
    } loose[] = {{"QQ", "A"}, {"QUI", "AB"}, {"Q", ""}, {"QU JD", "ABC"}, {"QQ==QUJD", "A"}, {"QR==", "A"}};
    for (const Loose& c : loose) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}
