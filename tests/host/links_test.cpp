// Which links may be opened, and how the launchers are tried.
#include "tests/host/host_fixture.h"

#include "host/links.h"
#include "host/process_runner.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

TEST(Links, OnlyWebAndSupportMailLinks) {
    std::string mail(SUPPORT_MAIL_PREFIX);
    // The lengths below depend on this: 27 prefix characters plus 7999 − 27 fillers make 7999 in
    // all, and the next case makes 8000.
    ASSERT_EQ(mail.size(), 27u);
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"http://example.com", true},
        {"https://" + std::string(1991, 'a'), true},   // 1999 characters
        {"https://" + std::string(1992, 'a'), false},  // 2000 characters
        {"https://" + std::string(1988, 'a') + "\xC3\xA9\xC3\xA9", true},  // 1998 characters in 2000 bytes
        {"https://example.com/a b", false},
        {"https://example.com/a\tb", false},
        {"https://example.com/\xC2\xA0", false},      // no-break space
        {"https://example.com/\xE2\x80\xA8", false},  // line separator
        {"https://example.com/\x7F", false},
        {"https://example.com/\xC2\x85", false},      // C1 control
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com?subject=x", false},
        {mail + "subject=Help", true},
        {mail + std::string(7999 - 27, 'x'), true},
        {mail + std::string(8000 - 27, 'x'), false},
        {"mailto:support@orvelle.app", false},  // the prefix ends with "?"
        {"", false},
    };
    // On failure the message shows only the first 60 characters plus the length, so the very long
    // cases stay readable.
    for (const auto& c : cases) EXPECT_EQ(isOpenableLink(c.url), c.ok) << c.url.substr(0, 60) << " (" << c.url.size() << ")";
}

TEST(Links, LaunchersAreTriedInOrderUntilOneStarts) {
    FakeRunner runner;
    CommandLauncher launcher(runner);
    // The first two programs fail, so the third is expected to be the one that starts, and no
    // later launcher is tried.
    runner.missing = {"xdg-open", "gio"};
    ASSERT_TRUE(launcher.open("https://example.com"));
    // Failed attempts count too, because FakeRunner records each one before failing it.
    ASSERT_EQ(runner.started.size(), 3u);
    EXPECT_EQ(runner.started[0], (std::vector<std::string>{"xdg-open", "https://example.com"}));
    EXPECT_EQ(runner.started[1], (std::vector<std::string>{"gio", "open", "https://example.com"}));
    EXPECT_EQ(runner.started[2], (std::vector<std::string>{"gnome-open", "https://example.com"}));

    runner.started.clear();
    runner.missing = {"xdg-open", "gio", "gnome-open", "kde-open"};
    // With every launcher missing, the error reported is the last one's.
    auto failed = launcher.open("https://example.com");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Couldn’t start kde-open: No such file or directory.");
    EXPECT_EQ(runner.started.size(), 4u);
}

TEST(Links, SpawnRunnerReportsAMissingProgram) {
    SpawnRunner runner;
    // A real spawn of a program name that cannot be found.
    auto missing = runner.spawn({"orvelle-no-such-launcher-program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn’t start orvelle-no-such-launcher-program: No such file or directory.");
    EXPECT_TRUE(runner.spawn({"true"}));
}

TEST_F(HostTest, OpenLinkCommand) {
    ASSERT_TRUE(call("ov_open_link", {{"url", "https://example.com"}}));
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://example.com"});
    // The refused address never reaches the launcher, so only two addresses end up in opened.
    auto refused = call("ov_open_link", {{"url", "https://example.com/a b"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "That isn’t a web address.");
    // The launcher's failure text comes back unchanged as the command's error.
    launcher.failure = "Couldn’t start kde-open: No such file or directory.";
    auto failed = call("ov_open_link", {{"url", "https://example.com"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Couldn’t start kde-open: No such file or directory.");
    EXPECT_EQ(launcher.opened.size(), 2u);
}
