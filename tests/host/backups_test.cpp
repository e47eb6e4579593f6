// Backup copies: names and times, thinning, the copies ov_write makes, the
// listing of backup folders and removing copies to the Trash.
#include "tests/host/host_fixture.h"

#include <ctime>

#include "host/backups.h"
#include "host/file_names.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

// POSIX rule strings need no time-zone database.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
// These durations are in seconds, the unit utc returns. MB is 2^20 bytes.
constexpr std::int64_t MINUTE = 60, HOUR = 3600, DAY = 86400;
constexpr std::uint64_t MB = 1'048'576;

// The local time zone for one scope.
class TimeZone : public ScopedEnv {
public:
    explicit TimeZone(const char* tz) : ScopedEnv("TZ", tz) {}
};

// Seconds since 1970 of a UTC date and time.
std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0) {
    // The zeroed tm leaves seconds and the unset fields at zero. timegm reads the fields as UTC
    // whatever TZ says, so expected values stay fixed while the tests switch zones.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return ::timegm(&t);
}

// Sizes default to one byte, so size only matters where a test passes one. named marks a copy made
// with a label.
BackupCopy copyAt(std::int64_t time, std::uint64_t size = 1, bool named = false) {
    BackupCopy c;
    c.time = time;
    c.size = size;
    c.named = named;
    return c;
}

}  // namespace

TEST(BackupNames, NameOfACopy) {
    TimeZone zone(BERLIN);
    // The BERLIN rule is UTC+1 in winter and UTC+2 from the last Sunday of March to the last
    // Sunday of October, so 12:30 UTC in June appears as 14.30 in the name.
    std::int64_t when = utc(2025, 6, 1, 12, 30);  // 14:30 in Berlin summer time
    EXPECT_EQ(backupCopyName("My Book", when, "Before edits"), "My Book 2025-06-01 14.30 \u2605 Before edits.orvelle");
    EXPECT_EQ(backupCopyName("My Book", when, ""), "My Book 2025-06-01 14.30.orvelle");
    // The folder sits beside the book under Orvelle Backups and is named after the book without
    // its extension. "/" has no book name and gives nullopt.
    EXPECT_EQ(backupFolderOf("/home/u/Orvelle Books/My Book.orvelle"), "/home/u/Orvelle Books/Orvelle Backups/My Book");
    EXPECT_EQ(backupFolderOf("/"), std::nullopt);
}

TEST(BackupNames, LabelCleaning) {
    struct Case {
        std::string label, cleaned;
    } cases[] = {
        {"Before edits", "Before edits"},
        {"  a/b:c*?\"<>|d  ", "a b c d"},
        {"tab\there\x01", "tab here"},
        {"v2.0.", "v2.0."},  // full stops stay in a label
        {std::string(70, 'x'), std::string(60, 'x')},
        {std::string(59, 'x') + "\xE2\x98\x85\xE2\x98\x85", std::string(59, 'x') + "\xE2\x98\x85"},  // characters
        {" / ", ""},
    };
    // Path characters and control characters become spaces, runs of spaces shrink to one, and the
    // ends are trimmed: "  a/b:c*?\"<>|d  " gives "a b c d". The 60 limit counts characters: 59
    // x's plus two three-byte stars (65 bytes) keep one star, leaving 60 characters in 62 bytes.
    for (const auto& c : cases) EXPECT_EQ(cleanBackupLabel(c.label), c.cleaned) << c.label;
}

TEST(BackupNames, TimeReadFromTheName) {
    TimeZone zone(BERLIN);
    struct Case {
        std::string name;
        std::optional<std::int64_t> time;
    } cases[] = {
        {"My Book 2025-06-01 14.30", utc(2025, 6, 1, 12, 30)},
        {"My Book 2025-01-15 09.05", utc(2025, 1, 15, 8, 5)},
        {"My Book 2025-06-01 14.30 \u2605 Saved 2020-01-01 10.00", utc(2025, 6, 1, 12, 30)},
        {"\xC3\x9C\xC3\xB1\xC3\xAF 2025-06-01 14.30", utc(2025, 6, 1, 12, 30)},
        {"2025-06-01 14.30", utc(2025, 6, 1, 12, 30)},
        {"My Book 2025-03-30 02.30", std::nullopt},  // skipped when the clocks went forward
        {"My Book 2025-10-26 02.30", std::nullopt},  // happened twice when they went back
        {"My Book 2025-10-26 03.30", utc(2025, 10, 26, 2, 30)},
        {"My Book 2025-02-30 10.00", std::nullopt},
        {"My Book 2025-06-01 24.00", std::nullopt},
        {"My Book 2025-06-01 14:30", std::nullopt},
        {"My Book 2025-6-01 14.300", std::nullopt},
        {"renamed by hand", std::nullopt},
        {"short", std::nullopt},
    };
    // Names are read as local times: 14.30 in June is 12:30 UTC and 09.05 in January is 08:05 UTC.
    // The date before the star wins over one written inside the label. On 30 March 2025 Berlin
    // skipped 02:00–03:00, and on 26 October it repeated that hour, so 02.30 on either day names
    // no single moment. 03.30 on 26 October is already winter time, which is 02:30 UTC.
    for (const auto& c : cases) EXPECT_EQ(timeFromCopyName(c.name), c.time) << c.name;
}

