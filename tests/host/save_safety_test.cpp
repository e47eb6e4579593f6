// What a save leaves behind and what it keeps: leftover temporary files of
// interrupted saves are removed, a symbolic link keeps working, and the
// file's permissions (and owner) stay as they were; a read-only book is not
// touched.
#include "tests/host/host_fixture.h"

#include <sys/file.h>

#include <ctime>

#include "host/atomic_write.h"
#include "host/stamps.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// A temporary file as a save killed half-way leaves it, last changed long ago.
void leaveTemporary(const std::string& path, std::int64_t modified = 1'000'000'000) {
    writeText(path, std::string(1000, 'x'));
    setModified(path, modified);
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(TemporaryNames, WhatCountsAsATemporaryOfWhichFile) {
    EXPECT_TRUE(isTemporaryName(".Dune.orvelle.k3j4x9a.saving", "Dune.orvelle"));
    EXPECT_TRUE(isTemporaryName(".Dune.orvelle.saving", "Dune.orvelle"));  // the older fixed name
    EXPECT_TRUE(isTemporaryName(".Dune.orvelle..saving", "Dune.orvelle"));  // an empty unique part
    EXPECT_FALSE(isTemporaryName(".Dune.orvelle.x.orvelle.k3j4.saving", "Dune.orvelle"));  // another file's
    EXPECT_FALSE(isTemporaryName(".Dune.orvelle.K3J4.saving", "Dune.orvelle"));
    EXPECT_FALSE(isTemporaryName(".Dune 2.orvelle.k3j4.saving", "Dune.orvelle"));
    EXPECT_FALSE(isTemporaryName("Dune.orvelle.k3j4.saving", "Dune.orvelle"));
    EXPECT_FALSE(isTemporaryName(".Dune.orvelle.k3j4.saving~", "Dune.orvelle"));
    EXPECT_TRUE(isTemporaryName(".Any Book.orvelle.a1.saving"));
    EXPECT_FALSE(isTemporaryName(".saving"));
    EXPECT_FALSE(isTemporaryName(".config"));
    EXPECT_FALSE(isTemporaryName(".notes.saving"));
}

TEST_F(HostTest, ASaveRemovesItsBooksLeftoverTemporaries) {
    // 200 interrupted saves used to leave their copies beside the book for good.
    std::string folder = home.defaultBooks();
    for (int i = 0; i < 20; ++i) leaveTemporary(folder + "/.Dune.orvelle.crash" + std::to_string(i) + ".saving");
    leaveTemporary(folder + "/.Dune.orvelle.saving");
    leaveTemporary(folder + "/.Other.orvelle.crash1.saving");  // another book's: its own save takes it
    std::string fresh = folder + "/.Dune.orvelle.fresh1.saving";
    writeText(fresh, "being written just now");
    // One a live writer (another Orvelle, say) holds: it stays.
    std::string held = folder + "/.Dune.orvelle.held1.saving";
    leaveTemporary(held);
    int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(write("the book", {{"x-path", book("Dune.orvelle")}}));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Dune.orvelle", ".Other.orvelle.crash1.saving",
                                                      ".Dune.orvelle.fresh1.saving", ".Dune.orvelle.held1.saving"}));
    ::close(holder);
    ASSERT_TRUE(write("the book again", {{"x-path", book("Dune.orvelle")}}));
    EXPECT_FALSE(fs::exists(held));
    ASSERT_TRUE(write("the other book", {{"x-path", book("Other.orvelle")}}));
    EXPECT_FALSE(fs::exists(folder + "/.Other.orvelle.crash1.saving"));
}

