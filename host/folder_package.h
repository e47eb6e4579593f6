// A folder read as one file: application packages such as a ".scriv" project
// are folders, and the page's importers want their files in one archive. The
// archive is a plain stored ZIP built in memory (no compression, no
// timestamps), so any ZIP reader, the page's included, opens it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host {

inline constexpr std::string_view PACKAGE_TOO_BIG = "This package is too big to open (more than 65,535 files or 4 GB).";

// Every regular file below folder (symbolic links skipped), sorted component
// by component, named by its path relative to folder. Failures:
// PACKAGE_TOO_BIG, or the system's description of what could not be listed
// or read.
Result<std::string> packFolder(const std::string& folder);

// CRC-32 as ZIP uses it.
std::uint32_t crc32Of(std::string_view bytes);

}  // namespace orvelle::host