TEST(BackupThinning, OnePerDayAfterADay) {
    TimeZone zone("UTC0");
    std::int64_t now = utc(2025, 6, 15, 12, 0);
    std::vector<BackupCopy> copies;
    for (int k = 1; k <= 30; ++k) copies.push_back(copyAt(now - k * MINUTE));
    for (int k = 9; k >= 0; --k) copies.push_back(copyAt(utc(2025, 6, 14, 1 + k, 0)));
    std::vector<std::size_t> expected;
    for (std::size_t i = 31; i < 40; ++i) expected.push_back(i);  // position 30 is the newest of that day
    // Positions 0–29 are minutes old and all stay. Positions 30–39 are 10:00 down to 01:00 on the
    // 14th, 26 to 35 hours before noon on the 15th. Of these only the newest, position 30, stays.
    // A limit of 0 sets no size limit, as the size test shows.
    EXPECT_EQ(copiesToDrop(copies, now, 0), expected);
}

TEST(BackupThinning, OnePerIsoWeekAfterThirtyDays) {
    TimeZone zone("UTC0");
    std::int64_t now = utc(2025, 6, 15, 12, 0);
    std::vector<BackupCopy> copies;
    for (int k = 1; k <= 5; ++k) copies.push_back(copyAt(now - k * HOUR));
    copies.push_back(copyAt(utc(2025, 1, 2, 10)));    // 5: Thursday of 2025-W01
    copies.push_back(copyAt(utc(2024, 12, 30, 10)));  // 6: Monday of the same week, in the year before
    copies.push_back(copyAt(utc(2024, 12, 29, 10)));  // 7: Sunday, 2024-W52
    copies.push_back(copyAt(utc(2024, 12, 28, 10)));  // 8: Saturday, 2024-W52
    copies.push_back(copyAt(utc(2024, 12, 27, 10), 1, true));  // 9: named: stays
    // 2 January 2025 and 30 December 2024 both fall in ISO week 2025-W01, so position 6 goes
    // although its calendar year differs. Positions 7 and 8 share 2024-W52, and 8, the older,
    // goes. Position 9 is in that week too, but it is named.
    EXPECT_EQ(copiesToDrop(copies, now, 0), (std::vector<std::size_t>{6, 8}));
}

TEST(BackupThinning, DaysAreLocalDaysAcrossAClockChange) {
    // 00:30 and 23:30 on the day summer time begins in Berlin are one local
    // day, although they fall on two days in UTC.
    std::int64_t now = utc(2025, 4, 5, 12, 0);
    std::vector<BackupCopy> copies;
    for (int k = 1; k <= 5; ++k) copies.push_back(copyAt(now - k * HOUR));
    copies.push_back(copyAt(utc(2025, 3, 30, 21, 30)));  // 23:30 CEST
    copies.push_back(copyAt(utc(2025, 3, 29, 23, 30)));  // 00:30 CET
    {
        TimeZone zone(BERLIN);
        // Both old copies are between one and thirty days old, where one copy per day stays.
        // Berlin is set inside its own block so that the UTC zone below starts only after it ends.
        // Under Berlin, position 6 shares a local day with 5 and goes; under UTC, nothing goes.
        EXPECT_EQ(copiesToDrop(copies, now, 0), std::vector<std::size_t>{6});
    }
    TimeZone zone("UTC0");
    EXPECT_EQ(copiesToDrop(copies, now, 0), std::vector<std::size_t>{});
}

