// Keeping the program current: the release manifest is fetched from the
// update address, a newer version's package is downloaded in the background
// and its minisign signature checked against the public key this build was
// made with; the package waits in memory and is installed, checked once more,
// at the final exit. A failed install never stops the exit: it leaves
// "update-failed.txt", which the next start reports once.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "host/config.h"
#include "host/window_adapter.h"

namespace orvelle::host {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "orvelle://update-progress";
inline constexpr std::string_view UPDATE_READY_EVENT = "orvelle://update-ready";
inline constexpr std::string_view UPDATE_FAILED_FILE = "update-failed.txt";

struct UpdaterConfig {
    std::string address;    // the manifest's HTTPS address, with {{target}} and {{arch}}
    std::string publicKey;  // base-64 of the minisign public-key file
    std::string version;    // the running version
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string bundleType = "deb";
    // Plain http to 127.0.0.1 only: the tests' own update server.
    bool allowLoopbackHttp = false;

    // What the build was configured with (-DORVELLE_UPDATE_ADDRESS, -DORVELLE_UPDATE_KEY).
    static UpdaterConfig fromBuild();
};

struct UpdateInfo {
    std::string version;
    std::string current;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// The update record the page sees.
json::Json updateRecord(const UpdateInfo& update, bool ready);

// Newer than `current`, comparing dot-separated numbers as numbers.
bool isNewerVersion(std::string_view offered, std::string_view current);

// The manifest's update for this platform key ("linux-x86_64"); the failure
// names the missing field the way the manifest's format does.
Result<UpdateInfo> readManifest(std::string_view text, std::string_view platformKey, std::string_view current);

// The update address with its placeholders filled in, plain and percent-encoded.
std::string fillUpdateAddress(const UpdaterConfig& config);

// What installing needs from the system, so tests can watch without
// installing anything.
struct InstallTools {
    // Runs a program and waits; fails with a sentence unless it exits with 0.
    std::function<Status(const std::vector<std::string>& argv)> runAndWait;
    // Starts the newly installed program.
    std::function<Status()> relaunch;
    // The AppImage file the program runs from ($APPIMAGE), empty otherwise.
    std::string appImage;
    // Where the private folder for the package is made.
    std::string tempFolder;

    static InstallTools forThisProcess(const HostPaths& paths);
};

// The Updates state: three parts, each behind its own lock, none held while
// the network or an installer is used.
class UpdatesState {
public:
    // True for the first automatic check of the process only.
    bool claimAutomaticCheck();
    std::optional<UpdateInfo> found() const;
    void setFound(UpdateInfo update);
    struct Downloaded {
        UpdateInfo update;
        std::string package;
    };
    std::optional<UpdateInfo> downloadedUpdate() const;
    void setDownloaded(Downloaded downloaded);
    std::optional<Downloaded> takeDownloaded();

private:
    std::atomic<bool> automaticChecked_{false};
    mutable std::mutex foundMutex_;
    std::optional<UpdateInfo> found_;
    mutable std::mutex downloadedMutex_;
    std::optional<Downloaded> downloaded_;
};

class Updater {
public:
    Updater(UpdaterConfig config, UpdatesState& state, WindowAdapter& events, const HostPaths& paths,
            InstallTools tools);

    // ov_update_check: the update record, or null when there is nothing newer.
    Result<json::Json> check(bool automatic);
    // ov_update_download: fetches, verifies and keeps the found update.
    Status download();
    bool hasDownloaded() const { return state_.downloadedUpdate().has_value(); }
    // At the final exit: verifies again and installs a waiting package; a
    // failure is written to "update-failed.txt". Answers whether the new
    // version was started.
    bool installAtExit();
    // ov_update_failed: the record of a failed install, removed once read.
    std::optional<std::string> takeFailure();

    // Tests point the updater at their own server and key, and replace what
    // the system would run.
    void configure(UpdaterConfig config) { config_ = std::move(config); }
    void setInstallTools(InstallTools tools) { tools_ = std::move(tools); }

private:
    Status install(const UpdatesState::Downloaded& downloaded);

    UpdaterConfig config_;
    UpdatesState& state_;
    WindowAdapter& events_;
    const HostPaths& paths_;
    InstallTools tools_;
};

}  // namespace orvelle::host
