// Updates end to end against a server on this computer and a key pair made
// for the test: signatures, the manifest, checking, downloading with
// progress, and installing at the final exit with the installer watched
// instead of run.
#include <sodium.h>

#include "core/base/base64.h"
#include "host/minisign.h"
#include "host/updates.h"
#include "host_fixture.h"
#include "tests/host/loopback_server.h"

namespace orvelle::host::testing {
namespace {

// A minisign key pair, and signature files made the way the signing tool
// makes them.
class TestKey {
public:
    // Each key gets a fresh Ed25519 key pair from libsodium and a random 8-byte key id; a negative
    // sodium_init result means the library can't be used.
    TestKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey_, secretKey_);
        randombytes_buf(id_, sizeof id_);
    }
    // The key text is base64 wrapped twice: the inner base64 holds "Ed", the 8-byte id and the raw
    // public key, and the whole two-line key file is then encoded again.
    std::string publicKeyText() const {
        std::string key = "Ed" + std::string(reinterpret_cast<const char*>(id_), 8) +
                          std::string(reinterpret_cast<const char*>(publicKey_), crypto_sign_PUBLICKEYBYTES);
        return base64Encode("untrusted comment: minisign public key\n" + base64Encode(key) + "\n");
    }
    // With hashed set, the Ed25519 signature covers a BLAKE2b digest of the package and the line
    // starts "ED"; otherwise it covers the package bytes and starts "Ed". The id follows, then the
    // signature, and the result is the whole signature file encoded once more in base64.
    std::string sign(std::string_view package, bool hashed = true, std::string comment = "timestamp:1") const {
        unsigned char signature[crypto_sign_BYTES];
        if (hashed) {
            // crypto_generichash_BYTES_MAX is 64, so the digest is a 64-byte BLAKE2b hash.
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()),
                               package.size(), nullptr, 0);
            crypto_sign_detached(signature, nullptr, digest, sizeof digest, secretKey_);
        } else {
            crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(package.data()),
                                 package.size(), secretKey_);
        }
        std::string sig(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
        std::string line = std::string(hashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id_), 8) + sig;
        // The global signature covers the raw signature bytes followed by the trusted comment, so
        // editing the comment later breaks it even though the package signature still holds.
        std::string signedComment = sig + comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()),
                             signedComment.size(), secretKey_);
        return base64Encode("untrusted comment: signature from minisign secret key\n" + base64Encode(line) +
                            "\ntrusted comment: " + comment + "\n" +
                            base64Encode(std::string(reinterpret_cast<const char*>(global), crypto_sign_BYTES)) + "\n");
    }

private:
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
    unsigned char id_[8];
};

// The first 24 bytes ("!<arch>\n" is 8 bytes and the padded member name is 16) make the data start
// like a Debian package. Filler byte i is 'a' + i % 26, so the first filler byte, at i = 24, is
// 'y'.
std::string debPackage(std::size_t size = 200000) {
    std::string package = "!<arch>\ndebian-binary   ";
    for (std::size_t i = package.size(); i < size; ++i) package.push_back(static_cast<char>('a' + i % 26));
    return package;
}

// Builds the update server's JSON answer, with the package address and signature under
// platforms.linux-x86_64. The notes text comes back in check's answer.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    Json m = {{"version", version}, {"notes", "Faster print."}, {"pub_date", "2026-12-01T10:00:00Z"}};
    m["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", signature}};
    return m.dump();
}

