// The cover as orvelle cover and orvelle generate --cover make it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/cover.h"

namespace orvelle::cli {

struct CoverFile {
    std::string bytes;
    std::string name;                  // the cover's own file name
    std::string summary;               // "Paperback cover 13.005 × 9.25 in, spine 0.755 in, 302 pages"
    std::vector<std::string> advice;
    print::CoverGeometry geometry;
};

// The page count the cover is made for: `given`, else the book's last count,
// else the pages of a fresh layout.
Result<int> coverPageCount(const json::Json& book, std::optional<int> given);
// The full cover, or the template, for that many pages.
Result<CoverFile> makeCover(const json::Json& book, int pages, bool templ, print::CoverFormat format);

int runCover(const std::vector<std::string>& args);

}  // namespace orvelle::cli
