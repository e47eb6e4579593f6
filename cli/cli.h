// Shared pieces of the orvelle command's subcommands.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace orvelle::cli {

// Exit codes: a command that failed, and a command line or file we couldn't use.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Prints the sentence on standard error and returns the exit code.
int complain(const std::string& sentence, int code);

// The whole file ("-" is standard input), or nothing when it can't be read.
std::optional<std::string> readFile(const std::string& path);
// Writes through the desktop's atomic writer (host/atomic_write.h): a
// temporary file beside the target, renamed into place, so a failed or
// killed write never leaves half a file, and a later write removes what a
// killed one left. The file keeps its permission bits; a read-only file is
// refused; a symbolic link is written through, so it stays a link. Failure:
// "Orvelle couldn’t write “PATH”: " and the reason.
Status writeFileAtomic(const std::string& path, std::string_view bytes);

int runCall(const std::vector<std::string>& args);
int runSample(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runBackupLibrary(const std::vector<std::string>& args);
int runRestoreLibrary(const std::vector<std::string>& args);

}  // namespace orvelle::cli