TEST(UpdateSignature, OnlyTheTrustedKeyOverTheWholePackagePasses) {
    TestKey key, stranger;
    const std::string package = debPackage(5000);
    std::string tampered = package;
    // Flipping the lowest bit of one byte after signing must be caught.
    tampered[4000] ^= 1;
    std::string signature = key.sign(package);
    // The trusted comment changed after signing.
    std::string lines = base64Decode(signature);
    // The outer base64 is decoded and the trusted comment swapped; "timestamp:1" is 11 characters
    // long, which is why 11 is replaced. The package signature line stays valid and only the
    // global signature no longer matches.
    std::string forged = base64Encode(lines.replace(lines.find("timestamp:1"), 11, "timestamp:2"));
    struct Case {
        const char* what;
        std::string package, signature, key;
        const char* error;  // nullptr: passes
    } cases[] = {
        {"hashed signature", package, signature, key.publicKeyText(), nullptr},
        {"plain signature", package, key.sign(package, false), key.publicKeyText(), nullptr},
        {"one bit changed", tampered, signature, key.publicKeyText(),
         "The update’s signature doesn’t match the downloaded package."},
        {"another key", package, stranger.sign(package), key.publicKeyText(),
         "The update was signed with a different key than this version of Orvelle trusts."},
        {"comment altered", package, forged, key.publicKeyText(), "The update’s signature comment was altered."},
        {"not a signature", package, base64Encode("hello"), key.publicKeyText(), "The update’s signature can’t be read."},
        {"no key", package, signature, "", "The update key of this build can’t be read."},
    };
    // A null error means the case must pass; otherwise the exact message is compared. A
    // verification that wrongly succeeds compares as the word "passed", so the failure names it.
    for (const auto& c : cases) {
        Status checked = verifyPackageSignature(c.package, c.signature, c.key);
        if (!c.error) EXPECT_TRUE(checked) << c.what << ": " << (checked ? "" : checked.error());
        else EXPECT_EQ(checked ? std::string("passed") : checked.error(), c.error) << c.what;
    }
}

TEST(UpdateManifest, VersionsAndFields) {
    struct Newer {
        const char* offered;
        const char* current;
        bool newer;
    } versions[] = {{"1.0.1163", "1.0.1162", true}, {"1.0.1162", "1.0.1162", false}, {"1.0.999", "1.0.1162", false},
                    {"1.1", "1.0.1162", true},      {"v2.0.0", "1.0.1162", true},   {"1.0.1162.0", "1.0.1162", false},
                    {"0.9.9999", "1.0.1162", false}};
    // Parts compare as numbers, not text: 1.0.999 is older than 1.0.1162 because 999 < 1162, 1.1
    // is newer because its second part 1 beats 0, a leading "v" is ignored, and a trailing ".0"
    // doesn't make a version newer.
    for (const auto& v : versions) EXPECT_EQ(isNewerVersion(v.offered, v.current), v.newer) << v.offered;

    struct Read {
        const char* manifest;
        const char* error;
    } reads[] = {
        {R"({"version":"2.0","platforms":{"linux-x86_64":{"url":"https://x/p.deb","signature":"c2ln"}}})", nullptr},
        {R"({"version":"2.0","url":"https://x/p.deb","signature":"c2ln"})", nullptr},
        {R"({"version":"2.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"c2ln"}}})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"2.0","url":"https://x/p.deb"})", "the `signature` field was not set on the updater response"},
        {R"({"url":"https://x/p.deb","signature":"c2ln"})", "The update server’s answer names no version."},
        {"<html>", "The update server’s answer can’t be read."},
    };
    for (const auto& r : reads) {
        // A url and signature at the top level are accepted when there is no platforms map. A
        // platforms map without this platform fails with the url message, even though it holds a
        // url for another platform.
        auto update = readManifest(r.manifest, "linux-x86_64", "1.0.1162");
        if (!r.error) {
            ASSERT_TRUE(update) << r.manifest;
            EXPECT_EQ(update->url, "https://x/p.deb");
            EXPECT_EQ(update->current, "1.0.1162");
        } else {
            EXPECT_EQ(update ? std::string("read") : update.error(), r.error) << r.manifest;
        }
    }

    UpdaterConfig config;
    // {{target}} and {{arch}} together become linux-x86_64 here, and the percent-encoded form of
    // {{current_version}} in the query is filled too.
    config.address = "https://d.example/updates/{{target}}-{{arch}}.json?v=%7B%7Bcurrent_version%7D%7D";
    config.version = "1.0.1162";
    EXPECT_EQ(fillUpdateAddress(config), "https://d.example/updates/linux-x86_64.json?v=1.0.1162");
}

