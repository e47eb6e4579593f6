// Showing a file when no file manager answers on the session bus.
#include "tests/host/host_fixture.h"

#include "host/file_manager.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

// The bus address names a socket that doesn't exist, so no file manager interface answers.
// showItem then opens the containing folder through the launcher as a file URI, with the space
// percent-encoded as %20.
TEST(DBusFileManager, WithoutTheInterfaceTheFolderOpens) {
    TempHome home;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.root() + "/no-bus");

    FakeLauncher launcher;
    DBusFileManager manager(launcher);
    EXPECT_TRUE(manager.showItem(home.root() + "/My Books/Dune.orvelle"));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], "file://" + home.root() + "/My%20Books");

    // A launcher failure comes back as the error, word for word.
    launcher.failure = "Couldn’t start kde-open: No such file or directory.";
    auto failed = manager.showItem(home.root() + "/Dune.orvelle");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Couldn’t start kde-open: No such file or directory.");
}
