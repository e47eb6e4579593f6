// Reading a whole file into memory.
#pragma once
#include <string>

#include "core/base/result.h"

namespace orvelle::host {

// The file's bytes; the failure is the system's description.
Result<std::string> readWholeFile(const std::string& path);

}  // namespace orvelle::host