TEST(BackupThinning, SizeLimitSparesTheFiveNewestAndNamedCopies) {
    TimeZone zone("UTC0");
    std::int64_t now = utc(2025, 6, 15, 12, 0);
    std::vector<BackupCopy> copies;
    for (int k = 0; k < 10; ++k) copies.push_back(copyAt(now - k * MINUTE, 3 * MB));
    // Ten copies of 3 MB, all minutes old, make 30 MB. At 10 MB the five newest (15 MB) stay even
    // though they exceed the limit, and 5–9 go. At 24 MB, dropping 9 leaves 27 MB and dropping 8
    // leaves 24 MB, so copy 7 stays.
    EXPECT_EQ(copiesToDrop(copies, now, 10 * MB), (std::vector<std::size_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(copiesToDrop(copies, now, 0), std::vector<std::size_t>{});
    EXPECT_EQ(copiesToDrop(copies, now, 24 * MB), (std::vector<std::size_t>{8, 9}));  // oldest first, only as far as needed

    copies.push_back(copyAt(now - 90 * DAY, 3 * MB, true));
    // The named copy, 90 days old, sits at index 10. Even a one-byte limit leaves it alone, and
    // still only 5–9 go.
    EXPECT_EQ(copiesToDrop(copies, now, 1), (std::vector<std::size_t>{5, 6, 7, 8, 9}));
}

class BackupWrites : public HostTest {
protected:
    // Each save writes the same book through the HostTest write helper. The reason, the optional
    // label and the limit (as text) go in headers, and the body is new each time ("book 1", "book
    // 2" and so on), so copies can be told apart.
    Result<Json> save(const std::string& reason, const std::string& label = "", const std::string& limit = "") {
        std::map<std::string, std::string> headers{{"x-path", book("My Book.orvelle")}, {"x-backup", reason}};
        if (!label.empty()) headers["x-label"] = label;
        if (!limit.empty()) headers["x-limit"] = limit;
        return write("book " + std::to_string(++version_), headers);
    }
    std::vector<std::string> copyNames() {
        std::vector<std::string> names;
        // Names come newest first and without the .orvelle extension, as the expectations below
        // show.
        for (const auto& c : listBackupCopies(folder())) names.push_back(c.name);
        return names;
    }
    std::string folder() const { return home.defaultBooks() + "/Orvelle Backups/My Book"; }

    // Copy names use local time, so the fixture pins UTC for its whole life.
    TimeZone zone{"UTC0"};
    int version_ = 0;
};

TEST_F(BackupWrites, SavesInOneMinuteLeaveOneCopy) {
    clock.now = utc(2025, 6, 1, 14, 30);
    auto first = save("save");
    clock.now += 20;
    auto second = save("close");
    ASSERT_TRUE(first && second);
    // Both saves fall in the minute 14:30 and map to one name. The second writes over the first
    // copy, and that copy holds "book 2", the body just written.
    EXPECT_EQ((*second)["backup"], (*first)["backup"]);
    EXPECT_EQ(copyNames(), std::vector<std::string>{"My Book 2025-06-01 14.30"});
    EXPECT_EQ(readText((*second)["backup"].get<std::string>()), "book 2");
}

TEST_F(BackupWrites, AutomaticSavesKeepOneCopyAQuarterHour) {
    clock.now = utc(2025, 6, 1, 14, 0);
    EXPECT_NE((*save("auto"))["backup"], Json(nullptr));  // no copies yet
    clock.now += 14 * MINUTE;
    EXPECT_EQ((*save("auto"))["backup"], Json(nullptr));
    EXPECT_NE((*save("auto", "Chapter%203%20done"))["backup"], Json(nullptr));  // a named copy always
    clock.now += MINUTE;
    EXPECT_EQ((*save("auto"))["backup"], Json(nullptr));  // the named copy is the newest now
    clock.now += 15 * MINUTE;
    EXPECT_NE((*save("auto"))["backup"], Json(nullptr));
    // At 14:00 the first automatic save makes a copy. At 14:14 the newest copy is 14 minutes old,
    // so none is made, but a labelled save at 14:14 makes one anyway. At 14:15 the named copy is a
    // minute old, so none. At 14:30 the newest is 16 minutes old, so one is made. The label
    // arrives percent-encoded and is stored decoded.
    EXPECT_EQ(copyNames(), (std::vector<std::string>{"My Book 2025-06-01 14.30", "My Book 2025-06-01 14.14 \u2605 Chapter 3 done",
                                                     "My Book 2025-06-01 14.00"}));
    // A reason the host doesn't know makes no copy, while the write still returns a reply.
    EXPECT_EQ((*save("bogus"))["backup"], Json(nullptr));
    EXPECT_EQ(copyNames().size(), 3u);
}

TEST_F(BackupWrites, ThinnedCopiesGoToTheTrash) {
    clock.now = utc(2025, 6, 15, 12, 0);
    std::string day = folder() + "/My Book 2025-06-10 ";
    for (const char* time : {"09.00", "10.00", "11.00"}) writeText(day + time + ".orvelle", "old");
    for (int k = 1; k <= 5; ++k) writeText(folder() + "/My Book 2025-06-15 0" + std::to_string(k) + ".00.orvelle", "new");
    // Renamed by hand: dated by its modification time, an hour ago, so it is
    // among the newest and stays.
    writeText(folder() + "/keep this one.orvelle", "mine");
    setModified(folder() + "/keep this one.orvelle", clock.now - HOUR);

    // "0" sets no size limit, so only age thins. This save's copy, 12.00 on the 15th, joins the
    // hand-renamed copy and 01.00–05.00, all under a day old. Of the three copies from the 10th,
    // 11.00 stays as the newest, and 10.00 then 09.00 go to the fixture's trash in that order.
    auto saved = save("save", "", "0");
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["trashed"], 2);
    EXPECT_EQ(trash.moved, (std::vector<std::string>{day + "10.00.orvelle", day + "09.00.orvelle"}));
    EXPECT_TRUE(fs::exists(home.trashFiles() + "/My Book 2025-06-10 09.00.orvelle"));
    EXPECT_TRUE(fs::exists(day + "11.00.orvelle"));
    EXPECT_TRUE(fs::exists(folder() + "/keep this one.orvelle"));

    trash.refuse.insert(folder() + "/My Book 2025-06-15 01.00.orvelle");
    clock.now += 2 * DAY;  // the copies of the 15th at positions 5 to 7 now share a day
    // Two days on, the five newest are the new copy of the 17th, 12.00 of the 15th, the
    // hand-renamed copy, 05.00 and 04.00. Of 03.00, 02.00 and 01.00 only 03.00 is kept. 02.00
    // moves to the trash, and 01.00 is refused.
    auto again = save("save");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["trashed"], 1);  // the refused one stays for the next time
    EXPECT_TRUE(fs::exists(folder() + "/My Book 2025-06-15 01.00.orvelle"));
    EXPECT_FALSE(fs::exists(folder() + "/My Book 2025-06-15 02.00.orvelle"));
    EXPECT_TRUE(fs::exists(folder() + "/My Book 2025-06-15 03.00.orvelle"));
}

