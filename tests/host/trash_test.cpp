// The freedesktop Trash in the user's data folder.
#include "tests/host/host_fixture.h"

#include "host/trash.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

TEST(FreedesktopTrash, ItemsAndTheirRecords) {
    TempHome home;
    // The expected DeletionDate below carries no zone, so the test fixes the zone that the clock's
    // second is turned into local time with.
    ScopedEnv zone("TZ", "UTC0");
    FakeClock clock;
    clock.now = 1'750'000'000;  // 2025-06-15 15:06:40 UTC
    std::string data = home.home() + "/.local/share";
    FreedesktopTrash trash(data, clock);

    std::string first = home.root() + "/Books/My Book \xC3\xA9.orvelle";
    writeText(first, "one");
    ASSERT_TRUE(trash.moveToTrash(first));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(readText(data + "/Trash/files/My Book \xC3\xA9.orvelle"), "one");
    // The Path line percent-encodes the space and each byte of the UTF-8 é (0xC3 0xA9 becomes
    // %C3%A9), while the slashes stay as they are.
    EXPECT_EQ(readText(data + "/Trash/info/My Book \xC3\xA9.orvelle.trashinfo"),
              "[Trash Info]\nPath=" + home.root() + "/Books/My%20Book%20%C3%A9.orvelle\nDeletionDate=2025-06-15T15:06:40\n");
    // Only the owner's permission bits may be set on the Trash folder (0700); group and others get
    // nothing.
    EXPECT_EQ(fs::status(data + "/Trash").permissions() & fs::perms::all, fs::perms::owner_all);

    writeText(first, "two");  // the same name again
    // A second item with a name already in the Trash gets ".2" appended, both to the stored file
    // and to its record's name, so the first item stays untouched.
    ASSERT_TRUE(trash.moveToTrash(first));
    EXPECT_EQ(readText(data + "/Trash/files/My Book \xC3\xA9.orvelle.2"), "two");
    EXPECT_TRUE(fs::exists(data + "/Trash/info/My Book \xC3\xA9.orvelle.2.trashinfo"));

    writeText(home.root() + "/Books/Folder/inside.txt", "x");
    // A folder goes to the Trash whole, contents included.
    ASSERT_TRUE(trash.moveToTrash(home.root() + "/Books/Folder"));
    EXPECT_EQ(readText(data + "/Trash/files/Folder/inside.txt"), "x");

    // A missing source fails with the system's error text, and no record is left behind for it.
    auto missing = trash.moveToTrash(home.root() + "/Books/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(data + "/Trash/info/none.trashinfo"));
}
