// Paths from the page resolved on disk before the access rule looks at them.
// The rule compares folders; compared as text, "<books>/.." or a linked
// folder inside the books folder would pass for the books folder itself. So
// every path is first made real: "." and ".." are refused outright (as
// ov_trash refuses them), doubled and trailing slashes fall away, and the
// folders on the way are resolved to their real paths. The last component
// is the name the user chose; when it is a symbolic link, where it leads is
// reported beside it, and the rule decides whether to follow it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::host {

// Any component "." or "..".
bool hasDotComponent(std::string_view path);

// The real path of a folder: its longest existing ancestor resolved
// (symbolic links followed), the missing rest appended as written. A full
// path without "." or ".." is expected.
std::string realFolder(std::string_view folder);

struct RealPath {
    enum class Kind { Missing, File, Folder, Other };

    std::string named;  // the real folder joined with the path's own name: the item the user chose
    std::string real;   // named, or where named leads when it is a symbolic link (named when it leads nowhere)
    bool link = false;  // named is a symbolic link
    Kind kind = Kind::Missing;  // of real
};

// nullopt for a path with a "." or ".." component, or without a name ("/").
// The path must be a full path.
std::optional<RealPath> resolvePath(std::string_view path);

}  // namespace orvelle::host
