// Where the host keeps its own files and where the user's folders are. The
// environment is read once, when the host is made; tests point the XDG
// variables at a folder of their own.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host {

inline constexpr std::string_view APP_ID = "app.orvelle.desktop";
inline constexpr std::string_view PRODUCT_NAME = "Orvelle";
inline constexpr std::string_view APP_VERSION = "1.0.1162";

struct HostPaths {
    std::string home;          // $HOME, else the password database's; may be empty
    std::string configFolder;  // $XDG_CONFIG_HOME (else ~/.config) joined with APP_ID
    std::string dataHome;      // $XDG_DATA_HOME, else ~/.local/share (the home Trash lives there)
    std::string documents;     // XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents
    std::string tempFolder;    // $TMPDIR, else /tmp

    static HostPaths fromEnvironment();
};

// A configuration file's bytes; nullopt when it cannot be read.
std::optional<std::string> readConfigFile(const HostPaths& paths, std::string_view name);
// Writes a configuration file atomically, making the folder first. The
// failure is the system's description.
Status writeConfigFile(const HostPaths& paths, std::string_view name, std::string_view text);
// Removes a configuration file; a missing one is no failure.
Status removeConfigFile(const HostPaths& paths, std::string_view name);

}  // namespace orvelle::host