// The fixture watches the installer instead of running it: the tools record what would run and
// give back installerAnswer.
class UpdaterTest : public ::testing::Test {
protected:
    TempHome home;
    HostPaths paths = HostPaths::fromEnvironment();
    FakeWindows windows;
    LoopbackServer server;
    TestKey key;
    UpdatesState state;
    std::vector<std::vector<std::string>> ran;
    std::vector<std::string> ranFolderModes;
    std::string packageSeen;
    int relaunches = 0;
    Status installerAnswer = ok();
    // Members are set up in declaration order, so server, key and home already exist when config()
    // and tools() read them here; updater must stay below them.
    Updater updater{config("1.0.1162"), state, windows, paths, tools()};

    UpdaterConfig config(const std::string& version) {
        UpdaterConfig c;
        c.address = server.address("/updates/{{target}}-{{arch}}.json");
        c.publicKey = key.publicKeyText();
        c.version = version;
        // Lets the updater reach the test server over plain http on the loopback address.
        c.allowLoopbackHttp = true;
        return c;
    }
    InstallTools tools() {
        InstallTools t;
        // Records the argument list, the permission bits of the folder holding the package (the
        // last argument) and the package's content, then answers with installerAnswer so a case
        // can make the install fail.
        t.runAndWait = [this](const std::vector<std::string>& argv) {
            ran.push_back(argv);
            struct stat info{};
            std::string folder = fs::path(argv.back()).parent_path().string();
            // st_mode & 0777 keeps the permission bits, and std::to_string prints them in decimal,
            // so 0700 is recorded as "448".
            if (::stat(folder.c_str(), &info) == 0) ranFolderModes.push_back(std::to_string(info.st_mode & 0777));
            packageSeen = readText(argv.back());
            return installerAnswer;
        };
        t.relaunch = [this] {
            ++relaunches;
            return ok();
        };
        // The installer's private folder is made under the temporary home, so the test can check
        // that it is removed afterwards.
        t.tempFolder = home.root();
        return t;
    }
    void offer(const std::string& version, const std::string& package, const std::string& signature) {
        // The manifest names the package by its loopback address, so both the check and the
        // download reach this server.
        server.pages["/updates/linux-x86_64.json"] = {"200 OK", manifest(version, server.address("/p.deb"), signature)};
        server.pages["/p.deb"] = {"200 OK", package};
    }
};

TEST_F(UpdaterTest, CheckFindsOnlyNewerVersionsAndAutomaticChecksReachTheServerOnce) {
    // The check alone never reads the signature, so any base64 text will do here.
    offer("1.0.1162", debPackage(), "c2ln");
    auto same = updater.check(true);
    ASSERT_TRUE(same) << same.error();
    // An offered version equal to the running one is no update: the check succeeds with null.
    EXPECT_TRUE(same->is_null());
    // Every window makes a first check: only the first reaches the server.
    EXPECT_TRUE(updater.check(true)->is_null());
    // Passing true marks an automatic check; after the first one reached the server, the second
    // was answered without a request.
    EXPECT_EQ(server.requests(), 1);

    offer("1.0.1170", debPackage(), "c2ln");
    // A manual check (false) still goes to the server. ready is false because nothing has been
    // downloaded yet.
    auto found = updater.check(false);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, Json::parse(R"({"version":"1.0.1170","current":"1.0.1162","notes":"Faster print.","ready":false})"));
    EXPECT_NE(server.lastRequest().find("Accept: application/json"), std::string::npos);

    server.pages.erase("/updates/linux-x86_64.json");
    auto missing = updater.check(false);
    ASSERT_FALSE(missing);
    // Without a manifest page the server answers 404, and the error carries its status line.
    EXPECT_EQ(missing.error(), "Update check failed with status: 404 Not Found");
}

