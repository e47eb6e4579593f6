// Path text as the host compares it. Paths from the page are plain text;
// comparisons go component by component (so "/a//b/" and "/a/./b" are the same
// folder), ".." stays a component of its own and is never resolved here. The
// access rule never sees page paths as text alone: real_paths.h refuses "."
// and ".." and resolves the folders first.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::host {

inline constexpr std::string_view BOOK_EXTENSION = "orvelle";
inline constexpr std::string_view BACKUPS_FOLDER_NAME = "Orvelle Backups";

// Non-empty, starting with "/", and without a NUL byte (which the system
// would take as the end of the path, so the checked text and the file
// touched would differ).
bool isFullPath(std::string_view path);

// The components, without empty ones and ".".
std::vector<std::string_view> pathComponents(std::string_view path);
bool samePath(std::string_view a, std::string_view b);
// "/" followed by the components joined with "/".
std::string normalPath(std::string_view path);

// The folder a path lies in; nullopt for "/" and for paths without components.
std::optional<std::string> parentFolder(std::string_view path);
// The last component; empty when there is none or it is "..".
std::string fileName(std::string_view path);
// A file name without its last extension; a leading dot does not start one
// (".notes" has no extension).
std::string fileStem(std::string_view name);
// The last extension without the dot; empty when there is none.
std::string fileExtension(std::string_view name);
std::string joinPath(std::string_view folder, std::string_view name);

// A book file: its extension is "orvelle" in any ASCII case.
bool isBookFile(std::string_view path);
// A backup copy: extension exactly "orvelle" and a grandparent folder named
// "Orvelle Backups".
bool isBackupCopyPath(std::string_view path);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The system's description of an errno value ("Permission denied").
std::string systemError(int error);

}  // namespace orvelle::host