TEST_F(HostTest, BackupFolderListing) {
    TimeZone zone("UTC0");
    std::string books = home.defaultBooks();
    writeText(books + "/Dune.orvelle", "book");
    writeText(books + "/Orvelle Backups/Dune/Dune 2025-06-01 14.30.orvelle", "12345");
    writeText(books + "/Orvelle Backups/Dune/Dune 2025-06-02 08.00 \u2605 Draft.orvelle", "123");
    writeText(books + "/Orvelle Backups/Dune/notes.txt", "not a copy");
    fs::create_directories(books + "/Orvelle Backups/Lost Book");
    std::string elsewhere = home.root() + "/Elsewhere";
    writeText(elsewhere + "/Orvelle Backups/Emma/Emma 2024-01-01 00.00.orvelle", "1");
    writeText(home.root() + "/NoBackups/Plain.orvelle", "1");

    auto listed = call("ov_backups", {{"books", {books + "/Dune.orvelle", elsewhere + "/Emma.orvelle",
                                                 books + "//Other.orvelle", home.root() + "/NoBackups/Plain.orvelle"}}});
    ASSERT_TRUE(listed);
    std::map<std::string, Json> byFolder;
    // Results are keyed by folder so the checks don't depend on order; only the last check looks
    // at order itself.
    for (const auto& r : *listed) byFolder[r["folder"].get<std::string>()] = r;
    // There are three folders: Dune and Lost Book from the books folder's own Orvelle Backups, and
    // Emma beside the book passed from elsewhere. books//Other.orvelle leads back to the books
    // folder and adds nothing, and Plain has no backups folder beside it.
    ASSERT_EQ(byFolder.size(), 3u);
    // size is the copies' total, 5 + 3 = 8 bytes, so notes.txt isn't counted. Copies are listed
    // newest first, and each time is the name read in UTC: 14:30 on 1 June and 08:00 on 2 June.
    EXPECT_EQ(byFolder[books + "/Orvelle Backups/Dune"], Json::parse(R"({
        "folder": ")" + books + R"(/Orvelle Backups/Dune", "book": ")" + books + R"(/Dune.orvelle",
        "book_found": true, "size": 8, "copies": [
          {"path": ")" + books + R"(/Orvelle Backups/Dune/Dune 2025-06-02 08.00 ★ Draft.orvelle",
           "name": "Dune 2025-06-02 08.00 ★ Draft", "time": 1748851200, "size": 3, "named": true},
          {"path": ")" + books + R"(/Orvelle Backups/Dune/Dune 2025-06-01 14.30.orvelle",
           "name": "Dune 2025-06-01 14.30", "time": 1748788200, "size": 5, "named": false}]})"));
    // Lost Book's folder is listed even though no book of that name exists beside it.
    EXPECT_EQ(byFolder[books + "/Orvelle Backups/Lost Book"]["book_found"], false);
    EXPECT_EQ(byFolder[books + "/Orvelle Backups/Lost Book"]["copies"], Json::array());
    EXPECT_EQ(byFolder[elsewhere + "/Orvelle Backups/Emma"]["book"], elsewhere + "/Emma.orvelle");
    // The books folder's own backups come first.
    EXPECT_EQ((*listed)[2]["folder"], elsewhere + "/Orvelle Backups/Emma");
}

