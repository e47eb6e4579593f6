// A stamp names one version of a file on disk: its size in bytes, ":", and
// its modification time in nanoseconds since 1970 ("5120:1718000000123456789").
// The page keeps the stamp it last saw and compares it whole; it never parses one.
#pragma once
#include <optional>
#include <string>

namespace orvelle::host {

// Follows symbolic links. nullopt when the metadata cannot be read or the
// modification time lies before 1970.
std::optional<std::string> stampOf(const std::string& path);

}  // namespace orvelle::host
