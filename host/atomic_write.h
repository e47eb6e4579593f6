// Writing a file so that readers see either the old bytes or the new, never a
// part: a temporary file with a unique name beside the target (opened with
// O_EXCL and O_NOFOLLOW, so nothing planted there is followed or shared by two
// writers), the bytes flushed to the device, a rename over the target, and the
// folder flushed so the rename itself survives a power cut.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host {

struct ReplaceFailure {
    enum class Step { Write, Rename } step;  // before the rename the target is untouched
    std::string reason;                      // the system's description
};

// Replaces (or creates) target with bytes; the folder must exist.
std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes);

// Makes a folder and any missing ancestors (0777 less the umask). The failure
// is the system's description.
Status makeFolders(const std::string& folder);

// The book store: makes the parent folder and replaces the file, failing with
// the sentences the page shows ("No folder", "Couldn’t make the folder …",
// "Couldn’t write …", "Couldn’t save …").
Status storeAtomically(const std::string& target, std::string_view bytes);

}  // namespace orvelle::host
