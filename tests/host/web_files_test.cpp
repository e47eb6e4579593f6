// In a browser the files a page may read come from the browser's own file
// chooser: the host's dialogs can't be answered by the page (a script in it
// could otherwise name any file and have it granted), and an uploaded file
// is kept under a path the server makes, which is then the only new path the
// page may read. Requests go through the server as a page sends them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "host/web/browser_files.h"
#include "host/windows.h"
#include "host/web/browser_windows.h"
#include "host/web/server.h"
#include "tests/host/host_fixture.h"

namespace orvelle::host::web {
namespace {

using namespace orvelle::host::testing;

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

class WebFilesTest : public ::testing::Test {
protected:
    WebFilesTest()
        : files(home.root() + "/tmp"),
          host(HostPaths::fromEnvironment(), Platform{clock, trash, launcher, fileManager, files, windows}) {
        fs::create_directories(home.root() + "/tmp");
        fs::create_directories(home.root() + "/page");
        writeText(secret, "not yours");
        registerHostCommands(registry, host);
        registerWebCommands(registry, files, host.chosenFiles());
        server = std::make_unique<WebServer>(registry, browser, ServerOptions{home.root() + "/page", 0, TOKEN});
        EXPECT_TRUE(server->listen());
    }

    // A command as the page sends it: JSON arguments, or bytes with headers.
    HttpResponse post(const std::string& name, const std::string& body,
                      std::map<std::string, std::string> headers = {{"content-type", "application/json"}}) {
        HttpRequest r;
        r.method = "POST";
        r.path = std::string("/") + TOKEN + "/ov/" + name;
        r.headers = std::move(headers);
        r.headers["host"] = "127.0.0.1:" + std::to_string(server->port());
        r.body = body;
        r.contentLength = body.size();
        return server->handle(r).response;
    }
    HttpResponse upload(const std::string& name, const std::string& bytes) {
        return post("ov_web_upload", bytes,
                    {{"content-type", "application/octet-stream"}, {"x-name", percentEncode(name)}});
    }
    HttpResponse read(const std::string& path) {
        return post("ov_read", json::stringify(Json{{"path", path}}));
    }

    TempHome home;
    std::string secret = home.root() + "/private/notes.docx";
    FakeClock clock;
    FakeTrash trash;
    FakeLauncher launcher;
    FakeFileManager fileManager;
    FakeWindows windows;
    BrowserFiles files;
    Host host;
    BrowserWindows browser;
    commands::Registry registry;
    std::unique_ptr<WebServer> server;
};

TEST_F(WebFilesTest, APageCantChooseAPathItself) {
    // The dialog commands a page could answer with any path are refused, and
    // the old answer command is gone.
    for (const char* name : {"ov_pick_open", "ov_pick_save", "ov_pick_folder"}) {
        SCOPED_TRACE(name);
        HttpResponse refused = post(name, R"({"name":"a.epub"})");
        EXPECT_EQ(refused.status, 422);
        EXPECT_EQ(refused.body, BROWSER_CHOOSES_FILES);
    }
    HttpResponse answer = post("ov_web_dialog_answer", json::stringify(Json{{"id", 1}, {"paths", {secret}}}));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(read(secret).status, 422) << "the named file stays out of reach";
    EXPECT_EQ(read(secret).body, "Orvelle may only open files you chose: " + secret);
}

TEST_F(WebFilesTest, AnUploadIsKeptUnderAPathTheServerMakes) {
    struct Case {
        const char* name;     // as the browser reports it
        const char* kept;     // the file name it is kept under
    };
    const Case cases[] = {
        {"Storm Chapter.docx", "Storm Chapter.docx"},
        {"../../private/notes.docx", "notes.docx"},
        {"/etc/passwd", "passwd"},
        {"C:\\Users\\a\\draft?.md", "draft .md"},
        {"..", "Untitled"},
    };
    std::set<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse kept = upload(c.name, std::string("PK\x03\x04", 4) + c.name);
        ASSERT_EQ(kept.status, 200) << kept.body;
        std::string path = json::parse(kept.body)->get<std::string>();
        EXPECT_EQ(fs::path(path).filename(), c.kept);
        EXPECT_EQ(fs::path(path).parent_path().parent_path().parent_path(), fs::path(home.root() + "/tmp"));
        EXPECT_TRUE(paths.insert(path).second) << "each upload has a path of its own";
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        HttpResponse back = read(path);
        EXPECT_EQ(back.status, 200);
        EXPECT_EQ(back.body, std::string("PK\x03\x04", 4) + c.name);
    }
    EXPECT_EQ(readText(secret), "not yours");
    EXPECT_EQ(read(secret).status, 422);

    HttpResponse empty = upload("empty.txt", "");
    EXPECT_EQ(empty.status, 422);
    HttpResponse unnamed = post("ov_web_upload", "bytes", {{"content-type", "application/octet-stream"}});
    EXPECT_EQ(unnamed.status, 422);
}

TEST(WebFiles, UploadsArePrivateAndGoWhenTheServerStops) {
    TempHome home;
    std::string folder;
    {
        BrowserFiles files(home.root());
        auto path = files.receive("a.md", "# A");
        ASSERT_TRUE(path) << path.error();
        folder = fs::path(*path).parent_path().parent_path();
        struct stat info{};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "only this user may look inside";
    }
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace orvelle::host::web
