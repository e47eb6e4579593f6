// The page's files as both adapters serve them: found beside the program
// (share/orvelle/page) once installed, else in the source tree's page/ while
// developing, and read only from inside that folder whatever the address
// says ("..", encoded slashes, symbolic links pointing out).
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host::web {

struct PageAsset {
    std::string bytes;
    std::string mime;
};

// The page folder for the program at programPath (/proc/self/exe will do);
// fails when neither place has an index.html.
Result<std::string> findPageRoot(const std::string& programPath);

// The file at a URL path below the page root ("" and "/" mean index.html),
// percent-encoded as it arrived; "data/NAME.json" is the shared table built
// into the program. Fails with "Not found" for anything missing, outside the
// root, hidden or not a regular file.
Result<PageAsset> readPageAsset(const std::string& root, std::string_view urlPath);

// The Content-Type for a file name.
std::string mimeTypeFor(std::string_view fileName);

}  // namespace orvelle::host::web
