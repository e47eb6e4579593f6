// Writing a file so that readers see either the old bytes or the new, never a
// part: a temporary file with a unique name beside the target (opened with
// O_EXCL and O_NOFOLLOW, so nothing planted there is followed or shared by two
// writers), the bytes flushed to the device, a rename over the target, and the
// folder flushed so the rename itself survives a power cut.
//
// The new file keeps the old one's permission bits (and its owner and group
// where the system allows), and the temporary file never gets wider
// permissions than the file it replaces. A file without write permission is
// not replaced at all. The target itself is never followed: a symbolic link
// there is replaced like any file, so callers that mean to write through a
// link resolve it first (BookFiles does, after its access rule).
//
// A writer holds an advisory lock (flock) on its temporary file while it
// writes. After each successful replace, the target's own leftovers (from a
// crash or a killed process) that no live writer holds are removed, so at
// most the temporaries in flight stay beside a file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host {

struct ReplaceFailure {
    // before the rename the target is untouched; ReadOnly: nothing was written
    enum class Step { Write, Rename, ReadOnly } step;
    std::string reason;  // the system's description
};

// Replaces (or creates) target with bytes; the folder must exist. A new file
// gets 0666 less the umask, or newMode's permission bits (less the umask).
std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes);
std::optional<ReplaceFailure> replaceFile(const std::string& target, std::string_view bytes, unsigned newMode);
// Replaces (or creates) target with a copy of the file at source, streamed
// (the whole file is never held in memory); a new file gets the source's
// permission bits. A failure to read the source is a Write failure.
std::optional<ReplaceFailure> replaceFileWithCopy(const std::string& target, const std::string& source);

// Makes a folder and any missing ancestors (0777 less the umask). The failure
// is the system's description.
Status makeFolders(const std::string& folder);

// The book store: makes the parent folder and replaces the file, failing with
// the sentences the page shows ("No folder", "Couldn’t make the folder …",
// "Couldn’t write …", "Couldn’t save …", and the read-only sentence). shown
// is the path the sentences name (the path the page asked for, when target
// is where its link leads); empty means target.
Status storeAtomically(const std::string& target, std::string_view bytes, std::string_view shown = {});
// The same with the permission bits a new file gets (a copy of another file).
Status storeAtomically(const std::string& target, std::string_view bytes, std::string_view shown, unsigned newMode);

// The sentence for a file that is not writable.
std::string readOnlyText(std::string_view path);

// Whether name is a temporary file of the store: "." + target name + "." +
// a unique part + ".saving", or the older fixed "." + target name + ".saving".
// With an empty targetName, a temporary of any target.
bool isTemporaryName(std::string_view name, std::string_view targetName = {});
// Removes the leftover temporaries of one target (not held by a live writer).
// Answers how many went.
std::size_t removeLeftoverTemporaries(const std::string& folder, std::string_view targetName);
// Removes every leftover temporary in folder last changed at least minAge
// seconds before now (seconds since 1970), not held by a live writer.
std::size_t sweepLeftoverTemporaries(const std::string& folder, std::int64_t now, std::int64_t minAge);

}  // namespace orvelle::host
