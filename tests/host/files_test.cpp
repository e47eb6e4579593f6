// The book-file commands through the command table: the access rule, writes
// with their headers and stamps, reads of files and folders, existence, new
// paths, moving books, showing files and the dialogs.
#include "tests/host/host_fixture.h"

#include "core/base/zip.h"
#include "host/files.h"
#include "host/folder_package.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

// Returns write headers with x-path set to path, overriding any x-path already in more; other
// entries pass through unchanged.
std::map<std::string, std::string> headersFor(const std::string& path, std::map<std::string, std::string> more = {}) {
    more["x-path"] = path;
    return more;
}

}  // namespace

// In each case here, mayWrite and mayRead give the same answer. The default folder allows only its
// direct children with the book extension, in any case, and a loosely spelled path to the same
// file is accepted. The chosen folder allows any direct child. A remembered file allows only its
// exact path.
TEST_F(HostTest, AccessRule) {
    std::string chosenFolder = home.root() + "/Dropbox/Books";
    fs::create_directories(chosenFolder);
    writeText(home.config() + "/books-folder.json", json::stringify(chosenFolder));
    host.chosenFiles().remember("/picked/Essay.docx");
    BookFiles& files = host.files();
    struct Case {
        std::string path;
        bool write, read;
    } cases[] = {
        {book("Novel.orvelle"), true, true},
        {book("Novel.ORVELLE"), true, true},
        {book("notes.txt"), false, false},                 // the default folder only holds books
        {book("sub/Novel.orvelle"), false, false},
        {book("../Novel.orvelle"), false, false},
        {home.defaultBooks() + "//Novel.orvelle/", true, true},   // the same folder, spelled loosely
        {home.defaultBooks() + "/./Novel.orvelle", false, false},  // "." and ".." are never resolved for the page
        {chosenFolder + "/cover.png", true, true},         // the chosen folder holds anything
        {chosenFolder + "/deeper/cover.png", false, false},
        {"/picked/Essay.docx", true, true},
        {"/picked/Other.docx", false, false},
        {home.home() + "/.bashrc", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files.mayWrite(c.path), c.write) << c.path;
        EXPECT_EQ(files.mayRead(c.path), c.read) << c.path;
    }
    // At the command level, a refusal names the refused path.
    auto refused = call("ov_read", {{"path", home.home() + "/.bashrc"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Orvelle may only open files you chose: " + home.home() + "/.bashrc");
}

// Each command rejects an empty, relative or tilde path with the same message.
TEST_F(HostTest, FullPathsOnly) {
    for (const char* command : {"ov_read", "ov_stamp", "ov_move_book", "ov_reveal"}) {
        for (const char* path : {"", "relative/path.orvelle", "~/Books/a.orvelle"}) {
            auto r = call(command, {{"path", path}});
            ASSERT_FALSE(r) << command << " " << path;
            EXPECT_EQ(r.error(), "Not a full path") << command;
        }
    }
    // A percent-encoded NUL in x-path decodes to a path that is rejected.
    auto nul = write("x", headersFor(book("a%00.orvelle")));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "Not a full path");
}

// A stamp is "size:modification time". "version one" is 11 bytes, hence the "11:" prefix. An
// x-expect against a file that doesn't exist yet is not a conflict.
TEST_F(HostTest, WriteAndStamps) {
    std::string path = book("Dune.orvelle");
    auto first = write("version one", headersFor(path, {{"x-expect", "5:123"}}));  // nothing there yet: no conflict
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(readText(path), "version one");
    std::string stamp = (*first)["stamp"].get<std::string>();
    EXPECT_EQ(stamp.substr(0, 3), "11:");
    EXPECT_EQ(*call("ov_stamp", {{"path", path}}), Json(stamp));
    EXPECT_EQ(*first, (Json{{"backup", nullptr}, {"trashed", 0}, {"stamp", stamp}}));
    // The reply's member order is checked too: backup comes first.
    EXPECT_EQ(first->begin().key(), "backup");

    // setModified with 1,700,000,000 seconds and 5 nanoseconds gives "11:1700000000000000005",
    // which is the seconds followed by the nanoseconds padded to nine digits (000000005).
    setModified(path, 1'700'000'000, 5);
    auto current = call("ov_stamp", {{"path", path}});
    EXPECT_EQ(*current, Json("11:1700000000000000005"));
    // Writing with the current stamp succeeds and yields a new stamp.
    auto second = write("version two", headersFor(path, {{"x-expect", current->get<std::string>()}}));
    ASSERT_TRUE(second);
    EXPECT_NE((*second)["stamp"], *current);

    // An outdated x-expect fails with "changed elsewhere:" plus the file's current stamp, and the
    // file keeps its contents.
    auto stale = write("version three", headersFor(path, {{"x-expect", "11:1700000000000000005"}}));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "changed elsewhere:" + (*second)["stamp"].get<std::string>());
    EXPECT_EQ(readText(path), "version two");

    // A missing file stamps as null. An empty file starts with "0:". A time before 1970 also gives
    // null.
    auto empty = call("ov_stamp", {{"path", book("Missing.orvelle")}});
    EXPECT_EQ(*empty, Json(nullptr));
    writeText(book("Zero.orvelle"), "");
    EXPECT_EQ(call("ov_stamp", {{"path", book("Zero.orvelle")}})->get<std::string>().substr(0, 2), "0:");
    setModified(book("Zero.orvelle"), -5);
    EXPECT_EQ(*call("ov_stamp", {{"path", book("Zero.orvelle")}}), Json(nullptr));  // before 1970
}

TEST_F(HostTest, WriteHeaders) {
    // The file name is accented, so the x-path header must carry it percent-encoded, with é as
    // %C3%A9 and the space as %20.
    std::string path = book("Caf\xC3\xA9 Stories.orvelle");
    auto encoded = write("x", headersFor(home.defaultBooks() + "/Caf%C3%A9%20Stories.orvelle"));
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(readText(path), "x");

    auto raw = write("x", headersFor(path));  // non-ASCII not percent-encoded: no path at all
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), "Not a full path");
    // Missing x-path reads the same as an unusable one, and an empty body is refused before any
    // file is touched.
    auto none = write("x", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Not a full path");
    auto nothing = write("", headersFor(path));
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), "Nothing to save");

    // writeHeader percent-decodes. Invalid escapes such as %zz and a trailing %4 are kept
    // literally. A tab is accepted, but a newline makes the header unreadable, and an absent
    // header gives nullopt.
    std::map<std::string, std::string> headers{{"a", "caf%C3%A9%zz%4"}, {"b", "%FF"}, {"t", "a\tb"}, {"bad", "a\nb"}};
    EXPECT_EQ(writeHeader(headers, "a"), "caf\xC3\xA9%zz%4");
    EXPECT_EQ(writeHeader(headers, "b"), "\xEF\xBF\xBD");  // malformed UTF-8 reads as U+FFFD
    EXPECT_EQ(writeHeader(headers, "t"), "a\tb");
    EXPECT_EQ(writeHeader(headers, "bad"), std::nullopt);
    EXPECT_EQ(writeHeader(headers, "missing"), std::nullopt);
}

