// The desktop host: the four states (Files, Places, Windows, Updates), each
// behind its own lock and made before start-up, the services built on them,
// and start-up itself. The window adapter (GTK or the loopback server) makes
// one Host, registers its commands next to the engine's, and calls start().
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/commands/registry.h"
#include "host/backups.h"
#include "host/books_folder.h"
#include "host/chosen_files.h"
#include "host/config.h"
#include "host/dialogs.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/updates.h"
#include "host/window_adapter.h"
#include "host/window_places.h"
#include "host/windows.h"

namespace orvelle::host {

// The label of the window a command came from. The adapter sets it on every
// request from what it knows of the web view, replacing anything the page
// sent; without it the caller is the library window.
inline constexpr std::string_view CALLER_HEADER = "x-orvelle-window";

struct Platform {
    Clock& clock;
    Trash& trash;
    Launcher& launcher;
    FileManager& fileManager;
    Dialogs& dialogs;
    WindowAdapter& windows;
};

class Host {
public:
    Host(HostPaths paths, Platform platform);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Start-up, in order: the library window; "files-you-chose.json";
    // "window-places.json"; the library window's place; book files named on
    // the command line (args: the arguments after the program name), which
    // are queued for the library window and announced with "orvelle://opened";
    // then leftover temporary files of interrupted saves, a day old, are
    // swept from the books folder.
    Status start(const std::vector<std::string>& args);

    const HostPaths& paths() const { return paths_; }
    Platform& platform() { return platform_; }
    ChosenFiles& chosenFiles() { return chosen_; }
    WindowPlaces& places() { return places_; }
    WindowManager& windows() { return windows_; }
    UpdatesState& updates() { return updates_; }
    Updater& updater() { return updater_; }
    BooksFolder& booksFolder() { return booksFolder_; }
    Backups& backups() { return backups_; }
    BookFiles& files() { return files_; }

private:
    void takeCommandLineBooks(const std::vector<std::string>& args);

    HostPaths paths_;
    Platform platform_;
    ChosenFiles chosen_;
    WindowPlaces places_;
    UpdatesState updates_;
    BooksFolder booksFolder_;
    Backups backups_;
    BookFiles files_;
    Updater updater_;
    WindowManager windows_;
};

// Adds every host command to the table. The Amazon commands are not here yet
// and fail as unknown, as do ov_shell_item, ov_shell_item_run and
// ov_try_features, whose absence the page reads as "feature not there".
void registerHostCommands(commands::Registry& registry, Host& host);

}  // namespace orvelle::host