TEST_F(HostTest, TrashTakesOnlyBackupCopies) {
    std::string books = home.defaultBooks();
    std::string copy = books + "/Orvelle Backups/Dune/Dune 2025-06-01 14.30.orvelle";
    writeText(books + "/Dune.orvelle", "book");
    writeText(copy, "copy");
    writeText(books + "/Orvelle Backups/Emma/Emma 2025-06-01 14.30.orvelle", "copy");

    // A single copy and a whole book folder count as one each, so the result is 2, and the folder
    // lands in the Trash as a directory. An empty list moves nothing and returns 0.
    EXPECT_EQ(*call("ov_trash", {{"paths", {copy, books + "/Orvelle Backups/Emma"}}}), 2);
    EXPECT_TRUE(fs::exists(home.trashFiles() + "/Dune 2025-06-01 14.30.orvelle"));
    EXPECT_TRUE(fs::is_directory(home.trashFiles() + "/Emma"));
    EXPECT_EQ(*call("ov_trash", {{"paths", Json::array()}}), 0);

    writeText(home.root() + "/Secret/Orvelle Backups/x", "");  // a real backups folder elsewhere
    fs::create_directories(home.root() + "/Secret/docs");
    fs::create_directory_symlink(home.root() + "/Secret", books + "/Linked");
    fs::create_directories(books + "/Orvelle Backups/Dune");
    // Each path is the book itself, the Orvelle Backups folder itself, a path with a "." or ".."
    // segment (even ./Dune, which names the Dune folder), or a path through the Linked symlink to
    // a backups folder outside the books folder. Every one is refused, and the error repeats the
    // path as given.
    for (const std::string& path : {books + "/Dune.orvelle", books + "/Orvelle Backups/..",
                                    books + "/Orvelle Backups/Dune/..", books + "/Orvelle Backups/Dune/../..",
                                    books + "/Orvelle Backups/./Dune", books + "/Orvelle Backups/../Dune.orvelle",
                                    books + "/Linked/Orvelle Backups/../docs", books + "/Orvelle Backups"}) {
        auto refused = call("ov_trash", {{"paths", {path}}});
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "Only backup copies can be removed here: " + path);
    }
    // The refused targets are still in place afterwards.
    EXPECT_TRUE(fs::exists(books + "/Dune.orvelle"));
    EXPECT_TRUE(fs::exists(home.root() + "/Secret/docs"));

    // A relative path gets its own sentence instead of the backup-copy refusal.
    auto relative = call("ov_trash", {{"paths", {"Orvelle Backups/Dune"}}});
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "Not a full path");
}

TEST_F(HostTest, TrashStopsAtTheFirstFailure) {
    std::string folder = home.defaultBooks() + "/Orvelle Backups/Dune/";
    for (const char* name : {"a.orvelle", "b.orvelle", "c.orvelle"}) writeText(folder + name, "x");
    trash.refuse.insert(folder + "b.orvelle");
    // The fixture's trash refuses b, so a has already moved, the call stops at b, and c is never
    // tried. The text after the colon is the system's error message, for the refused file and for
    // the missing one alike.
    auto r = call("ov_trash", {{"paths", {folder + "a.orvelle", folder + "b.orvelle", folder + "c.orvelle"}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn’t move " + folder + "b.orvelle to the Trash: Operation not permitted");
    EXPECT_FALSE(fs::exists(folder + "a.orvelle"));
    EXPECT_TRUE(fs::exists(folder + "c.orvelle"));
    auto missing = call("ov_trash", {{"paths", {folder + "gone.orvelle"}}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn’t move " + folder + "gone.orvelle to the Trash: No such file or directory");
}