// backupLimitFrom reads a whole number of megabytes and falls back to 50 MB when the text is
// absent or unreadable. A leading plus is accepted; a minus, a leading space, a decimal or a
// double plus are not. "0" gives 0. Text too large for 64 bits falls back to 50 MB, while a value
// that fits but overflows once multiplied by a megabyte clamps to UINT64_MAX.
TEST(WriteHeaders, BackupLimit) {
    constexpr std::uint64_t MB = 1'048'576;
    struct Case {
        std::optional<std::string> text;
        std::uint64_t bytes;
    } cases[] = {
        {std::nullopt, 50 * MB}, {"abc", 50 * MB}, {"", 50 * MB},     {"0", 0},
        {"10", 10 * MB},         {"+10", 10 * MB}, {"-10", 50 * MB},  {" 10", 50 * MB},
        {"10.5", 50 * MB},       {"++1", 50 * MB}, {"99999999999999999999", 50 * MB},
        {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(backupLimitFrom(c.text), c.bytes) << c.text.value_or("(absent)");
}

// Writing a remembered file creates its missing parent folders, here both new and deeper.
TEST_F(HostTest, WriteMakesTheFolderOrSaysWhy) {
    std::string chosenFolder = home.root() + "/Chosen";
    fs::create_directories(chosenFolder);
    host.chosenFiles().remember(home.root() + "/new/deeper/Export.epub");
    auto made = write("epub", headersFor(home.root() + "/new/deeper/Export.epub", {{"x-backup", "none"}}));
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(readText(home.root() + "/new/deeper/Export.epub"), "epub");

    // A plain file standing as the parent makes folder creation fail, and the error names that
    // parent.
    writeText(home.root() + "/plain", "a file, not a folder");
    host.chosenFiles().remember(home.root() + "/plain/Export.epub");
    auto blocked = write("epub", headersFor(home.root() + "/plain/Export.epub"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Couldn’t make the folder " + home.root() + "/plain: Not a directory");

    // A folder in the way of the rename: the temporary file goes, the folder stays.
    fs::create_directories(book("Stuck.orvelle") + "/inside");
    auto stuck = write("book", headersFor(book("Stuck.orvelle")));
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), "Couldn’t save " + book("Stuck.orvelle") + ": Is a directory");
    // The single entry left is the Stuck.orvelle folder, so no temporary file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.defaultBooks()), fs::directory_iterator()), 1);

    // "/" has no parent folder to write into, even when remembered.
    host.chosenFiles().remember("/");
    auto root = write("x", headersFor("/"));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "No folder");
}

// x-backup "none" gives a null backup and zero trashed files.
TEST_F(HostTest, WriteWithBackupReasons) {
    std::string path = book("Dune.orvelle");
    auto none = write("v1", headersFor(path, {{"x-backup", "none"}}));
    EXPECT_EQ((*none)["backup"], Json(nullptr));
    EXPECT_EQ((*none)["trashed"], 0);

    // With "save", the copy goes under the books folder's backups folder, in a subfolder named
    // after the book. Its name holds " ★ " plus the decoded label, and it contains the text just
    // written, v2.
    auto saved = write("v2", headersFor(path, {{"x-backup", "save"}, {"x-label", "Before%20edits"}}));
    ASSERT_TRUE(saved);
    std::string copy = (*saved)["backup"].get<std::string>();
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(home.defaultBooks() + "/Orvelle Backups/Dune"));
    EXPECT_NE(copy.find(" \u2605 Before edits.orvelle"), std::string::npos);
    EXPECT_EQ(readText(copy), "v2");

    // Other files are never backed up, whatever the reason.
    std::string chosenFolder = home.root() + "/Chosen";
    fs::create_directories(chosenFolder);
    writeText(home.config() + "/books-folder.json", json::stringify(chosenFolder));
    // This write asks for a backup but gets none, and no backups folder is created.
    auto png = write("png", headersFor(chosenFolder + "/cover.png", {{"x-backup", "save"}}));
    EXPECT_EQ((*png)["backup"], Json(nullptr));
    EXPECT_FALSE(fs::exists(chosenFolder + "/Orvelle Backups"));
}