TEST_F(UpdaterTest, OnlyHttpsReachesTheUpdateServer) {
    UpdaterConfig c = config("1.0.1162");
    c.allowLoopbackHttp = false;
    // With plain http no longer allowed, the loopback address is refused before any request is
    // made.
    updater.configure(c);
    auto refused = updater.check(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The update address must use https.");
    EXPECT_EQ(server.requests(), 0);

    c.address.clear();
    updater.configure(c);
    EXPECT_EQ(updater.check(false).error(), "This copy of Orvelle was built without an update server.");
}

TEST_F(UpdaterTest, DownloadReportsProgressVerifiesAndAnnouncesTheReadyUpdate) {
    // Downloading needs an update found by an earlier check.
    EXPECT_EQ(updater.download().error(), "No update was found.");

    const std::string package = debPackage();
    offer("1.0.1170", package, key.sign(package));
    ASSERT_TRUE(updater.check(false));
    auto downloaded = updater.download();
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_NE(server.lastRequest().find("Accept: application/octet-stream"), std::string::npos);

    auto progress = windows.eventsNamed(UPDATE_PROGRESS_EVENT);
    ASSERT_FALSE(progress.empty());
    // The last progress event reports got equal to total, both the package size.
    EXPECT_EQ(progress.back(), (Json{{"got", package.size()}, {"total", package.size()}}));
    // got grows strictly from one progress event to the next.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i]["got"], progress[i - 1]["got"]);
    auto ready = windows.eventsNamed(UPDATE_READY_EVENT);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]["ready"], true);

    // A waiting update is answered at once, without the network.
    int before = server.requests();
    // Once a download waits, check answers ready from memory.
    EXPECT_EQ((*updater.check(false))["ready"], true);
    EXPECT_EQ(server.requests(), before);
}

TEST_F(UpdaterTest, ABadDownloadStoresNothing) {
    const std::string package = debPackage();
    std::string other = package;
    other[100] ^= 1;
    struct Case {
        LoopbackServer::Page page;
        const char* error;
    } cases[] = {
        {{"200 OK", other}, "The update’s signature doesn’t match the downloaded package."},
        {{"500 Internal Server Error", "oops"}, "Download request failed with status: 500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        offer("1.0.1170", package, key.sign(package));
        ASSERT_TRUE(updater.check(false));
        // The package is swapped after the check, so the manifest's signature, made over the
        // original package, no longer matches what arrives.
        server.pages["/p.deb"] = c.page;
        auto downloaded = updater.download();
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error(), c.error);
        // A failed download leaves no update waiting and sends no ready event.
        EXPECT_FALSE(updater.hasDownloaded());
        EXPECT_TRUE(windows.eventsNamed(UPDATE_READY_EVENT).empty());
    }
    // Without a length the progress says so.
    server.pages["/p.deb"] = {"200 OK", package, "", false};
    // Here the fourth field of the page is false, so the answer has no Content-Length and the
    // progress total becomes null.
    ASSERT_TRUE(updater.download());
    EXPECT_TRUE(windows.eventsNamed(UPDATE_PROGRESS_EVENT).back()["total"].is_null());
}

TEST_F(UpdaterTest, TheFinalExitInstallsAVerifiedPackageFromAPrivateFolderAndStartsTheNewVersion) {
    const std::string package = debPackage();
    offer("1.0.1170", package, key.sign(package));
    ASSERT_TRUE(updater.check(false));
    ASSERT_TRUE(updater.download());
    // Installing runs "pkexec dpkg -i <package path>" once, from a folder only the owner can
    // enter, then removes that folder and starts the new version once.
    EXPECT_TRUE(updater.installAtExit());
    ASSERT_EQ(ran.size(), 1u);
    ASSERT_EQ(ran[0].size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ran[0].begin(), ran[0].begin() + 3),
              (std::vector<std::string>{"pkexec", "dpkg", "-i"}));
    // 448 is the decimal form of 0700.
    EXPECT_EQ(ranFolderModes, std::vector<std::string>{"448"});  // 0700
    EXPECT_EQ(packageSeen, package);
    // The folder the package was written to is gone once the installer has finished.
    EXPECT_FALSE(fs::exists(fs::path(ran[0][3]).parent_path()));
    EXPECT_EQ(relaunches, 1);
    // Installed once: nothing waits any more.
    EXPECT_FALSE(updater.installAtExit());
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_FALSE(updater.takeFailure());
}