TEST_F(HostTest, StartUpSweepsDayOldLeftoversFromTheBooksFolder) {
    std::string chosen = home.root() + "/Books";
    fs::create_directories(chosen);
    writeText(home.config() + "/books-folder.json", json::stringify(chosen));
    std::int64_t now = clock.now;
    leaveTemporary(chosen + "/.Gone.orvelle.a1.saving", now - 2 * 86'400);
    leaveTemporary(chosen + "/.Gone.orvelle.saving", now - 2 * 86'400);
    leaveTemporary(chosen + "/.Export.epub.b2.saving", now - 86'400);
    leaveTemporary(chosen + "/.Recent.orvelle.c3.saving", now - 3600);  // perhaps still being written
    leaveTemporary(chosen + "/.notes.saving", now - 5 * 86'400);          // not one of ours
    leaveTemporary(chosen + "/Kept.orvelle", now - 5 * 86'400);
    leaveTemporary(home.defaultBooks() + "/.Old.orvelle.d4.saving", now - 3 * 86'400);
    ASSERT_TRUE(host.start({}));
    EXPECT_EQ(namesIn(chosen), (std::set<std::string>{".Recent.orvelle.c3.saving", ".notes.saving", "Kept.orvelle"}));
    EXPECT_EQ(namesIn(home.defaultBooks()), std::set<std::string>{});
}

TEST_F(HostTest, SavingThroughALinkKeepsTheLink) {
    std::string synced = home.root() + "/Dropbox/Dune.orvelle";
    writeText(synced, "old");
    fs::create_directories(home.defaultBooks());
    fs::create_symlink(synced, book("Dune.orvelle"));
    auto stamp = call("ov_stamp", {{"path", book("Dune.orvelle")}});
    ASSERT_TRUE(stamp);

    auto written = write("new", {{"x-path", book("Dune.orvelle")}, {"x-expect", stamp->get<std::string>()},
                                 {"x-backup", "save"}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::is_symlink(book("Dune.orvelle")));
    EXPECT_EQ(fs::read_symlink(book("Dune.orvelle")), fs::path(synced));
    EXPECT_EQ(readText(synced), "new");
    EXPECT_EQ((*written)["stamp"], Json(*stampOf(synced)));
    EXPECT_EQ(namesIn(home.root() + "/Dropbox"), std::set<std::string>{"Dune.orvelle"});
    // The copy is where the backups dialog looks: beside the book as the user sees it.
    std::string copy = (*written)["backup"].get<std::string>();
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(home.defaultBooks() + "/Orvelle Backups/Dune"));
    EXPECT_EQ(readText(copy), "new");

    // Another spelling of the same file is checked against the same stamp.
    host.chosenFiles().remember(synced);
    auto stale = write("newer", {{"x-path", synced}, {"x-expect", stamp->get<std::string>()}});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().rfind("changed elsewhere:", 0), 0u);
}

TEST_F(HostTest, SavingKeepsTheFilesPermissions) {
    for (unsigned mode : {0600u, 0640u, 0664u, 0700u}) {
        std::string path = book("Private " + std::to_string(mode) + ".orvelle");
        writeText(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(write("new", {{"x-path", path}}));
        EXPECT_EQ(readText(path), "new");
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
    }
    // A new file still gets the usual permissions less the umask.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(write("new", {{"x-path", book("Fresh.orvelle")}}));
    ::umask(mask);
    EXPECT_EQ(modeOf(book("Fresh.orvelle")), 0644u);
}

TEST_F(HostTest, SavingKeepsTheFilesOwnerWhereAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
    std::string path = book("Shared.orvelle");
    writeText(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(write("new", {{"x-path", path}}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
}

TEST_F(HostTest, AReadOnlyBookIsNotOverwritten) {
    std::string path = book("Finished.orvelle");
    writeText(path, "the final text");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto stamp = *stampOf(path);
    auto written = write("an accident", {{"x-path", path}, {"x-backup", "save"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "Couldn’t save “Finished.orvelle”: the file is read-only, so Orvelle left it as it was. Make it "
              "writable, or choose File ▸ Save As… to keep your changes in another file.");
    EXPECT_EQ(readText(path), "the final text");
    EXPECT_EQ(*stampOf(path), stamp);
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_EQ(namesIn(home.defaultBooks()), std::set<std::string>{"Finished.orvelle"});
}

// Copies of a private book are as private as the book: the backup copy a save
// makes, the book moved into the books folder and its moved backups.
TEST_F(HostTest, CopiesOfAPrivateBookStayPrivate) {
    mode_t mask = ::umask(022);
    std::string path = book("Diary.orvelle");
    writeText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    auto written = write("new", {{"x-path", path}, {"x-backup", "save"}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(modeOf((*written)["backup"].get<std::string>()), 0600u);

    std::string old = home.root() + "/Old/Letters.orvelle";
    writeText(old, "the book");
    std::string oldCopy = home.root() + "/Old/Orvelle Backups/Letters/Letters 2025-01-01 10.00.orvelle";
    writeText(oldCopy, "copy");
    ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(oldCopy.c_str(), 0600), 0);
    host.chosenFiles().remember(old);
    auto moved = call("ov_move_book", {{"path", old}});
    ::umask(mask);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(modeOf(moved->get<std::string>()), 0600u);
    EXPECT_EQ(modeOf(home.defaultBooks() + "/Orvelle Backups/Letters/Letters 2025-01-01 10.00.orvelle"), 0600u);
}

// Backup copies are written like books, so a copy killed half-way leaves its
// temporary inside the book's backups folder; start-up sweeps those too.
TEST_F(HostTest, StartUpSweepsLeftoversFromBackupFolders) {
    std::int64_t now = clock.now;
    std::string backups = home.defaultBooks() + "/Orvelle Backups/Dune";
    leaveTemporary(backups + "/.Dune 2026-01-01 10.00.orvelle.a1.saving", now - 2 * 86'400);
    leaveTemporary(backups + "/.Dune 2026-01-02 10.00.orvelle.b2.saving", now - 3600);  // perhaps still being written
    leaveTemporary(backups + "/Dune 2026-01-01 09.00.orvelle", now - 5 * 86'400);
    ASSERT_TRUE(host.start({}));
    EXPECT_EQ(namesIn(backups),
              (std::set<std::string>{".Dune 2026-01-02 10.00.orvelle.b2.saving", "Dune 2026-01-01 09.00.orvelle"}));
}