// A plain file blocks the backups folder. The save itself still succeeds and reports the file's
// real stamp, while backup is null and backupError gives the reason.
TEST_F(HostTest, AFailedBackupStillReportsTheStoredBook) {
    std::string path = book("Dune.orvelle");
    writeText(home.defaultBooks() + "/Orvelle Backups", "a file where the backups folder should be");
    auto written = write("the new text", headersFor(path, {{"x-backup", "save"}}));
    ASSERT_TRUE(written);
    EXPECT_EQ(readText(path), "the new text");
    EXPECT_EQ((*written)["stamp"], *call("ov_stamp", {{"path", path}}));
    EXPECT_EQ((*written)["backup"], Json(nullptr));
    EXPECT_EQ((*written)["backupError"], "Couldn’t make the backups folder: Not a directory");
}

// ov_exists answers false only for an allowed path known to be missing, including one whose parent
// is a plain file. Relative or disallowed paths answer true.
TEST_F(HostTest, ExistsIsFalseOnlyWhenSurelyGone) {
    writeText(book("Here.orvelle"), "x");
    writeText(book("File.orvelle"), "x");
    host.chosenFiles().remember(book("File.orvelle") + "/under.orvelle");
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {book("Here.orvelle"), true},
        {book("Gone.orvelle"), false},
        {book("File.orvelle") + "/under.orvelle", false},  // a file where its folder should be
        {"relative/path.orvelle", true},
        {home.home() + "/missing-and-not-allowed.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(*call("ov_exists", {{"path", c.path}}), c.exists) << c.path;
}

TEST_F(HostTest, ReadFilesAndFolders) {
    // Reads return raw bytes, including an embedded NUL.
    writeText(book("Dune.orvelle"), std::string("zip\0bytes", 9));
    EXPECT_EQ(*callBytes("ov_read", {{"path", book("Dune.orvelle")}}), std::string("zip\0bytes", 9));
    auto missing = callBytes("ov_read", {{"path", book("Missing.orvelle")}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn’t open " + book("Missing.orvelle") + ": No such file or directory");

    // Reading a folder returns a stored zip of its regular files only; the symlink and the empty
    // folder don't appear. Names are sorted by bytes, so "Files/a b.rtf" < "Files/b.rtf" <
    // "Files/é.txt" (0xC3 sorts after 'b') < "project.scrivx".
    std::string project = home.root() + "/Novel.scriv";
    writeText(project + "/Files/b.rtf", "second");
    writeText(project + "/Files/a b.rtf", "first");
    writeText(project + "/project.scrivx", "<xml/>");
    writeText(project + "/Files/\xC3\xA9.txt", "accent");
    fs::create_symlink(project + "/project.scrivx", project + "/link.scrivx");
    fs::create_directories(project + "/Empty");
    // A folder remembered for the run may be read.
    host.chosenFiles().rememberForRun(project);
    auto zipped = callBytes("ov_read", {{"path", project}});
    ASSERT_TRUE(zipped) << zipped.error();
    auto reader = zip::Reader::open(*zipped);
    ASSERT_TRUE(reader) << reader.error();
    std::vector<std::string> names;
    for (const auto& e : reader->entries()) {
        names.push_back(e.name);
        EXPECT_EQ(e.method, zip::Method::Store);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Files/a b.rtf", "Files/b.rtf", "Files/\xC3\xA9.txt", "project.scrivx"}));
    EXPECT_EQ(*reader->read("Files/b.rtf"), "second");  // libzip checks each entry's CRC-32 as it reads
    EXPECT_EQ(*reader->read("Files/\xC3\xA9.txt"), "accent");
}

// The zip fields are little-endian, which is how u16 and u32 read them. The local header has its
// signature, version needed 20, flag 0x0800 (UTF-8 names), method 0 (stored) and a zero time and
// date.
TEST(FolderPackage, LayoutOfTheStoredZip) {
    TempHome home;
    std::string folder = home.root() + "/pkg";
    writeText(folder + "/a.txt", "hello");
    auto zip = packFolder(folder);
    ASSERT_TRUE(zip);
    const std::string& z = *zip;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u32(0), 0x04034B50u);
    EXPECT_EQ(u16(4), 20u);
    EXPECT_EQ(u16(6), 0x0800u);
    EXPECT_EQ(u16(8), 0u);
    EXPECT_EQ(u32(10), 0u);  // time and date
    EXPECT_EQ(u32(14), 0x3610A686u);  // CRC-32 of "hello"
    // The compressed and uncompressed sizes match because the data is stored.
    EXPECT_EQ(u32(18), 5u);
    EXPECT_EQ(u32(22), 5u);
    // The 30-byte local header is followed by the name and then the data, so the central directory
    // starts at 30 + 5 + 5 = 40.
    EXPECT_EQ(z.substr(30, 5), "a.txt");
    EXPECT_EQ(z.substr(35, 5), "hello");
    EXPECT_EQ(u32(40), 0x02014B50u);
    EXPECT_EQ(u32(40 + 42), 0u);  // the local header's offset
    // With no archive comment, the end record is the last 22 bytes. It shows 1 entry, a central
    // directory of 46 + 5 = 51 bytes and its offset of 40.
    std::size_t end = z.size() - 22;
    EXPECT_EQ(u32(end), 0x06054B50u);
    EXPECT_EQ(u16(end + 8), 1u);
    EXPECT_EQ(u16(end + 10), 1u);
    EXPECT_EQ(u32(end + 12), 46u + 5u);
    EXPECT_EQ(u32(end + 16), 40u);
    // The CRC-32 of empty input is 0.
    EXPECT_EQ(crc32Of(""), 0u);
}

// A plain file where the documents folder belongs stops the default books folder from being made.
TEST_F(HostTest, NewPaths) {
    writeText(home.root() + "/home/Documents", "a file where the documents folder should be");
    auto blocked = call("ov_new_path", {{"title", "x"}});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Couldn’t make " + home.defaultBooks() + ": Not a directory");
    fs::remove(home.root() + "/home/Documents");

    // Characters such as / : < > ? are removed or turned into spaces, whitespace runs collapse to
    // one space, and the ends are trimmed. A title of only dots becomes Untitled, and names are
    // cut to 80 characters before the extension.
    struct Case {
        std::string title, name;
    } cases[] = {
        {"  a/b: c.  ", "a b c.orvelle"},
        {"...", "Untitled.orvelle"},
        {"Tab\tand\nnew  line", "Tab and new line.orvelle"},
        {std::string(100, 'x'), std::string(80, 'x') + ".orvelle"},
        {"Caf\xC3\xA9 <Noir>?", "Caf\xC3\xA9 Noir.orvelle"},
    };
    for (const auto& c : cases) EXPECT_EQ(*call("ov_new_path", {{"title", c.title}}), Json(book(c.name))) << c.title;
    EXPECT_TRUE(fs::is_directory(home.defaultBooks()));
    EXPECT_FALSE(fs::exists(book("Untitled.orvelle")));  // named, not made
    // Asked again, even before the first window wrote its file, the next name.
    EXPECT_EQ(*call("ov_new_path", {{"title", "..."}}), Json(book("Untitled 2.orvelle")));
    // Names already on disk are skipped too, so after 2 and the taken 3 comes 4. An empty title
    // also falls back to Untitled.
    writeText(book("Untitled 3.orvelle"), "taken");
    EXPECT_EQ(*call("ov_new_path", {{"title", ""}}), Json(book("Untitled 4.orvelle")));
    // A name handed out this way is writable.
    EXPECT_TRUE(host.files().mayWrite(book("Untitled 4.orvelle")));
}

// The target's backups name "My Book" is taken, so both the book and its backups move under "My
// Book 2". The backups folder is copied with its subfolders. The old file and then its old backups
// folder go to the Trash, and the new path is remembered.
TEST_F(HostTest, MoveBookIntoTheBooksFolder) {
    std::string old = home.root() + "/Old/My Book.orvelle";
    writeText(old, "the book");
    writeText(home.root() + "/Old/Orvelle Backups/My Book/My Book 2025-01-01 10.00.orvelle", "copy 1");
    writeText(home.root() + "/Old/Orvelle Backups/My Book/deeper/note.orvelle", "copy 2");
    fs::create_directories(home.defaultBooks() + "/Orvelle Backups/My Book");  // its backups name is taken
    host.chosenFiles().remember(old);

    auto moved = call("ov_move_book", {{"path", old}});
    ASSERT_TRUE(moved) << moved.error();
    std::string moveTo = book("My Book 2.orvelle");
    EXPECT_EQ(*moved, Json(moveTo));
    EXPECT_EQ(readText(moveTo), "the book");
    EXPECT_EQ(readText(home.defaultBooks() + "/Orvelle Backups/My Book 2/deeper/note.orvelle"), "copy 2");
    EXPECT_EQ(trash.moved, (std::vector<std::string>{old, home.root() + "/Old/Orvelle Backups/My Book"}));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(home.trashFiles() + "/My Book.orvelle"));
    EXPECT_TRUE(host.chosenFiles().contains(moveTo));

    EXPECT_EQ(*call("ov_move_book", {{"path", moveTo}}), Json(moveTo));  // already there
    // Moving a book already in place trashes nothing more.
    EXPECT_EQ(trash.moved.size(), 2u);
}

// A file without the book extension is refused even though it was remembered.
TEST_F(HostTest, MoveBookRefusals) {
    std::string notes = home.root() + "/Old/notes.txt";
    writeText(notes, "x");
    host.chosenFiles().remember(notes);
    auto text = call("ov_move_book", {{"path", notes}});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Not a Orvelle book: " + notes);

    auto outside = call("ov_move_book", {{"path", home.root() + "/Old/Other.orvelle"}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "Orvelle may only open files you chose: " + home.root() + "/Old/Other.orvelle");

    std::string old = home.root() + "/Old/Kept.orvelle";
    writeText(old, "the book");
    host.chosenFiles().remember(old);
    trash.refuse.insert(old);
    // When the Trash refuses the old file, the copy stays and the error says so. Both files then
    // hold the book.
    auto stuck = call("ov_move_book", {{"path", old}});
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), "The book was copied to " + book("Kept.orvelle") +
                                 ", but the old file couldn’t be moved to the Trash: Operation not permitted");
    EXPECT_EQ(readText(old), "the book");
    EXPECT_EQ(readText(book("Kept.orvelle")), "the book");
}

// The shown path is the normalized one, with the double slash collapsed. The backup copy and the
// Elsewhere folder are shown as well, though neither was remembered.
TEST_F(HostTest, RevealShowsTheRealPath) {
    writeText(book("Dune.orvelle"), "x");
    ASSERT_TRUE(call("ov_reveal", {{"path", home.defaultBooks() + "//Dune.orvelle"}}));
    std::string copy = home.root() + "/Elsewhere/Orvelle Backups/Dune/Dune 2025-01-01 10.00.orvelle";
    writeText(copy, "x");
    ASSERT_TRUE(call("ov_reveal", {{"path", copy}}));
    ASSERT_TRUE(call("ov_reveal", {{"path", home.root() + "/Elsewhere"}}));
    EXPECT_EQ(fileManager.shown, (std::vector<std::string>{book("Dune.orvelle"), copy, home.root() + "/Elsewhere"}));

    // A disallowed path is refused before anything is shown. An allowed but missing file fails
    // with the system's message.
    auto refused = call("ov_reveal", {{"path", home.home() + "/.profile"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Orvelle may only open files you chose: " + home.home() + "/.profile");
    auto gone = call("ov_reveal", {{"path", book("Gone.orvelle")}});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Couldn’t show " + book("Gone.orvelle") + ": No such file or directory");
}

// The open dialog starts in the default books folder, filters to "Books" with 16 extensions and
// allows picking several files. Picked files become writable and are saved. Cancel gives null, and
// a dialog failure is passed through unchanged. The saved list still holds only the first pick.
TEST_F(HostTest, PickOpen) {
    fs::create_directories(home.defaultBooks());
    dialogs.openAnswers = {std::vector<std::string>{"/picked/a.docx", "/picked/b.orvelle"}, std::nullopt};
    EXPECT_EQ(*call("ov_pick_open"), Json({"/picked/a.docx", "/picked/b.orvelle"}));
    EXPECT_EQ(dialogs.openAsked[0].startFolder, home.defaultBooks());
    EXPECT_EQ(dialogs.openAsked[0].filter.name, "Books");
    EXPECT_EQ(dialogs.openAsked[0].filter.extensions.size(), 16u);
    EXPECT_TRUE(dialogs.openAsked[0].multiple);
    EXPECT_TRUE(host.files().mayWrite("/picked/a.docx"));
    EXPECT_EQ(*call("ov_pick_open"), Json(nullptr));
    dialogs.failure = "The dialog couldn’t open.";
    auto failed = call("ov_pick_open");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The dialog couldn’t open.");
    auto kept = json::parse(readText(home.config() + "/files-you-chose.json"));
    EXPECT_EQ(*kept, Json({"/picked/a.docx", "/picked/b.orvelle"}));
}

// With no folder and no extension, there is no filter and no start folder. A name like
// "Notes.epub" gets an epub filter and starts in the given folder, and .epub is added to
// "/x/Notes", while a ".kepub" answer is kept as it is. A book name whose folder is missing starts
// in the default books folder, with a cleaned suggested name.
TEST_F(HostTest, PickSave) {
    std::string x = home.root() + "/x";
    fs::create_directories(x);
    struct Case {
        std::string name;
        Json folder;
        std::string chosen, answer, filterName, start;
    } cases[] = {
        {"Notes", nullptr, "/x/Notes", "/x/Notes", "", ""},
        {"Notes.epub", x, "/x/Notes", "/x/Notes.epub", "epub", x},
        {"Notes.epub", x, "/x/Notes.kepub", "/x/Notes.kepub", "epub", x},
        {"My: Book.orvelle", home.root() + "/missing", "/x/My Book.orvelle", "/x/My Book.orvelle", "Orvelle book",
         home.defaultBooks()},
    };
    for (const auto& c : cases) {
        dialogs.saveAnswers.push_back(c.chosen);
        auto r = call("ov_pick_save", {{"name", c.name}, {"folder", c.folder}});
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(*r, Json(c.answer)) << c.name;
        const SaveDialog& asked = dialogs.saveAsked.back();
        EXPECT_EQ(asked.filter ? asked.filter->name : "", c.filterName) << c.name;
        EXPECT_EQ(asked.startFolder, c.start) << c.name;
        EXPECT_TRUE(host.files().mayWrite(c.answer)) << c.name;
    }
    EXPECT_EQ(dialogs.saveAsked[3].suggestedName, "My Book.orvelle");
    dialogs.saveAnswers.push_back(std::nullopt);
    EXPECT_EQ(*call("ov_pick_save", {{"name", "a.pdf"}}), Json(nullptr));
}

// The scan skips hidden folders, names starting with "~$", backups folders and __MACOSX, so only
// book.docx is listed. Files found this way are readable for this run but are not saved.
TEST_F(HostTest, PickFolderScans) {
    std::string root = home.root() + "/Manuscripts";
    writeText(root + "/.git/config", "x");
    writeText(root + "/~$notes.docx", "x");
    writeText(root + "/Orvelle Backups/a/b.orvelle", "x");
    writeText(root + "/__MACOSX/x.docx", "x");
    writeText(root + "/book.docx", "1234");
    dialogs.folderAnswers.push_back(root);
    EXPECT_EQ(*call("ov_pick_folder"),
              Json::parse(R"({"name": "Manuscripts", "files": [{"rel": "book.docx", "path": ")" + root +
                          R"(/book.docx", "size": 4}], "other": 0})"));
    EXPECT_TRUE(host.files().mayRead(root + "/book.docx"));
    EXPECT_FALSE(fs::exists(home.config() + "/files-you-chose.json"));  // found by a scan: this run only

    // A project folder is listed once, with its sizes added up: 5 + 3 = 8. Depth six is read but
    // not seven. Items are in byte order: "1/…" < "Novel.scriv" < "Series/…" < "book.docx",
    // because uppercase letters sort before lowercase.
    writeText(root + "/Series/One/Draft.MD", "ab");
    writeText(root + "/Series/cover.png", "png");
    writeText(root + "/Novel.scriv/Files/a.rtf", "12345");
    writeText(root + "/Novel.scriv/project.scrivx", "123");
    writeText(root + "/1/2/3/4/5/6/deep.txt", "level 6 is read");
    writeText(root + "/1/2/3/4/5/6/7/deeper.txt", "level 7 is not");
    fs::create_directory_symlink("/", root + "/everything");
    dialogs.folderAnswers.push_back(root);
    auto scan = call("ov_pick_folder");
    ASSERT_TRUE(scan);
    std::vector<std::pair<std::string, int>> items;
    for (const auto& f : (*scan)["files"]) items.emplace_back(f["rel"].get<std::string>(), f["size"].get<int>());
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"1/2/3/4/5/6/deep.txt", 15},
                                                               {"Novel.scriv", 8},
                                                               {"Series/One/Draft.MD", 2},
                                                               {"book.docx", 4}}));
    EXPECT_EQ((*scan)["other"], 3);  // cover.png, the folder "7", the linked folder

    dialogs.folderAnswers.push_back(std::nullopt);
    EXPECT_EQ(*call("ov_pick_folder"), Json(nullptr));
}

// Only the first 2000 files are listed; the other 3 of the 2003 are counted in "other".
TEST_F(HostTest, PickFolderStopsAtTwoThousandItems) {
    std::string root = home.root() + "/Many";
    for (int i = 0; i < 2003; ++i) writeText(root + "/f" + std::to_string(i) + ".txt", "");
    dialogs.folderAnswers.push_back(root);
    auto scan = call("ov_pick_folder");
    EXPECT_EQ((*scan)["files"].size(), 2000u);
    EXPECT_EQ((*scan)["other"], 3);
}