TEST_F(UpdaterTest, AFailedInstallIsRecordedForTheNextStartAndNeverStopsTheExit) {
    const std::string package = debPackage();
    const std::string signature = key.sign(package);
    struct Case {
        std::string package;
        Status installer;
        const char* record;
        std::size_t runs;
    } cases[] = {
        {package, fail("The administrator password wasn’t given."),
         "1.0.1170 (The administrator password wasn’t given.)", 1},
        // Changed in memory after the download: checked again before installing.
        {package.substr(0, 1000), ok(), "1.0.1170 (The update’s signature doesn’t match the downloaded package.)", 0},
    };
    for (const auto& c : cases) {
        ran.clear();
        installerAnswer = c.installer;
        UpdateInfo info{"1.0.1170", "1.0.1162", std::nullopt, server.address("/p.deb"), signature};
        // Plants a downloaded update directly in the shared state, without a check or download.
        state.setDownloaded({info, c.package});
        EXPECT_FALSE(updater.installAtExit());
        EXPECT_EQ(ran.size(), c.runs);
        EXPECT_EQ(relaunches, 0);
        // A failure is recorded as "<version> (<message>)"; installAtExit returns false and
        // nothing is relaunched.
        EXPECT_EQ(updater.takeFailure(), std::optional<std::string>(c.record));
        // takeFailure clears the record, so a second call returns nothing.
        EXPECT_FALSE(updater.takeFailure()) << "reported once";
    }
}

TEST_F(HostTest, RestartWaitsForTheDownloadThenQuitsLikeTheLibraryWindow) {
    // call runs a command by name through the host. Restarting before a download has finished
    // fails and leaves the windows open.
    auto early = call("ov_update_restart", Json::object());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "The update hasn’t finished downloading.");
    EXPECT_FALSE(host.windows().quitting());

    EXPECT_FALSE(call("ov_update_check", Json::object())) << "auto must be given";
    // With no recorded install failure the command answers null.
    EXPECT_TRUE(call("ov_update_failed", Json::object())->is_null());

    // The package here is only the archive magic: the restart is accepted once an update is marked
    // as downloaded, and it starts the same quit as the library window.
    host.updates().setDownloaded({{"1.0.1170", "1.0.1162", std::nullopt, "https://x/p.deb", "c2ln"}, "!<arch>\n"});
    auto restart = call("ov_update_restart", Json::object());
    ASSERT_TRUE(restart) << restart.error();
    EXPECT_TRUE(host.windows().quitting());
}

TEST_F(HostTest, TheFinalExitInstallsAWaitingUpdateBeforeTheProcessEnds) {
    TestKey key;
    UpdaterConfig config;
    config.address = "https://d.example/u.json";
    config.publicKey = key.publicKeyText();
    config.version = "1.0.1162";
    host.updater().configure(config);
    std::vector<std::string> installed;
    InstallTools tools;
    tools.tempFolder = home.root();
    tools.runAndWait = [&](const std::vector<std::string>& argv) {
        installed.push_back(argv.back());
        // The installer must run while the process is still exiting, before an exit code is set.
        EXPECT_FALSE(windows.exitCode) << "installed before the process ends";
        return ok();
    };
    tools.relaunch = [] { return ok(); };
    host.updater().setInstallTools(tools);
    const std::string package = debPackage(3000);
    host.updates().setDownloaded({{"1.0.1170", "1.0.1162", std::nullopt, "https://x/p.deb", key.sign(package)}, package});
    host.windows().quit();
    // Closing the main window after a quit starts the install of the waiting update, and only then
    // is the exit code set to 0.
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "main"));
    EXPECT_EQ(installed.size(), 1u);
    EXPECT_EQ(windows.exitCode, 0);
}

}  // namespace
}  // namespace orvelle::host::testing
